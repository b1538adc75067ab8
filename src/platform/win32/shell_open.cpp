#include "platform/shell_open.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/text.h"

namespace qel::platform {

SysResult<void> shell_open(const std::string& target) {
  std::wstring file = win32::widen(target);
  auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return {};
  DWORD code = ::GetLastError();
  return std::unexpected(sys_error(static_cast<int>(code != 0 ? code : static_cast<DWORD>(result))));
}

}  // namespace qel::platform
