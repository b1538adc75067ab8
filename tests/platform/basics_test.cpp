// System error sentences, folders, random bytes and the own executable path.
#include <gtest/gtest.h>

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/folders.h"
#include "platform/random.h"
#include "platform/self_path.h"
#include "platform/sys_error.h"
#include "support/test_support.h"

namespace qel::platform {
namespace {
using test::EnvGuard;
using opt = std::optional<std::string>;

#ifdef _WIN32
// The sentence is the system's message, with trailing white space and line breaks trimmed,
// followed by " (os error N)"; the check on the character before the tail catches a kept space.
// File and path not found both count as not_found, both exist codes as already_exists, and both
// disk-full codes as no_space.
TEST(SysError, SentenceIsTheSystemsMessageAndCode) {
  for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_ALREADY_EXISTS, ERROR_INVALID_NAME}) {
    std::string sentence = system_error_sentence(code);
    std::string tail = " (os error " + std::to_string(code) + ")";
    ASSERT_GT(sentence.size(), tail.size()) << code;
    EXPECT_TRUE(sentence.ends_with(tail)) << sentence;
    EXPECT_NE(sentence[sentence.size() - tail.size() - 1], ' ') << "trailing white space kept: " << sentence;
    EXPECT_EQ(sentence.find('\n'), std::string::npos) << sentence;
  }
  EXPECT_TRUE(sys_error(ERROR_FILE_NOT_FOUND).not_found());
  EXPECT_TRUE(sys_error(ERROR_PATH_NOT_FOUND).not_found());
  EXPECT_TRUE(sys_error(ERROR_ACCESS_DENIED).denied());
  EXPECT_TRUE(sys_error(ERROR_FILE_EXISTS).already_exists());
  EXPECT_TRUE(sys_error(ERROR_ALREADY_EXISTS).already_exists());
  EXPECT_FALSE(sys_error(ERROR_ACCESS_DENIED).not_found());
  EXPECT_TRUE(sys_error(ERROR_DISK_FULL).no_space());
  EXPECT_TRUE(sys_error(ERROR_HANDLE_DISK_FULL).no_space());
  EXPECT_FALSE(sys_error(ERROR_ACCESS_DENIED).no_space());
}

// LOCALAPPDATA when set and valid Unicode (even empty), else the system's temporary folder;
// USERPROFILE whatever it holds, else nothing. No other variable is consulted.
TEST(Folders, LocalAppDataAndProfileFromTheEnvironmentOnly) {
  // The temporary folder is the last fallback, so the cases below compare against it.
  const std::filesystem::path temp = temp_dir();
  EXPECT_TRUE(temp.is_absolute()) << temp;
  {
    // XDG_DATA_HOME is set to show it is ignored here; the UTF-8 value must come back as the same
    // Korean characters in the wide path.
    EnvGuard l("LOCALAPPDATA", "C:\\사용자\\앱"), x("XDG_DATA_HOME", "C:\\x");
    EXPECT_EQ(local_app_data_dir(), std::filesystem::path(L"C:\\\uC0AC\uC6A9\uC790\\\uC571"));
  }
  {
    // Set but empty stays empty instead of falling back to the temporary folder.
    EnvGuard l("LOCALAPPDATA", ""), x("XDG_DATA_HOME", "C:\\x");
    EXPECT_EQ(local_app_data_dir(), std::filesystem::path());
  }
  {
    // With LOCALAPPDATA unset, neither XDG_DATA_HOME nor HOME is used.
    EnvGuard l("LOCALAPPDATA", std::nullopt), x("XDG_DATA_HOME", "C:\\x"), h("HOME", "C:\\h");
    EXPECT_EQ(local_app_data_dir(), temp);
  }
  {
    // Documents and Downloads are joined onto the profile; HOME plays no part.
    EnvGuard u("USERPROFILE", "C:\\p"), h("HOME", "C:\\h");
    EXPECT_EQ(user_profile_dir(), std::filesystem::path("C:\\p"));
    EXPECT_EQ(documents_dir(), std::filesystem::path("C:\\p\\Documents"));
    EXPECT_EQ(downloads_dir(), std::filesystem::path("C:\\p\\Downloads"));
  }
  {
    // Without a profile, the folders derived from it are absent too.
    EnvGuard u("USERPROFILE", std::nullopt), h("HOME", "C:\\h");
    EXPECT_EQ(user_profile_dir(), std::nullopt);
    EXPECT_EQ(documents_dir(), std::nullopt);
  }
}

