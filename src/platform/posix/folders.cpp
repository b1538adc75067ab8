#include "platform/folders.h"

#include <cstdlib>
#include <string>

namespace qel::platform {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    char32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
    else return false;
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

std::optional<fs::path> home() {
  auto h = env("HOME");
  if (!h || h->empty()) return std::nullopt;
  return fs::path(*h);
}

}  // namespace

fs::path temp_dir() {
  auto t = env("TMPDIR");
  if (t && !t->empty()) return fs::path(*t);
  return fs::path("/tmp");
}

std::optional<fs::path> local_app_data_var() {
  if (auto v = env("LOCALAPPDATA"); v && valid_utf8(*v)) return fs::path(*v);
  return std::nullopt;
}

fs::path local_app_data_dir() {
  if (auto v = local_app_data_var()) return *v;
  if (auto x = env("XDG_DATA_HOME"); x && !x->empty()) return fs::path(*x);
  if (auto h = home()) return *h / ".local" / "share";
  return temp_dir();
}

std::optional<fs::path> user_profile_dir() {
  if (auto v = env("USERPROFILE")) return fs::path(*v);
  return std::nullopt;
}

std::optional<fs::path> drive_root(char letter) {
  if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) return std::nullopt;
  fs::path prefix;
  if (auto w = env("WINEPREFIX"); w && !w->empty())
    prefix = *w;
  else if (auto h = home())
    prefix = *h / ".wine";
  else
    return std::nullopt;
  char lower = static_cast<char>(letter | 0x20);
  return prefix / "dosdevices" / (std::string(1, lower) + ":");
}

fs::path native_path(std::string_view text) {
  std::string rest(text);
  for (char& c : rest)
    if (c == '\\') c = '/';
  if (rest.size() >= 2 && rest[1] == ':') {
    if (auto root = drive_root(rest[0])) {
      std::string tail = rest.substr(2);
      size_t skip = tail.find_first_not_of('/');
      tail = skip == std::string::npos ? std::string() : tail.substr(skip);
      return tail.empty() ? *root : *root / tail;
    }
  }
  return fs::path(rest);
}

}  // namespace qel::platform
