#include "platform/shell_open.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/win32/text.h"

namespace qel::platform {

SysResult<void> shell_open(const std::string& target) {
  // The shell may hand the work to COM objects: the calling thread (a worker of the task
  // runtime, say) needs COM, as the documentation of ShellExecute asks.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::wstring file = win32::widen(target);
  auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  DWORD code = result > 32 ? 0 : ::GetLastError();
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (result > 32) return {};
  return std::unexpected(sys_error(static_cast<int>(code != 0 ? code : static_cast<DWORD>(result))));
}

SysResult<void> open_folder(const std::filesystem::path& folder) {
  return start_tool("explorer", {path_to_utf8(folder)});
}

}  // namespace qel::platform