// The letter keeps its case in the root, and a non-letter has no drive; native_path turns UTF-8
// text into the wide path.
TEST(Folders, DriveLettersAreTheSystemsDrives) {
  EXPECT_EQ(drive_root('C'), std::filesystem::path("C:\\"));
  EXPECT_EQ(drive_root('d'), std::filesystem::path("d:\\"));
  EXPECT_EQ(drive_root('1'), std::nullopt);
  EXPECT_EQ(native_path("D:\\Games\\프리스타일.exe"), std::filesystem::path(L"D:\\Games\\\uD504\uB9AC\uC2A4\uD0C0\uC77C.exe"));
}
#else
// Here the sentence is the C library's message followed by the errno value; EPERM counts as denied
// along with EACCES.
TEST(SysError, SentenceIsMessageAndCode) {
  struct Case {
    int code;
    const char* sentence;
  } cases[] = {
      {ENOENT, "No such file or directory (os error 2)"},
      {EACCES, "Permission denied (os error 13)"},
      {EEXIST, "File exists (os error 17)"},
      {EINVAL, "Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) EXPECT_EQ(system_error_sentence(c.code), c.sentence);
  EXPECT_TRUE(sys_error(ENOENT).not_found());
  EXPECT_TRUE(sys_error(EACCES).denied());
  EXPECT_TRUE(sys_error(EPERM).denied());
  EXPECT_TRUE(sys_error(EEXIST).already_exists());
  EXPECT_FALSE(sys_error(EACCES).not_found());
}

// The cases trace the order: a valid LOCALAPPDATA wins even when empty, then a non-empty
// XDG_DATA_HOME, then HOME plus "/.local/share", then TMPDIR, then "/tmp". Unlike LOCALAPPDATA, an
// empty XDG_DATA_HOME is skipped.
TEST(Folders, LocalAppDataFallsBackThroughXdgAndHome) {
  struct Case {
    opt local, xdg, home, tmp;
    std::string expected;
  } cases[] = {
      {"/l", "/x", "/h", "/t", "/l"},
      {"", "/x", "/h", "/t", ""},  // set but empty: used unchanged
      {"\xff\xfe", "/x", "/h", "/t", "/x"},  // not valid UTF-8: as if unset
      {std::nullopt, "/x", "/h", "/t", "/x"},
      {std::nullopt, "", "/h", "/t", "/h/.local/share"},
      {std::nullopt, std::nullopt, "/h", "/t", "/h/.local/share"},
      {std::nullopt, std::nullopt, std::nullopt, "/t", "/t"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/tmp"},
      {"/사용자/앱", std::nullopt, "/h", "/t", "/사용자/앱"},
  };
  for (const auto& c : cases) {
    // Each guard sets or unsets its variable and restores it when the iteration ends, so cases do
    // not leak into each other.
    EnvGuard l("LOCALAPPDATA", c.local), x("XDG_DATA_HOME", c.xdg), h("HOME", c.home), t("TMPDIR", c.tmp);
    EXPECT_EQ(local_app_data_dir(), std::filesystem::path(c.expected)) << c.expected;
  }
}

TEST(Folders, ProfileDocumentsDownloads) {
  {
    EnvGuard u("USERPROFILE", "/p"), h("HOME", "/h");
    EXPECT_EQ(user_profile_dir(), std::filesystem::path("/p"));
    EXPECT_EQ(documents_dir(), std::filesystem::path("/p/Documents"));
    EXPECT_EQ(downloads_dir(), std::filesystem::path("/p/Downloads"));
  }
  // HOME never stands in for the profile, whether set or not.
  for (opt home : {opt("/h"), opt()}) {
    // No stand-in for a missing profile: callers fall back as they each need.
    EnvGuard u("USERPROFILE", std::nullopt), h("HOME", home);
    EXPECT_EQ(user_profile_dir(), std::nullopt);
    EXPECT_EQ(documents_dir(), std::nullopt);
  }
}

TEST(Folders, DriveLettersLiveInTheWinePrefix) {
  // Drive letters are lowercased under "<prefix>/dosdevices"; backslashes become slashes, a bare
  // drive root loses its trailing separator, and a relative path only has its separators changed.
  EnvGuard w("WINEPREFIX", "/w"), h("HOME", "/h");
  EXPECT_EQ(drive_root('C'), std::filesystem::path("/w/dosdevices/c:"));
  EXPECT_EQ(drive_root('d'), std::filesystem::path("/w/dosdevices/d:"));
  EXPECT_EQ(drive_root('1'), std::nullopt);
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"D:\\Games\\JOYCITY\\FreeStyleReboot.exe", "/w/dosdevices/d:/Games/JOYCITY/FreeStyleReboot.exe"},
      {"c:/Program Files (x86)/x", "/w/dosdevices/c:/Program Files (x86)/x"},
      {"E:\\", "/w/dosdevices/e:"},
      {"relative\\dir", "relative/dir"},
  };
  for (const auto& c : cases) EXPECT_EQ(native_path(c.text), std::filesystem::path(c.expected)) << c.text;
  // Declared after w, so it unsets WINEPREFIX from here on and is undone first; without a prefix,
  // HOME plus "/.wine" is used.
  EnvGuard w2("WINEPREFIX", std::nullopt);
  EXPECT_EQ(drive_root('c'), std::filesystem::path("/h/.wine/dosdevices/c:"));
}

#endif

// Two equal 32-byte draws would mean the source repeats; a zero-length request succeeds with no
// bytes.
TEST(Random, FreshBytesEachCall) {
  auto a = random_bytes(32), b = random_bytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(random_bytes(0).value().empty());
}

// The stem ties the path to this test program's own binary.
TEST(SelfPath, IsThisTestProgram) {
  auto p = executable_path();
  ASSERT_TRUE(p) << p.error().sentence;
  EXPECT_TRUE(p->is_absolute());
  EXPECT_EQ(p->stem(), "test_platform");
}

}  // namespace
}  // namespace qel::platform
