// The packed form of a replay in Drive: one gzip member with a fixed header
// (1F 8B 08 00 00000000 00 FF), deflate at level 6, then CRC-32 and length, little-endian.
//
// gzip_replay(bytes): the packed form of all the bytes.
// gunzip_replay(packed): the first member's bytes, or "too-big" when they exceed
//     MAX_REPLAY_BYTES (decoding stops there), or "gzip" for anything damaged or cut short.
#pragma once
#include <expected>
#include <span>

#include "drive/request.h"

namespace qel::drive {

Bytes gzip_replay(std::span<const std::uint8_t> bytes);
std::expected<Bytes, ErrorKind> gunzip_replay(std::span<const std::uint8_t> packed);

}  // namespace qel::drive
