// File operations: bounded reads, never-overwriting creation, renames, links, copies, listing.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include <cstdlib>
#include <fstream>
#include <functional>

#include "platform/files.h"
#include "platform/paths.h"
#include "support/os_errors.h"
#include "support/test_support.h"
#include "support/unprivileged.h"

namespace qel::platform {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

std::string slurp(const fs::path& p) { return test::read_file(p); }
void put(const fs::path& p, std::string_view bytes) { test::write_file(p, bytes); }

// Keeps only the success or the error of a result, so calls that return data fit the same list as
// the void operations.
template <class T>
SysResult<void> drop(const SysResult<T>& r) {
  if (r) return {};
  return std::unexpected(r.error());
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

using test::set_mtime;

// A NUL cuts a name short for the system's C interfaces, so "a\0b" would reach "a"; every
// operation must refuse it with the invalid-name code before touching the disk.
TEST(Files, NulInANameNeverReachesTheFileSystem) {
  TempDir dir;
  put(dir / "a", "x");
  // The native string of "a" with a NUL and "b" appended; the part before the NUL names the real
  // file.
  fs::path bad = (dir / "a").native() + fs::path::string_type{'\0', 'b'};
  fs::path good = dir / "a";
  std::vector<std::pair<const char*, std::function<SysResult<void>()>>> ops = {
      {"read", [&] { return drop(read_file(bad, 10)); }},
      {"write", [&] { return platform::write_file(bad, as_bytes("y")); }},
      {"create", [&] { return create_new_file(bad, as_bytes("y")); }},
      {"append", [&] { return can_open_for_append(bad); }},
      {"rename from", [&] { return rename_file(bad, dir / "c", RenameMode::Replace); }},
      {"rename to", [&] { return rename_file(good, bad, RenameMode::NoReplace); }},
      {"link", [&] { return hard_link(good, bad); }},
      {"copy", [&] { return platform::copy_file(good, bad); }},
      {"remove", [&] { return remove_file(bad); }},
      {"dirs", [&] { return create_dirs(bad); }},
      {"info", [&] { return drop(file_info(bad, true)); }},
      {"list", [&] { return drop(list_dir(bad)); }},
  };
  for (auto& [name, op] : ops) {
    auto r = op();
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().code, test::kErrInvalidName) << name;
    EXPECT_TRUE(test::is_error_sentence(r.error().sentence, r.error().code, "Invalid argument (os error 22)")) << name;
  }
  // Reaching the system would have read, replaced, renamed or removed "a".
  EXPECT_EQ(slurp(good), "x");  // "a" itself untouched
  // Exactly one entry shows nothing was created, under the truncated name or as "c".
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The limit caps the bytes read: 4 of 10 gives "0123", 100 gives all ten, and 0 gives none. A
// folder fails with its own code rather than reading as empty.
TEST(Files, ReadIsBoundedAndReportsWhyItFailed) {
  TempDir dir;
  put(dir / "ten", "0123456789");
  EXPECT_EQ(text(read_file(dir / "ten", 4).value()), "0123");
  EXPECT_EQ(text(read_file(dir / "ten", 100).value()), "0123456789");
  EXPECT_EQ(text(read_file(dir / "ten", 0).value()), "");
  auto missing = read_file(dir / "none", 10);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
  EXPECT_TRUE(test::is_error_sentence(missing.error().sentence, 2, "No such file or directory (os error 2)"));
  auto folder = read_file(dir.path(), 10);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().code, test::kErrIsFolder);
}

TEST(Files, WriteReplacesButCreateNewNeverOverwrites) {
  TempDir dir;
  ASSERT_TRUE(platform::write_file(dir / "w", as_bytes("long old text")));
  // The shorter write leaves no tail of the longer old text.
  ASSERT_TRUE(platform::write_file(dir / "w", as_bytes("new")));
  EXPECT_EQ(slurp(dir / "w"), "new");

  ASSERT_TRUE(create_new_file(dir / "c", as_bytes("first")));
  auto again = create_new_file(dir / "c", as_bytes("second"));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().already_exists());
  EXPECT_EQ(slurp(dir / "c"), "first");
  // A missing parent folder is a different failure, so callers can tell it from a taken name.
  EXPECT_FALSE(create_new_file(dir / "no" / "c", as_bytes("x")).error().already_exists());
}

