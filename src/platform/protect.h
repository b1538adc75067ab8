// Protection of small secrets at rest, bound to the current user (DPAPI on Windows).
//
// On Linux: AES-256-GCM under a random 32-byte key kept in the per-user key file
// protect_key_file() (QEL_PROTECT_KEY when set, else <local app data>/QEL-Keys/protect.key),
// mode 0600 in a folder of mode 0700, both owned by the user. The key file is made on the first
// protect_bytes; a key file or folder with another owner or with access for group or others is
// refused, never used or repaired.
//
// protect_bytes(plain): the protected blob (a fresh random nonce each time), or the error.
// unprotect_bytes(blob): the plain bytes; any damage (a changed byte, a truncated blob, another
//     key, a missing or refused key file) answers nothing.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/sys_error.h"

namespace qel::platform {

SysResult<std::vector<std::uint8_t>> protect_bytes(std::span<const std::uint8_t> plain);
std::optional<std::vector<std::uint8_t>> unprotect_bytes(std::span<const std::uint8_t> blob);
std::filesystem::path protect_key_file();

}  // namespace qel::platform
