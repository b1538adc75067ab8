// SHA-256 (OpenSSL on Linux, BCrypt on Windows).
//
// sha256(bytes): the 32-byte digest of the bytes.
#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace qel::platform {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256(std::span<const std::uint8_t> bytes);

}  // namespace qel::platform