// Probing for append must neither create a missing file nor change an existing one, and a folder
// is refused.
TEST(Files, AppendOpenNeverCreatesNorChanges) {
  TempDir dir;
  auto missing = can_open_for_append(dir / "m");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
  EXPECT_FALSE(fs::exists(dir / "m"));
  put(dir / "f", "keep");
  EXPECT_TRUE(can_open_for_append(dir / "f"));
  EXPECT_EQ(slurp(dir / "f"), "keep");
  EXPECT_FALSE(can_open_for_append(dir.path()));
}

// In place: the same file (a second name of it sees the new bytes), longer or shorter; nothing
// is created, and a refusal before any byte changed says so.
TEST(Files, RewriteKeepsTheFile) {
  // The second name shares the file, so it sees the new bytes only if the file is written in place
  // rather than replaced by a new file.
  TempDir dir;
  put(dir / "f", "old content");
  ASSERT_TRUE(hard_link(dir / "f", dir / "second name"));
  ASSERT_TRUE(rewrite_file(dir / "f", as_bytes("the longer new content")));
  EXPECT_EQ(slurp(dir / "second name"), "the longer new content");
  ASSERT_TRUE(rewrite_file(dir / "f", as_bytes("short")));
  EXPECT_EQ(slurp(dir / "second name"), "short");
  // An empty rewrite truncates the file to zero bytes.
  ASSERT_TRUE(rewrite_file(dir / "f", as_bytes("")));
  EXPECT_EQ(slurp(dir / "f"), "");
  // A missing file and a folder both fail before any byte changes, so changed stays false.
  for (const fs::path& p : {dir / "missing", dir.path()}) {
    const auto failed = rewrite_file(p, as_bytes("x"));
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().changed);
  }
  EXPECT_TRUE(rewrite_file(dir / "missing", as_bytes("x")).error().error.not_found());
  // The failed rewrite did not create the missing file.
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_FALSE(read_only(dir / "f"));
}

#ifdef _WIN32
// Hidden and system files are rewritten as they are, their attributes kept; a read-only file is
// known as such. (Windows refuses CREATE_ALWAYS with normal attributes for a hidden or system
// file, and any write to a read-only one; Wine, run as root, refuses neither.)
TEST(Files, RewriteKeepsAttributes) {
  TempDir dir;
  const fs::path f = dir / "game.cfg";
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
  for (DWORD attributes : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                           DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
    ::SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_NORMAL);
    put(f, "old");
    ASSERT_TRUE(::SetFileAttributesW(f.c_str(), attributes));
    ASSERT_TRUE(rewrite_file(f, as_bytes("new, and longer"))) << attributes;
    EXPECT_EQ(slurp(f), "new, and longer");
    // Only the three kept bits are compared; other attribute bits may differ.
    EXPECT_EQ(::GetFileAttributesW(f.c_str()) & kept, attributes);
    EXPECT_FALSE(read_only(f));
  }
  // Read-only is reported even when combined with hidden.
  ASSERT_TRUE(::SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(read_only(f));
  ::SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_NORMAL);
}
#else
// A file that must grow on a full file system: refused before any byte changes.
TEST(Files, RewriteOnAFullDiskLeavesTheFileAsItWas) {
  TempDir dir;
  const fs::path small = dir / "small";
  fs::create_directory(small);
  // Mounting needs privileges; where it fails the test is skipped, not failed.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  struct Unmount {
    fs::path p;
    // Detached unmount at scope exit, so a failing assertion still leaves no mount behind.
    ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
  } unmount{small};
  const std::string old(4096, 'o');  // one whole page: one more byte needs another
  put(small / "f", old);
  {
    // Writes 512-byte blocks, flushing each, until a write fails, leaving at most part of a block
    // free.
    std::ofstream fill(small / "fill", std::ios::binary);
    const std::string block(512, 'z');
    while (fill.write(block.data(), block.size())) fill.flush();
  }
  ASSERT_TRUE(rewrite_file(small / "f", as_bytes(std::string(4096, 'n'))));  // same size fits
  // Restores the old bytes; the same size fits again.
  put(small / "f", old);
  // 4097 bytes need a second page the full file system cannot give, so the rewrite must fail with
  // ENOSPC, report no change and leave the 4096 'o' bytes intact.
  const auto full = rewrite_file(small / "f", as_bytes(std::string(4097, 'n')));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().error.code, ENOSPC);
  EXPECT_FALSE(full.error().changed);
  EXPECT_EQ(slurp(small / "f"), old);
}
#endif

