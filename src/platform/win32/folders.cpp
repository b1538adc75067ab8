/*
 * Finds the folders the program uses on Windows: the temporary folder, the local application data
 * folder from LOCALAPPDATA with the temporary folder as fallback, the user profile, drive roots by
 * letter, and paths made from UTF-8 text.
 */
#include "platform/folders.h"

#include "platform/paths.h"
#include "platform/win32/text.h"

namespace qel::platform {
namespace fs = std::filesystem;

namespace {

using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W where the system offers it (it keeps SYSTEM's files apart), else GetTempPathW.
DWORD system_temp_path(DWORD size, wchar_t* buffer) {
  // Looked up once per process; holds null when kernel32 lacks the function.
  static const auto get_temp_path2 = [] {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<GetTempPath2Fn>(reinterpret_cast<void*>(::GetProcAddress(kernel, "GetTempPath2W")))
                  : nullptr;
  }();
  return get_temp_path2 ? get_temp_path2(size, buffer) : ::GetTempPathW(size, buffer);
}

}  // namespace

fs::path temp_dir() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  DWORD n = system_temp_path(static_cast<DWORD>(buffer.size()), buffer.data());
  // A too-small buffer makes the call answer the length needed, so one retry at that size follows;
  // 0 or a second too-large answer falls back to the fixed Windows temp folder.
  if (n > buffer.size()) {
    buffer.resize(n);
    n = system_temp_path(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  if (n == 0 || n > buffer.size()) return fs::path(L"C:\\Windows\\Temp\\");
  buffer.resize(n);
  return fs::path(buffer);
}

std::optional<fs::path> local_app_data_var() {
  // A value that is not valid UTF-16 counts as unset.
  if (auto v = win32::env_var(L"LOCALAPPDATA"); v && win32::valid_utf16(*v)) return fs::path(*v);
  return std::nullopt;
}

fs::path local_app_data_dir() { return local_app_data_var().value_or(temp_dir()); }

std::optional<fs::path> user_profile_dir() {
  if (auto v = win32::env_var(L"USERPROFILE")) return fs::path(*v);
  return std::nullopt;
}

std::optional<fs::path> drive_root(char letter) {
  if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) return std::nullopt;
  return fs::path(std::wstring{static_cast<wchar_t>(letter), L':', L'\\'});
}

fs::path native_path(std::string_view text) { return path_from_utf8(text); }

}  // namespace qel::platform
