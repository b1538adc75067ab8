// The newest replays of the replay folder.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <chrono>

#include "replays/replay_env.h"
#include "support/os_errors.h"
#include "support/unprivileged.h"
#include "watch/watch.h"

namespace qel::watch {
namespace {

using namespace replays::test;

// Converts Unix seconds to the file clock through sys_seconds, so negative values give times
// before 1970, as old1970.rep uses with -86'400, one day earlier.
void set_mtime(const fs::path& p, std::int64_t seconds) {
  fs::last_write_time(p, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

std::vector<std::string> names(const ordered_json& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e["name"]);
  return out;
}

// No replay_folder() call is made here, and watch_recent is expected to fail with exactly this
// sentence instead of answering a list.
TEST(WatchRecent, NoFolderIsTheFolderSentence) {
  ReplayEnv env;
  EXPECT_EQ(watch_recent().error(), "리플레이 폴더를 못 찾았습니다. 「폴더 직접 고르기」로 골라 주세요.");
}

TEST(WatchRecent, SixtyNewestFirstOfTheReplayFilesOnly) {
  ReplayEnv env;
  fs::path dir = env.replay_folder();
  // Writes 61 one-byte files one minute apart, so r160 at 1'700'003'600 s is the newest and the
  // cap of 60 drops only r100.
  for (int i = 0; i < 61; ++i) {
    fs::path p = dir / ("r" + std::to_string(100 + i) + ".rep");
    qel::test::write_file(p, "x");
    set_mtime(p, 1'700'000'000 + i * 60);
  }
  auto r = watch_recent();
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 60u);
  EXPECT_EQ((*r)[0]["name"], "r160.rep");
  EXPECT_EQ((*r)[59]["name"], "r101.rep");  // r100, the oldest, is cut
  // mtime is in milliseconds: 1'700'000'000 + 60 × 60 = 1'700'003'600 s becomes 1'700'003'600'000.
  EXPECT_EQ((*r)[0].dump(), R"({"name":"r160.rep","size":1,"mtime":1700003600000})");
}

TEST(WatchRecent, WhichEntriesCountAndHowTiesSort) {
  ReplayEnv env;
  fs::path dir = env.replay_folder();
  // ".rep" has only a stem and no extension, and notes.txt has another extension, so both must be
  // left out; x.REP must stay, so the extension match ignores case.
  std::vector<std::string> made = {"b.rep", "a.rep", "x.REP", ".rep", "notes.txt", "old1970.rep"};
  // Windows names are always text, and differ by more than letter case.
  if (!qel::test::kWindows) made.insert(made.end(), {"B.rep", "bad\xFF.rep"});
  for (const auto& n : made) qel::test::write_file(dir / n, "yy");
  fs::create_directories(dir / "old.rep");
  // The four files with the same time are expected in byte order of their names: B (0x42) comes
  // before a and b, then x.
  for (const char* n : {"b.rep", "a.rep", "B.rep", "x.REP"}) set_mtime(dir / n, 1'600'000'000);
  // The expectation shows this file last with mtime 0, so times before 1970 are reported as zero.
  set_mtime(dir / "old1970.rep", -86'400);

  auto r = watch_recent();
  ASSERT_TRUE(r) << r.error();
  std::vector<std::string> expected = {"a.rep", "b.rep", "x.REP", "old1970.rep"};
  if (!qel::test::kWindows) expected.insert(expected.begin(), "B.rep");
  EXPECT_EQ(names(*r), expected);
  EXPECT_EQ(r->back()["mtime"], 0);
}

#ifndef _WIN32  // Wine makes no symbolic links
TEST(WatchRecent, LinksCountAsWhatTheyPointTo) {
  ReplayEnv env;
  fs::path dir = env.replay_folder();
  fs::path elsewhere = env.root / "elsewhere";
  fs::create_directories(elsewhere / "folder.rep");
  qel::test::write_file(elsewhere / "target.bin", "12345");
  set_mtime(elsewhere / "target.bin", 1'700'000'300);
  qel::test::write_file(dir / "older.rep", "x");
  set_mtime(dir / "older.rep", 1'700'000'200);
  qel::test::write_file(dir / "newer.rep", "x");
  set_mtime(dir / "newer.rep", 1'700'000'400);
  fs::create_symlink(elsewhere / "target.bin", dir / "link.rep");
  // A dangling link and a link to a directory are both expected to be left out.
  fs::create_symlink(elsewhere / "gone.rep", dir / "dangling.rep");
  fs::create_symlink(elsewhere / "folder.rep", dir / "folder-link.rep");
  // The link's own time must not decide its place.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
  // Sets only the link's own mtime, leaving its access time and the target untouched; if that time
  // counted, link.rep would sort last.
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "link.rep").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

  auto r = watch_recent();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(names(*r), (std::vector<std::string>{"newer.rep", "link.rep", "older.rep"}));
  // Size and time come from the target: five bytes, and 1'700'000'300 s as milliseconds, which
  // places it between newer and older.
  EXPECT_EQ((*r)[1].dump(), R"({"name":"link.rep","size":5,"mtime":1700000300000})");
}
#endif

TEST(WatchRecent, UnreadableFolderIsAnEmptyList) {
  // Permission bits do not stop a privileged user, so the test reruns itself without privileges
  // and the outer run returns at once.
  if (!qel::test::in_unprivileged_run()) {
    qel::test::run_this_test_unprivileged();
    return;
  }
  ReplayEnv env;
  fs::path dir = env.replay_folder();
  qel::test::write_file(dir / "a.rep", "x");
  // 0300 keeps write and search permission but drops read, so the folder cannot be listed.
  ASSERT_TRUE(qel::test::set_mode(dir, 0300));
  auto r = watch_recent();
  // Restored before the assertions, because a failing ASSERT returns early and would leave the
  // folder unreadable for cleanup.
  qel::test::set_mode(dir, 0700);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), "[]");
}

}  // namespace
}  // namespace qel::watch