TEST(Files, RenameReplacesOnlyWhenAsked) {
  TempDir dir;
  put(dir / "a", "A");
  put(dir / "b", "B");
  // NoReplace fails on a taken name and leaves both files as they were.
  auto taken = rename_file(dir / "a", dir / "b", RenameMode::NoReplace);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().already_exists());
  EXPECT_EQ(slurp(dir / "a"), "A");
  EXPECT_EQ(slurp(dir / "b"), "B");

  ASSERT_TRUE(rename_file(dir / "a", dir / "c", RenameMode::NoReplace));
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_EQ(slurp(dir / "c"), "A");

  ASSERT_TRUE(rename_file(dir / "c", dir / "b", RenameMode::Replace));
  EXPECT_EQ(slurp(dir / "b"), "A");
  // A missing source is reported as not_found.
  EXPECT_TRUE(rename_file(dir / "gone", dir / "x", RenameMode::NoReplace).error().not_found());

  fs::create_directory(dir / "folder");
  put(dir / "f", "F");
  // Replace does not extend to folders: renaming a file onto one fails and the file stays.
  EXPECT_FALSE(rename_file(dir / "f", dir / "folder", RenameMode::Replace));
  EXPECT_EQ(slurp(dir / "f"), "F");
}

TEST(Files, HardLinkIsASecondNameOfTheSameFile) {
  TempDir dir;
  put(dir / "src", "bytes");
  // A Korean link name checks that non-ASCII target names convert correctly.
  ASSERT_TRUE(hard_link(dir / "src", dir / "링크.rep"));
  EXPECT_TRUE(fs::equivalent(dir / "src", dir / "링크.rep"));
  if (!test::kWindows) {
    EXPECT_EQ(fs::hard_link_count(dir / "src"), 2u);  // the mingw library does not count links
  }
  // A second link under the same name is refused as already existing.
  EXPECT_TRUE(hard_link(dir / "src", dir / "링크.rep").error().already_exists());
  EXPECT_TRUE(hard_link(dir / "none", dir / "l2").error().not_found());

  // One identity for both names, kept across a rename; another file has its own.
  const auto id = file_id(dir / "src");
  ASSERT_TRUE(id);
  EXPECT_EQ(*file_id(dir / "링크.rep"), *id);
  ASSERT_TRUE(rename_file(dir / "src", dir / "moved", RenameMode::NoReplace));
  EXPECT_EQ(*file_id(dir / "moved"), *id);
  put(dir / "other", "bytes");
  // Same bytes, different file: the identity follows the file, not its content.
  EXPECT_NE(*file_id(dir / "other"), *id);
  EXPECT_TRUE(file_id(dir / "src").error().not_found());
}

