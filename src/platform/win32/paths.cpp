#include "platform/paths.h"

#include "platform/win32/text.h"

namespace qel::platform {

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(win32::widen(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return win32::narrow(path.native()); }

namespace {

bool separator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool letter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// The absolute form the system would make of the path itself: "/" as "\\", "." and ".." resolved
// (never above the drive or the share), trailing dots and blanks of the last name dropped.
std::wstring full_path(const std::wstring& p) {
  std::wstring out(p.size() + 16, L'\0');
  for (;;) {
    DWORD n = ::GetFullPathNameW(p.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
    if (n == 0) return {};
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n);
  }
}

}  // namespace

std::wstring long_form(const std::filesystem::path& path) {
  const std::wstring& p = path.native();
  if (p.find(L'\0') != std::wstring::npos) return p;
  const bool drive = p.size() >= 3 && letter(p[0]) && p[1] == L':' && separator(p[2]);
  // "\\server\share": two separators and a name; "\\?\" and "\\.\" are the system's own forms.
  const bool unc = p.size() >= 3 && separator(p[0]) && separator(p[1]) && !separator(p[2]) &&
                   !((p[2] == L'?' || p[2] == L'.') && (p.size() == 3 || separator(p[3])));
  if (!drive && !unc) return p;
  const std::wstring full = full_path(p);
  if (full.empty()) return p;
  if (drive) return L"\\\\?\\" + full;
  if (full.size() < 2 || !separator(full[0]) || !separator(full[1])) return p;
  return L"\\\\?\\UNC\\" + full.substr(2);
}

}  // namespace qel::platform
