// The nickname folder: links, copies where no link can be made, listing and opening it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/data_folder.h"
#include "platform/files.h"
#include "replays/commands.h"
#include "platform/paths.h"
#include "replay_env.h"
#include "support/os_errors.h"

namespace qel::replays {
namespace {

using namespace test;

// Returns 0 when the id cannot be read, so two unreadable paths would compare equal. Each use
// pairs it with a path known to exist.
std::uint64_t inode(const fs::path& p) {
  auto id = platform::file_id(p);
  return id ? id->index : 0;
}

TEST(LinkBatch, LinksSkipsAndFails) {
  ReplayEnv env;
  // With no replay folder set up yet, even an empty batch answers the missing-folder sentence.
  EXPECT_EQ(link_batch({}).error(), "리플레이 폴더를 못 찾았습니다. 「폴더 직접 고르기」로 골라 주세요.");
  fs::path dir = env.replay_folder();
  const fs::path nick = env.profile / "Documents" / qel::platform::path_from_utf8("QEL 리플레이");
  // Each source holds its own name as content. That is what lets 사본.rep, holding the text c.rep,
  // count as a copy of c.rep.
  for (const char* n : {"a.rep", "b.rep", "c.rep"}) qel::test::write_file(dir / n, n);
  fs::create_directories(dir / "folder.rep");
  fs::create_directories(nick);
  qel::test::write_file(nick / qel::platform::path_from_utf8("있음.rep"), "another match");

  qel::test::write_file(nick / qel::platform::path_from_utf8("사본.rep"), "c.rep");  // a copy of c.rep
  fs::create_directories(nick / qel::platform::path_from_utf8("폴더있음.rep"));

  // Traced: linked are a→가나.REP and c→다.rep. Skipped are the repeat a→가나.REP, which by then holds
  // this replay, and c→사본.rep, a copy. Failed are b→있음.rep (other content), the missing source,
  // bad:name.rep, the folder source, the name cut by NUL, and b→폴더있음.rep (a folder).
  auto r = link_batch({{"a.rep", "가나.REP"},
                       {"b.rep", "있음.rep"},
                       {"missing.rep", "없음.rep"},
                       {"c.rep", "bad:name.rep"},
                       {"folder.rep", "폴더.rep"},
                       {"c.rep", std::string("nul.rep\0x.rep", 13)},
                       {"c.rep", "다.rep"},
                       {"a.rep", "가나.REP"},
                       {"c.rep", "사본.rep"},
                       {"b.rep", "폴더있음.rep"}});
  // names holds the source name of each linked or skipped pair, in batch order. Failed pairs add
  // nothing to it.
  ASSERT_TRUE(r) << r.error();
  // Present names count as there only when they hold this replay (a link or a copy of it);
  // another match or a folder under the name is left alone.
  EXPECT_EQ(r->dump(), ordered_json({{"linked", 2},
                                     {"copied", 0},
                                     {"skipped", 2},
                                     {"failed", 6},
                                     {"dir", nick.string()},
                                     {"names", {"a.rep", "c.rep", "a.rep", "c.rep"}}})
                           .dump());
  // The new entry is a hard link, with the same file id as the source.
  EXPECT_EQ(inode(nick / qel::platform::path_from_utf8("가나.REP")), inode(dir / "a.rep"));
  EXPECT_EQ(qel::test::read_file(nick / qel::platform::path_from_utf8("있음.rep")), "another match");
  // The part of the name before the NUL is not created either.
  EXPECT_FALSE(fs::exists(nick / "nul.rep"));
  EXPECT_EQ(inode(nick / qel::platform::path_from_utf8("다.rep")), inode(dir / "c.rep"));
}

// A replay that is a symbolic link in the replay folder: the nickname folder gets the file
// itself (a relative link copied there would point nowhere).
TEST(LinkBatch, SymbolicLinksAreFollowed) {
  if (qel::test::kWindows) GTEST_SKIP() << "Wine makes no symbolic links";
  ReplayEnv env;
  fs::path dir = env.replay_folder();
  const fs::path nick = env.profile / "Documents" / qel::platform::path_from_utf8("QEL 리플레이");
  fs::create_directories(dir / "store");
  qel::test::write_file(dir / "store" / "real.rep", "real");
  fs::create_symlink("store/real.rep", dir / "a.rep");
  EXPECT_EQ((*link_batch({{"a.rep", "가.rep"}}))["linked"], 1);
  const fs::path made = nick / qel::platform::path_from_utf8("가.rep");
  EXPECT_FALSE(fs::is_symlink(made));
  // The made entry shares the target's file id, so the symbolic link was resolved before linking.
  EXPECT_EQ(inode(made), inode(dir / "store" / "real.rep"));
  EXPECT_EQ(qel::test::read_file(made), "real");
}

TEST(LinkBatch, CopiesWhereNoLinkCanBeMade) {
  ReplayEnv env;
  fs::path dir = env.replay_folder();
#ifdef _WIN32
  GTEST_SKIP() << "no second file system to put the nickname folder on";
#else
  TempDir shm_root;
  // The folder lives under /dev/shm, named after the TempDir. The test runs only when it sits on
  // another device than the replay folder, where no hard link can reach.
  fs::path other = fs::path("/dev/shm") / shm_root.path().filename();
  std::error_code ec;
  fs::create_directories(other, ec);
  struct stat a{}, b{};
  if (ec || ::stat(other.c_str(), &b) != 0 || ::stat(dir.c_str(), &a) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system to put the nickname folder on";
  EnvGuard profile("USERPROFILE", other.string());
  qel::test::write_file(dir / "a.rep", "content");
  // The source gets a fixed old time, so a copy stamped with the current time would fail the last
  // check.
  fs::last_write_time(dir / "a.rep", std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1'600'000'000))));
  auto r = link_batch({{"a.rep", "복사.rep"}});
  // The nickname folder follows USERPROFILE, which now points to the other device.
  fs::path copied = other / qel::platform::path_from_utf8("Documents/QEL 리플레이/복사.rep");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["copied"], 1);
  // A copied replay is reported in names just like a linked one.
  EXPECT_EQ((*r)["names"], ordered_json({"a.rep"}));
  EXPECT_EQ(qel::test::read_file(copied), "content");
  EXPECT_EQ(fs::last_write_time(copied), fs::last_write_time(dir / "a.rep"));
  fs::remove_all(other);
#endif
}

TEST(NickList, RegularReplayFilesOnly) {
  ReplayEnv env;
  const fs::path nick = env.profile / "Documents" / qel::platform::path_from_utf8("QEL 리플레이");
  // Listing before the folder exists answers an empty array and does not create the folder.
  EXPECT_EQ(nick_list()->dump(), "[]");
  EXPECT_FALSE(fs::exists(nick));
  // The folder gets a folder named like a replay, a replay with a mixed-case extension and a
  // non-replay. Where possible, it also gets links to a file and to nothing.
  fs::create_directories(nick / "x.rep");
  qel::test::write_file(nick / qel::platform::path_from_utf8("가.Rep"), "");
  qel::test::write_file(nick / "notes.txt", "");
  qel::test::write_file(env.root / "target", "");
  const bool links = !qel::test::kWindows;  // Wine makes no symbolic links
  if (links) {
    fs::create_symlink(env.root / "target", nick / "link.rep");
    fs::create_symlink(env.root / "gone", nick / "dangling.rep");
  }
  auto names = nick_list()->get<std::vector<std::string>>();
  std::sort(names.begin(), names.end());
  // Only regular .rep files count, with the extension in any case. A symbolic link counts when it
  // leads to a regular file; the dangling link and the folder are left out.
  const std::vector<std::string> expected =
      links ? std::vector<std::string>{"link.rep", "가.Rep"} : std::vector<std::string>{"가.Rep"};
  EXPECT_EQ(names, expected);
}

// The file manager (explorer on Windows, xdg-open here) gets the folder as its one argument.
TEST(OpenNickDir, CreatesTheFolderAndHandsItToTheFileManager) {
  ReplayEnv env;
#ifndef _WIN32
  fs::path bin = env.root / "bin";
  fs::create_directories(bin);
  // A script named xdg-open, put first on PATH, writes each argument on its own line to opened,
  // then exits 3.
  qel::test::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (env.root / "opened").string() + "\"\nexit 3\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  EnvGuard path("PATH", bin.string() + ":/usr/bin:/bin");
#endif
  auto r = open_nick_dir();
  ASSERT_TRUE(r) << r.error();
  // The answer is success with null despite the script's exit 3, so the launcher's exit status
  // does not make the command fail.
  EXPECT_TRUE(r->is_null());
  const fs::path nick = env.profile / "Documents" / qel::platform::path_from_utf8("QEL 리플레이");
  EXPECT_TRUE(fs::is_directory(nick));
#ifdef _WIN32
  // The file manager may start after open_nick_dir returns, so the test polls for up to five
  // seconds.
  for (int i = 0; i < 500 && env.calls("explorer").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(env.calls("explorer").size(), 1u);
  EXPECT_EQ(env.calls("explorer")[0]["args"], json::array({qel::platform::path_to_utf8(nick)}));
#else
  // This polls for up to two seconds for the script's output file.
  for (int i = 0; i < 200 && !fs::exists(env.root / "opened"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(qel::test::read_file(env.root / "opened"), nick.string() + "\n");
#endif

  // A nickname folder that cannot be created, a file standing in the way: the system's sentence
  // for the system's own error.
  EnvGuard profile("USERPROFILE", (env.root / "file").string());
  qel::test::write_file(env.root / "file", "");
  const std::string error = open_nick_dir().error();
  EXPECT_TRUE(error.ends_with(qel::test::kWindows ? "(os error 183)" : "(os error 20)")) << error;
}

}  // namespace
}  // namespace qel::replays
