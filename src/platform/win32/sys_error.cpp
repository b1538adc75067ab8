/*
 * Sorts Windows error codes into the portable SysError categories and builds each error's sentence
 * from the system message table, so each SysError made here carries its code and readable text.
 */
#include "platform/sys_error.h"

#include <string>

#include "platform/win32/text.h"

namespace qel::platform {

bool SysError::not_found() const {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_DRIVE ||
         code == ERROR_BAD_NETPATH;
}
bool SysError::denied() const { return code == ERROR_ACCESS_DENIED || code == ERROR_PRIVILEGE_NOT_HELD; }
bool SysError::already_exists() const {
  return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS || code == ERROR_DIR_NOT_EMPTY;
}
bool SysError::no_space() const { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

std::string system_error_sentence(int code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer and writes its address through the cast pointer; LocalFree
  // below releases it. Language 0 lets the system choose.
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (n > 0 && buffer) message = win32::narrow(std::wstring_view(buffer, n));
  if (buffer) ::LocalFree(buffer);
  // System messages end with CR LF; trimming keeps the suffix on the same line, e.g. "Access is
  // denied.\r\n" for 5 becomes "Access is denied. (os error 5)".
  while (!message.empty() && (message.back() == ' ' || message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '\t'))
    message.pop_back();
  return message + " (os error " + std::to_string(code) + ")";
}

SysError sys_error(int code) { return SysError{code, system_error_sentence(code)}; }

// Must run right after the failing call, before another call overwrites the thread's last error.
SysError last_sys_error() { return sys_error(static_cast<int>(::GetLastError())); }

}  // namespace qel::platform
