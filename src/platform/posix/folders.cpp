/*
 * Resolves LOCALAPPDATA-, USERPROFILE- and drive-letter-style locations from POSIX environment
 * variables, falling back step by step when a variable is unset or empty. native_path turns
 * backslashes into slashes and sends a leading drive letter through drive_root; any other text
 * passes through with only its slashes changed.
 */
#include "platform/folders.h"

#include <string>

#include "platform/posix/text.h"

namespace qel::platform {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> home() {
  auto h = posix::env_var("HOME");
  if (!h || h->empty()) return std::nullopt;
  return fs::path(*h);
}

}  // namespace

fs::path temp_dir() {
  auto t = posix::env_var("TMPDIR");
  if (t && !t->empty()) return fs::path(*t);
  return fs::path("/tmp");
}

std::optional<fs::path> local_app_data_var() {
  if (auto v = posix::env_var("LOCALAPPDATA"); v && posix::valid_utf8(*v)) return fs::path(*v);
  return std::nullopt;
}

fs::path local_app_data_dir() {
  // Order of preference: LOCALAPPDATA, then XDG_DATA_HOME, then HOME/.local/share, and the
  // temporary folder last.
  if (auto v = local_app_data_var()) return *v;
  if (auto x = posix::env_var("XDG_DATA_HOME"); x && !x->empty()) return fs::path(*x);
  if (auto h = home()) return *h / ".local" / "share";
  return temp_dir();
}

std::optional<fs::path> user_profile_dir() {
  if (auto v = posix::env_var("USERPROFILE")) return fs::path(*v);
  return std::nullopt;
}

std::optional<fs::path> drive_root(char letter) {
  if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) return std::nullopt;
  fs::path prefix;
  if (auto w = posix::env_var("WINEPREFIX"); w && !w->empty())
    prefix = *w;
  else if (auto h = home())
    prefix = *h / ".wine";
  else
    return std::nullopt;
  // Setting bit 0x20 lowercases an ASCII letter, e.g. 'C' (0x43) becomes 'c' (0x63), so C: and c:
  // name one link.
  char lower = static_cast<char>(letter | 0x20);
  return prefix / "dosdevices" / (std::string(1, lower) + ":");
}

fs::path native_path(std::string_view text) {
  std::string rest(text);
  for (char& c : rest)
    if (c == '\\') c = '/';
  // Example: "C:\\Users\\a" becomes "C:/Users/a", then prefix/dosdevices/c:/Users/a; extra slashes
  // after the colon are dropped, a bare "C:" yields the drive folder itself, and a failed
  // drive_root leaves the slash-converted text.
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