// 1700000000 s plus 123000000 ns gives 1700000000123 ms, so the copy keeps the modification time
// to the millisecond; the copy is a separate file, not a link.
TEST(Files, CopyKeepsBytesAndTimesAndNeverOverwrites) {
  TempDir dir;
  put(dir / "src", std::string(200000, 'z') + "end");
  set_mtime(dir / "src", 1700000000, 123000000);
  ASSERT_TRUE(platform::copy_file(dir / "src", dir / "dst"));
  EXPECT_EQ(slurp(dir / "dst"), slurp(dir / "src"));
  EXPECT_FALSE(fs::equivalent(dir / "src", dir / "dst"));
  EXPECT_EQ(file_info(dir / "dst", false)->mtime_ms, 1700000000123u);

  put(dir / "other", "keep");
  // Copying onto an existing file fails and keeps its bytes; copying a folder fails and leaves
  // nothing behind.
  EXPECT_TRUE(platform::copy_file(dir / "src", dir / "other").error().already_exists());
  EXPECT_EQ(slurp(dir / "other"), "keep");
  EXPECT_FALSE(platform::copy_file(dir.path(), dir / "x"));
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST(Files, RemoveAndCreateDirs) {
  TempDir dir;
  // Creates every missing level, and succeeds again when all of them exist.
  ASSERT_TRUE(create_dirs(dir / "a" / "b" / "c"));
  EXPECT_TRUE(create_dirs(dir / "a" / "b" / "c"));  // existing is fine
  put(dir / "file", "x");
  // A file standing in the way: the system's own error, with the system's sentence for it.
  const int under_a_file = test::kWindows ? 183 : 20;
  EXPECT_EQ(create_dirs(dir / "file").error().code, test::kWindows ? 183 : 20);
  // Deeper levels under the file report the same code, with the sentence for that code.
  const auto under = create_dirs(dir / "file" / "sub" / "deeper");
  ASSERT_FALSE(under);
  EXPECT_EQ(under.error().code, under_a_file);
  EXPECT_EQ(under.error().sentence, system_error_sentence(under_a_file));
  ASSERT_TRUE(remove_file(dir / "file"));
  EXPECT_FALSE(fs::exists(dir / "file"));
  EXPECT_TRUE(remove_file(dir / "file").error().not_found());
  // remove_file removes files only; a folder is refused.
  EXPECT_FALSE(remove_file(dir / "a"));
}

TEST(Files, ListingGivesKindSizeAndTimeWithoutFollowingLinks) {
  TempDir dir;
  put(dir / "a.rep", "12345");
  // 1 s plus 500000000 ns gives 1500 ms.
  set_mtime(dir / "a.rep", 1, 500000000);
  put(dir / "old.rep", "");
  // A time before 1970 is reported as 0 ms rather than a negative or wrapped value.
  set_mtime(dir / "old.rep", -5, 0);
  fs::create_directory(dir / "sub.rep");
  // Wine makes no symbolic links: there the listing is checked without them.
  const bool links = !test::kWindows;
  if (links) {
    fs::create_symlink(dir / "a.rep", dir / "link.rep");
    fs::create_symlink(dir / "sub.rep", dir / "dirlink");
  }

  // Entries come back in no stated order, so they are indexed by name.
  auto list = list_dir(dir.path());
  ASSERT_TRUE(list) << list.error().sentence;
  std::map<std::string, DirEntry> by_name;
  for (auto& e : *list) by_name[e.name] = e;
  // Five names with the two links, three without them.
  ASSERT_EQ(by_name.size(), links ? 5u : 3u);
  EXPECT_EQ(by_name["a.rep"].info.kind, FileKind::File);
  EXPECT_EQ(by_name["a.rep"].info.size, 5u);
  EXPECT_EQ(by_name["a.rep"].info.mtime_ms, 1500u);
  EXPECT_EQ(by_name["old.rep"].info.mtime_ms, 0u);  // before 1970
  EXPECT_EQ(by_name["sub.rep"].info.kind, FileKind::Directory);
  for (auto& [n, e] : by_name) EXPECT_TRUE(e.ok) << n;
  if (links) {
    // Links are listed as links, not as what they point to; file_info follows a link only when
    // asked.
    EXPECT_EQ(by_name["link.rep"].info.kind, FileKind::Symlink);
    EXPECT_EQ(by_name["dirlink"].info.kind, FileKind::Symlink);
    EXPECT_EQ(file_info(dir / "link.rep", true)->kind, FileKind::File);
    EXPECT_EQ(file_info(dir / "link.rep", false)->kind, FileKind::Symlink);
  }
  EXPECT_TRUE(list_dir(dir / "none").error().not_found());
  // Listing a file fails; on POSIX the code is ENOTDIR.
  EXPECT_FALSE(list_dir(dir / "a.rep"));
  if (!test::kWindows) {
    EXPECT_EQ(list_dir(dir / "a.rep").error().code, ENOTDIR);
  }
}

// Root may do anything; refusals are checked as an unprivileged user.
TEST(Files, RefusedAccessAsUnprivilegedUser) {
  // The privileged run builds the fixture, then runs this same test again as an unprivileged user,
  // pointing it at the fixture through QEL_FIXTURE; only that second run checks the refusals.
  if (!test::in_unprivileged_run()) {
    TempDir dir;
    fs::create_directory(dir / "closed");  // root's, 0755: others may read, not write
    put(dir / "closed" / "secret", "s");
    // 0600 leaves the file unreadable to anyone but its root owner.
    qel::test::set_mode(dir / "closed" / "secret", 0600);
    put(dir / "closed" / "open", "o");
    test::run_this_test_unprivileged({{"QEL_FIXTURE", (dir / "closed").string()}});
    return;
  }
  fs::path closed = std::getenv("QEL_FIXTURE");
  // The folder is not writable for this user, so creating, renaming and linking inside it must be
  // denied, with the POSIX sentence.
  auto created = create_new_file(closed / "new", as_bytes("x"));
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().denied());
  EXPECT_EQ(created.error().sentence, "Permission denied (os error 13)");
  EXPECT_TRUE(read_file(closed / "secret", 10).error().denied());
  // The file without restrictions can be read but not opened for append.
  EXPECT_EQ(text(read_file(closed / "open", 10).value()), "o");
  EXPECT_TRUE(can_open_for_append(closed / "open").error().denied());
  EXPECT_TRUE(rename_file(closed / "open", closed / "moved", RenameMode::NoReplace).error().denied());
  EXPECT_TRUE(hard_link(closed / "open", closed / "l").error().denied());
}

