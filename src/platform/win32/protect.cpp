/*
 * Encrypts and decrypts bytes for the current user through DPAPI, with no prompt allowed; the
 * system holds the key.
 */
#include "platform/protect.h"

#include <windows.h>
#include <dpapi.h>

namespace qel::platform {

namespace {

// Owns the buffer DPAPI allocates for its output and frees it with LocalFree once the bytes are
// copied into a vector, or on failure.
struct Blob {
  DATA_BLOB data{};
  ~Blob() {
    if (data.pbData) ::LocalFree(data.pbData);
  }
};

DATA_BLOB view(std::span<const std::uint8_t> bytes) {
  // DATA_BLOB's pointer is not const, so the const of the input is cast away.
  return DATA_BLOB{static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data())};
}

}  // namespace

// DPAPI keeps the user's key itself: there is no key file.
std::filesystem::path protect_key_file() { return {}; }

SysResult<std::vector<std::uint8_t>> protect_bytes(std::span<const std::uint8_t> plain) {
  DATA_BLOB in = view(plain);
  Blob out;
  if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.data))
    return std::unexpected(last_sys_error());
  return std::vector<std::uint8_t>(out.data.pbData, out.data.pbData + out.data.cbData);
}

std::optional<std::vector<std::uint8_t>> unprotect_bytes(std::span<const std::uint8_t> blob) {
  // Empty input and any failure to decrypt, such as data of another user, both answer nullopt
  // without an error code.
  if (blob.empty()) return std::nullopt;
  DATA_BLOB in = view(blob);
  Blob out;
  if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.data))
    return std::nullopt;
  return std::vector<std::uint8_t>(out.data.pbData, out.data.pbData + out.data.cbData);
}

}  // namespace qel::platform
