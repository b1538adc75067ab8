// Listing the replay folder and reading the heads of its replays.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <map>

#include "common/base64.h"
#include "replays/commands.h"
#include "replays/text.h"
#include "replay_env.h"
#include "support/os_errors.h"

namespace qel::replays {
namespace {

using namespace test;

// Returns the base64 of the string's bytes, the form read_heads answers in.
std::string b64(const std::string& s) { return base64_encode(platform_bytes(s)); }

TEST(ListNames, PlainReplayFilesInListingOrder) {
  ReplayEnv env;
  // Before the replay folder is set up, listing answers the missing-folder sentence.
  EXPECT_EQ(list_names().error(), "리플레이 폴더를 못 찾았습니다. 「폴더 직접 고르기」로 골라 주세요.");
  fs::path dir = env.replay_folder();
  qel::test::write_file(dir / "a.rep", std::string(10, 'x'));
  qel::test::write_file(dir / "B.REP", "");
  qel::test::write_file(dir / "notes.txt", "x");
  fs::create_directories(dir / "old.rep");
#ifndef _WIN32  // Wine makes no symbolic links, and Windows names are always text
  fs::create_symlink(dir / "a.rep", dir / "link.rep");
  qel::test::write_file(dir / "bad\xFF.rep", "yy");
#endif
  qel::test::set_mtime(dir / "a.rep", 1'700'000'000, 123'999'000);
  qel::test::set_mtime(dir / "B.REP", -86'400, 0);  // 1969-12-31

  auto r = list_names();
  ASSERT_TRUE(r) << r.error();
  std::map<std::string, ordered_json> by_name;
  for (const auto& e : *r) {
    EXPECT_EQ(e.dump().substr(0, 8), "{\"name\":");  // keys in declared order
    by_name[e["name"]] = e;
  }
  // The entries are a.rep and B.REP, plus, on Linux, the bad name decoded lossily. notes.txt, the
  // folder and the symbolic link are left out.
  ASSERT_EQ(by_name.size(), qel::test::kWindows ? 2u : 3u) << r->dump();
  EXPECT_EQ(by_name["a.rep"]["size"], 10);
  // The time is in milliseconds: 123999000 ns are cut to 123, not rounded up to 124.
  EXPECT_EQ(by_name["a.rep"]["mtime"], 1'700'000'000'123ULL);
  // A time before 1970 is answered as 0.
  EXPECT_EQ(by_name["B.REP"]["mtime"], 0);
  if (!qel::test::kWindows) {
    // The invalid byte is replaced, and the entry is still listed rather than dropped.
    EXPECT_TRUE(by_name.contains("bad\xEF\xBF\xBD.rep"));
  }
}

TEST(ReadHeads, OneReadOfAtMost64KiBPerName) {
  ReplayEnv env;
  fs::path dir = env.replay_folder();
  std::string big(70'000, '\0');
  // Bytes vary with position, so a head taken from the wrong offset or with the wrong length would
  // not match.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  qel::test::write_file(dir / "big.rep", big);
  qel::test::write_file(dir / "small.rep", std::string(100, 'q'));
  qel::test::write_file(dir / "empty.rep", "");
  fs::create_directories(dir / "folder.rep");
#ifndef _WIN32  // no named pipes in the file system on Windows
  ASSERT_EQ(::mkfifo((dir / "pipe.rep").c_str(), 0600), 0);  // must not stall the call
#endif

  auto r = read_heads({"small.rep", "big.rep", "missing.rep", "folder.rep", "empty.rep", "pipe.rep",
                       std::string("small.rep\0x.rep", 15)});
  ASSERT_TRUE(r) << r.error();
  // There is one answer per name, in request order. big is cut at 65536 bytes. Every name that
  // cannot be read as a regular file answers an empty string, the NUL-cut name and the pipe
  // included.
  EXPECT_EQ(*r, ordered_json({b64(std::string(100, 'q')), b64(big.substr(0, 65'536)), "", "", "", "", ""}));

  EXPECT_EQ(read_heads({})->dump(), "[]");
  // One invalid name refuses the whole batch. The sentence names the first invalid one, bad/b.rep,
  // although x is invalid too.
  EXPECT_EQ(read_heads({"small.rep", "bad/b.rep", "x"}).error(), "이름이 올바르지 않습니다: bad/b.rep");
}

TEST(ReadHeads, NoReplayFolder) {
  ReplayEnv env;
  EXPECT_EQ(read_heads({"a.rep"}).error(), "리플레이 폴더를 못 찾았습니다. 「폴더 직접 고르기」로 골라 주세요.");
}

}  // namespace
}  // namespace qel::replays
