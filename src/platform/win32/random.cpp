/*
 * Fills a buffer from the system's preferred random generator in chunks of at most 2^30 bytes,
 * since the count is a 32-bit ULONG; any failure is reported as ERROR_GEN_FAILURE.
 */
#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

namespace qel::platform {

SysResult<void> fill_random(std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    ULONG n = static_cast<ULONG>(std::min<std::size_t>(buffer.size(), 1u << 30));
    NTSTATUS status = ::BCryptGenRandom(nullptr, buffer.data(), n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return std::unexpected(sys_error(ERROR_GEN_FAILURE));
    buffer = buffer.subspan(n);
  }
  return {};
}

}  // namespace qel::platform
