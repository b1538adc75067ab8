/*
 * Implements the shared test helpers: a unique scratch folder that is removed with everything in
 * it, scoped guards, and small file utilities. One guard sets an environment variable and the
 * other sets the tools folder; each saves the previous value when built and restores it when
 * destroyed, so nested guards must end in reverse order. The file utilities read and write whole
 * files, set modification times and list the platform's own temporaries. On Windows the
 * environment is read and written as UTF-16, and the tools folder is also handed to the platform
 * layer.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/whole_files.h"

namespace qel::test {

// Names are "t" plus two random numbers under a shared qel-tests folder. create_directory returns
// false when the name already exists, so the loop retries until it creates a folder of its own.
TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path() / "qel-tests";
  std::filesystem::create_directories(base);
  for (;;) {
    auto p = base / ("t" + std::to_string(rd()) + std::to_string(rd()));
    if (std::filesystem::create_directory(p)) {
      path_ = p;
      break;
    }
  }
}

// Errors go into ec and are ignored, so the destructor never throws. The permission pass stops at
// the first iteration error.
TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave folders without write permission behind; give them back first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

namespace {

#ifdef _WIN32
// The environment holds UTF-16 on Windows: UTF-8 names and values go through the wide calls.
std::wstring wide(const std::string& text) { return platform::path_from_utf8(text).native(); }

std::optional<std::string> get_env(const std::string& name) {
  const wchar_t* v = ::_wgetenv(wide(name).c_str());
  if (!v) return std::nullopt;
  return platform::path_to_utf8(std::filesystem::path(v));
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
  // _wputenv_s keeps the C runtime's copy and the process environment in step; an empty value
  // removes the variable there, so an empty value is set on the process alone.
  ::_wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
  ::SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}
#else
std::optional<std::string> get_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}
#endif

}  // namespace

// Saves the previous value, or its absence, before setting, so the destructor can restore or
// remove the variable. A nullopt value removes the variable.
EnvGuard::EnvGuard(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  old_ = get_env(name_);
  set_env(name_, value);
}

EnvGuard::~EnvGuard() { set_env(name_, old_); }

namespace {
// The tools folder in effect, so a nested ToolFolderGuard can hand its predecessor back.
std::optional<std::filesystem::path> current_tool_folder;
}

// Sets QEL_TEST_TOOLS to the folder, or removes it for nullopt, through the env_ member, which
// restores the variable when the guard ends.
ToolFolderGuard::ToolFolderGuard(std::optional<std::filesystem::path> folder)
    : old_(current_tool_folder),
      env_("QEL_TEST_TOOLS", folder ? std::optional(platform::path_to_utf8(*folder)) : std::nullopt) {
  current_tool_folder = folder;
#ifdef _WIN32
  platform::use_tool_folder_for_tests(folder);
#endif
}

ToolFolderGuard::~ToolFolderGuard() {
  current_tool_folder = old_;
#ifdef _WIN32
  platform::use_tool_folder_for_tests(old_);
#endif
}

// On Windows, passes a QEL_TEST_TOOLS folder already in the environment to the platform layer.
// Elsewhere it does nothing.
void use_test_tools() {
#ifdef _WIN32
  if (auto folder = get_env("QEL_TEST_TOOLS")) platform::use_tool_folder_for_tests(platform::path_from_utf8(*folder));
#endif
}

#ifdef _WIN32
// BACKUP_SEMANTICS lets folders be opened. OPEN_REPARSE_POINT sets the time on a link itself, as
// AT_SYMLINK_NOFOLLOW does on other systems. Only the last-write time changes.
void set_mtime(const std::filesystem::path& p, long long sec, long nsec) {
  HANDLE h = ::CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + platform::path_to_utf8(p));
  // Converts Unix seconds and nanoseconds to 100-nanosecond ticks, then adds the offset between
  // the Unix and FILETIME epochs. For example, sec 1 and nsec 150 give 1000000150 / 100 = 10000001
  // ticks before the offset, so the last 50 ns are dropped.
  long long ticks = (sec * 1000000000LL + nsec) / 100 + 116444736000000000LL;
  FILETIME t{static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<unsigned long long>(ticks) >> 32)};
  bool ok = ::SetFileTime(h, nullptr, nullptr, &t);
  ::CloseHandle(h);
  if (!ok) throw std::runtime_error("cannot set the time of " + platform::path_to_utf8(p));
}
#else
void set_mtime(const std::filesystem::path& p, long long sec, long nsec) {
  // UTIME_OMIT leaves the access time as it is; only the modification time is set.
  struct timespec t[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(sec), nsec}};
  if (::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("cannot set the time of " + p.string());
}
#endif

// Reads the whole file in binary mode, so bytes come back unchanged, and throws when it cannot be
// opened.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + platform::path_to_utf8(p));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole content; binary mode writes line endings exactly as given.
void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + platform::path_to_utf8(p));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// UTF-8 names of the entries directly in dir that the platform layer counts as its own
// temporaries. Subfolders are not searched, and names come in the order the directory gives them.
std::vector<std::string> temporaries_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = platform::path_to_utf8(e.path().filename());
    if (platform::is_own_temporary(name)) names.push_back(name);
  }
  return names;
}

}  // namespace qel::test
