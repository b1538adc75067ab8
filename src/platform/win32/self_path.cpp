/*
 * Finds the running executable's path, starting at MAX_PATH characters and doubling the buffer
 * until the returned length leaves room to spare.
 */
#include "platform/self_path.h"

#include <windows.h>

#include <string>

namespace qel::platform {

SysResult<std::filesystem::path> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::unexpected(last_sys_error());
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace qel::platform