#ifdef _WIN32
// Absolute paths reach the system in their \\?\ form, resolved first as the plain form would be.
TEST(Paths, LongFormOfAbsolutePaths) {
  // The plain form is resolved first: ".." cannot climb above the drive root, slashes become
  // backslashes, UNC paths take the "\\?\UNC\" form, and a 300-character component comes through
  // intact.
  const std::wstring long_name(300, L'n');
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"C:\\Games\\replay", L"\\\\?\\C:\\Games\\replay"},
      {L"C:/Games/JOYCITY/../replay/./a.rep", L"\\\\?\\C:\\Games\\replay\\a.rep"},
      {L"D:\\", L"\\\\?\\D:\\"},
      {L"C:\\a\\..\\..\\b", L"\\\\?\\C:\\b"},
      {L"C:\\" + long_name + L"\\x.rep", L"\\\\?\\C:\\" + long_name + L"\\x.rep"},
      {L"\\\\server\\share\\dir\\x.rep", L"\\\\?\\UNC\\server\\share\\dir\\x.rep"},
      {L"//server/share/dir/../y.rep", L"\\\\?\\UNC\\server\\share\\y.rep"},
      // Already in the system's own forms, or not absolute: unchanged.
      {L"\\\\?\\C:\\kept\\..\\as is", L"\\\\?\\C:\\kept\\..\\as is"},
      {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
      {L"relative\\a.rep", L"relative\\a.rep"},
      {L"C:relative", L"C:relative"},
      {L"", L""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(long_form(fs::path(in)), out) << path_to_utf8(fs::path(in));
}
#endif

#ifndef _WIN32
// The crash-test seam. The budget is read once per process, so each case runs this test
// program again with only SeamChild selected and the budget in its environment.
TEST(SeamChild, WritesAndRenames) {
  // Runs only when spawned by KillSeam with this variable set; an ordinary run skips it.
  const char* dir = std::getenv("QEL_SEAM_CHILD_DIR");
  if (!dir) GTEST_SKIP() << "run by Files.KillSeamEndsTheProcessWhereAsked";
  const fs::path d = dir;
  const std::string hundred(100, 'x');
  // Writes 100 bytes three times, then renames twice, in this order; the parent's budgets are
  // traced against exactly this sequence.
  ASSERT_TRUE(write_file(d / "a", as_bytes(hundred)));
  ASSERT_TRUE(create_new_file(d / "b", as_bytes(hundred)));
  ASSERT_TRUE(platform::copy_file(d / "a", d / "c"));
  ASSERT_TRUE(rename_file(d / "a", d / "a2", RenameMode::NoReplace));
  ASSERT_TRUE(rename_file(d / "b", d / "b2", RenameMode::Replace));
}

extern "C" char** environ;

// Each case runs this program again, filtered to SeamChild with one budget set. A budget of 150
// bytes lets "a" take 100 and "b" 50 before SIGKILL; 200 ends right after "c" is created empty;
// 250 gives "c" 50. One rename moves "a" to "a2" and stops before "b" moves. An empty value sets
// no budget, so all five steps finish and the child exits 0.
TEST(Files, KillSeamEndsTheProcessWhereAsked) {
  struct Case {
    const char* variable;
    const char* value;
    bool killed;
    std::vector<std::pair<const char*, std::uintmax_t>> files;  // name and size afterwards
  };
  const std::vector<Case> cases = {
      {"QEL_TEST_KILL_AFTER_BYTES", "150", true, {{"a", 100}, {"b", 50}}},
      {"QEL_TEST_KILL_AFTER_BYTES", "200", true, {{"a", 100}, {"b", 100}, {"c", 0}}},
      {"QEL_TEST_KILL_AFTER_BYTES", "250", true, {{"a", 100}, {"b", 100}, {"c", 50}}},
      {"QEL_TEST_KILL_AFTER_RENAMES", "1", true, {{"a2", 100}, {"b", 100}, {"c", 100}}},
      {"QEL_TEST_KILL_AFTER_BYTES", "", false, {{"a2", 100}, {"b2", 100}, {"c", 100}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::vector<std::string> env;
    // The child gets the parent's whole environment plus the two variables, since posix_spawn is
    // given the full list.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string("QEL_SEAM_CHILD_DIR=") + dir.path().string());
    env.push_back(std::string(c.variable) + "=" + c.value);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Reads the program's own path from /proc, so the child is this same test binary.
    std::string self = fs::read_symlink("/proc/self/exe").string(), filter = "--gtest_filter=SeamChild.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string what = std::string(c.variable) + "=" + c.value;
    if (c.killed) {
      ASSERT_TRUE(WIFSIGNALED(status)) << what;
      EXPECT_EQ(WTERMSIG(status), SIGKILL) << what;
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << what;
      EXPECT_EQ(WEXITSTATUS(status), 0) << what;
    }
    std::size_t count = 0;
    // Counting entries shows there are no files beyond the ones listed.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++count;
    EXPECT_EQ(count, c.files.size()) << what;
    for (const auto& [name, size] : c.files) {
      ASSERT_TRUE(fs::exists(dir / name)) << what << " " << name;
      EXPECT_EQ(fs::file_size(dir / name), size) << what << " " << name;
    }
  }
}

#endif

}  // namespace
}  // namespace qel::platform
