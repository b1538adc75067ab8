// The system's random source (getrandom on Linux, ProcessPrng on Windows).
//
// fill_random(buffer): fills the buffer with cryptographically strong random bytes; blocks
//     only until the source is seeded. A failure (which a working system never shows) answers
//     the system error.
// random_bytes(n): n such bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/sys_error.h"

namespace qel::platform {

SysResult<void> fill_random(std::span<std::uint8_t> buffer);
SysResult<std::vector<std::uint8_t>> random_bytes(std::size_t n);

}  // namespace qel::platform
