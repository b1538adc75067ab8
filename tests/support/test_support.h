// Helpers shared by the C++ tests.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::test {

// A fresh folder under the build's temporary area, removed (with its content) on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

// Sets (or with nullopt removes) an environment variable; restores the old value on destruction.
class EnvGuard {
 public:
  EnvGuard(std::string name, std::optional<std::string> value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The folder the tests' stand-in tools are taken from: on Windows the platform's test setting
// (the program itself only ever starts the system's tools), also handed to test programs
// started meanwhile as QEL_TEST_TOOLS (see use_test_tools); nothing on Linux, where the
// stand-ins are found on PATH. The previous setting comes back on destruction.
class ToolFolderGuard {
 public:
  explicit ToolFolderGuard(std::optional<std::filesystem::path> folder);
  ~ToolFolderGuard();
  ToolFolderGuard(const ToolFolderGuard&) = delete;
  ToolFolderGuard& operator=(const ToolFolderGuard&) = delete;

 private:
  std::optional<std::filesystem::path> old_;
  EnvGuard env_;
};

// No tool can be found: PATH and, on Windows, the tool folder point at a folder without them.
class NoToolsGuard {
 public:
  explicit NoToolsGuard(const std::filesystem::path& empty) : path_("PATH", empty.string()), tools_(empty) {}

 private:
  EnvGuard path_;
  ToolFolderGuard tools_;
};

// In a test program started by a test: takes the stand-in tools from QEL_TEST_TOOLS when set.
void use_test_tools();

// Sets a file's last-write time (seconds and nanoseconds since 1970, earlier times too) without
// following a link.
void set_mtime(const std::filesystem::path& p, long long sec, long nsec);

// Whole-file helpers for fixtures.
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view bytes);

// The names in a folder that are the program's temporaries (platform/whole_files.h).
std::vector<std::string> temporaries_in(const std::filesystem::path& dir);

}  // namespace qel::test
