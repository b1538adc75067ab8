// Storing replays in the replay folder through its index: same content, names, create-new.
#include <gtest/gtest.h>

#include "support/os_errors.h"

#include <chrono>

#include "replays/folder_index.h"
#include "replay_env.h"

namespace qel::replays {
namespace {

using namespace test;
using Kind = AddOutcome::Kind;

// The index is built only after these three entries exist. So the old replay, the differently
// cased Taken.REP and the folder named like a replay are all known to it before any add.
TEST(AddReplay, Outcomes) {
  TempDir dir;
  put(dir / "old.rep", replay_bytes(300, 1));
  put(dir / "Taken.REP", replay_bytes(400, 2));
  fs::create_directories(dir / "folder.rep");
  auto index = index_replay_dir(dir.path());
  ASSERT_TRUE(index) << index.error();

  // Not replays.
  EXPECT_EQ(add_replay(*index, "x.rep", replay_bytes(17)).kind, Kind::Bad);
  auto lower = replay_bytes(200, 3);
  // Changing byte 12 of an otherwise valid replay is enough for Bad, so that byte is part of what
  // add_replay checks. The 17-byte case above shows that a length floor applies as well.
  lower[12] = 'r';
  EXPECT_EQ(add_replay(*index, "x.rep", lower).kind, Kind::Bad);

  // The same bytes under any name.
  EXPECT_EQ(add_replay(*index, "whatever.rep", replay_bytes(300, 1)).kind, Kind::Same);

  // Stored under the asked name, then known to the index.
  auto added = add_replay(*index, "new.rep", replay_bytes(300, 6));
  // new.rep was free, so it is stored as asked and renamed stays false.
  EXPECT_EQ(added.kind, Kind::Added);
  EXPECT_EQ(added.name, "new.rep");
  EXPECT_FALSE(added.renamed);
  EXPECT_EQ(qel::test::read_file(dir / "new.rep"), as_text(replay_bytes(300, 6)));
  // The add above updated the index in memory. The same content under another name is found as
  // Same, and nothing is written.
  EXPECT_EQ(add_replay(*index, "again.rep", replay_bytes(300, 6)).kind, Kind::Same);
  EXPECT_FALSE(fs::exists(dir / "again.rep"));

  // A name taken in any letter case by other content, or by a folder: the next free name,
  // with the planner's suffix rule.
  const std::vector<std::pair<std::string, std::string>> taken = {
      {"taken.rep", "taken_2.rep"}, {"FOLDER.rep", "FOLDER_2.rep"}, {"NEW.REP", "NEW_2.rep"}, {"new.rep", "new_3.rep"}};
  // Each entry gets distinct bytes from an increasing salt, so none is Same. Traced: NEW.REP
  // clashes with new.rep and becomes NEW_2.rep, with the extension in lower case. Then new.rep
  // clashes with new.rep and, ignoring case, with NEW_2.rep, so it goes to new_3.rep.
  std::uint32_t salt = 10;
  for (const auto& [asked, stored] : taken) {
    auto r = add_replay(*index, asked, replay_bytes(500, salt++));
    EXPECT_EQ(r.kind, Kind::Added) << asked;
    EXPECT_EQ(r.name, stored) << asked;
    EXPECT_TRUE(r.renamed) << asked;
    // salt was already incremented in the call, so salt - 1 rebuilds the bytes just stored.
    EXPECT_EQ(qel::test::read_file(dir / stored), as_text(replay_bytes(500, salt - 1))) << asked;
  }
  // A clash with Taken.REP never rewrites that existing file.
  EXPECT_EQ(qel::test::read_file(dir / "Taken.REP"), as_text(replay_bytes(400, 2)));
}

TEST(AddReplay, ChosenNames) {
  struct Case {
    const char* why;
    std::string asked;
    std::vector<std::uint8_t> bytes;
    std::string stored;  // "import" for the name from the digest
  };
  // With the same time values, a 16-digit match number is appended to the name, while a 15-digit
  // one sends the add to the import name. The third and seventh time values never appear in the
  // game's name. Year 2019 counts as implausible, while 2025 is accepted.
  const std::vector<Case> cases = {
      {"Hangul asked: the game's own name", "닉네임.rep", replay_bytes(200, 1, {2026, 9, 2, 22, 13, 4, 59, 7}),
       "VozAdoviz_2026_09_22_13_04_0007.rep"},
      {"numbered day with its match number", "닉.rep",
       replay_bytes(200, 2, {2026, 9, 3, 23, 1, 2, 3, 4}, 1'234'567'890'123'456ULL),
       "VozAdoviz_2026_09_23_01_02_0004_1234567890123456.rep"},
      {"numbered day, match number too small", "닉.rep",
       replay_bytes(200, 3, {2026, 9, 3, 23, 1, 2, 3, 4}, 999'999'999'999'999ULL), "import"},
      {"implausible time", "닉.rep", replay_bytes(200, 4, {2019, 1, 0, 1, 0, 0, 0, 0}), "import"},
      {"header too short for a time", "닉.rep", replay_bytes(143, 5), "import"},
      {"not a replay name", "x.txt", replay_bytes(200, 6, {2025, 1, 0, 1, 0, 0, 0, 0}), "VozAdoviz_2025_01_01_00_00_0000.rep"},
      {"path in the name", "sub/x.rep", replay_bytes(200, 7, {2019, 1, 0, 1, 0, 0, 0, 0}), "import"},
      {"NUL: ASCII but never a file name", std::string("x.rep\0.rep", 10), replay_bytes(200, 8), ""},
      // Names Windows refuses are treated as names the game cannot play.
      {"device name", "NUL.rep", replay_bytes(200, 9, {2025, 1, 0, 1, 0, 0, 0, 0}), "VozAdoviz_2025_01_01_00_00_0000.rep"},
      {"device name in lower case", "con.rep", replay_bytes(200, 10, {2019, 1, 0, 1, 0, 0, 0, 0}), "import"},
      {"device name with a port", "COM1.x.rep", replay_bytes(200, 11, {2025, 1, 0, 1, 0, 0, 0, 0}),
       "VozAdoviz_2025_01_01_00_00_0000.rep"},
      {"longer than a file name may be", std::string(252, 'a') + ".rep", replay_bytes(200, 12, {2025, 1, 0, 1, 0, 0, 0, 0}),
       "VozAdoviz_2025_01_01_00_00_0000.rep"},
  };
  {
    // This is the contrast to the 256-byte name in the cases, which is replaced by the game's
    // name.
    TempDir dir;
    auto index = index_replay_dir(dir.path());
    const std::string longest = std::string(251, 'b') + ".rep";  // 255 bytes: kept
    EXPECT_EQ(add_replay(*index, longest, replay_bytes()).name, longest);
  }
  for (const auto& c : cases) {
    TempDir dir;
    auto index = index_replay_dir(dir.path());
    auto r = add_replay(*index, c.asked, c.bytes);
    // "import" expands to VozAdoviz_import_ plus the first 12 hex digits of the content's SHA-256.
    // An empty stored name means the add must be refused.
    std::string expected = c.stored == "import" ? "VozAdoviz_import_" + sha256_hex(c.bytes).substr(0, 12) + ".rep" : c.stored;
    if (expected.empty()) {
      EXPECT_EQ(r.kind, Kind::Bad) << c.why;
      // A refused add must leave neither the replay nor any temporary in the folder.
      EXPECT_TRUE(fs::is_empty(dir.path())) << c.why;
      continue;
    }
    ASSERT_EQ(r.kind, Kind::Added) << c.why;
    EXPECT_EQ(r.name, expected) << c.why;
    EXPECT_TRUE(r.renamed) << c.why;
    EXPECT_TRUE(fs::exists(dir / expected)) << c.why;
  }
}

TEST(AddReplay, NeverOverwritesAFileThatAppeared) {
  TempDir dir;
  auto index = index_replay_dir(dir.path());
  // The file is written after indexing, so the index does not know this name is taken.
  qel::test::write_file(dir / "late.rep", "someone else's");
  // The clash is found only when the file is created. The outcome is then Bad, not an add under
  // the next free name.
  EXPECT_EQ(add_replay(*index, "late.rep", replay_bytes()).kind, Kind::Bad);
  EXPECT_EQ(qel::test::read_file(dir / "late.rep"), "someone else's");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // no temporary left
}

// Thousands of replays of one size: every existing file is read once, and each add is one
// look-up, not a comparison with every file of that size.
TEST(AddReplay, ManyOfOneSizeStayLinear) {
  // All replays share one size, so size alone cannot tell them apart; that is the case the
  // comparison bound below checks.
  constexpr std::uint32_t kExisting = 1000, kAdded = 3000;
  TempDir dir;
  for (std::uint32_t i = 0; i < kExisting; ++i) put(dir / ("old" + std::to_string(i) + ".rep"), replay_bytes(200, i));
  auto index = index_replay_dir(dir.path());
  std::uint32_t added = 0, same = 0;
  // For i divisible by 3, salt i/3 runs 0..999, exactly the existing files' salts. Every other
  // salt is at least 1001, so it is unique and unseen: 1000 Same and 2000 Added.
  for (std::uint32_t i = 0; i < kAdded; ++i) {
    // Every third one is already in the folder.
    const std::uint32_t salt = i % 3 == 0 ? i / 3 : kExisting + i;
    auto r = add_replay(*index, "new" + std::to_string(i) + ".rep", replay_bytes(200, salt));
    added += r.kind == Kind::Added;
    same += r.kind == Kind::Same;
  }
  EXPECT_EQ(added, kAdded * 2 / 3);
  EXPECT_EQ(same, kAdded / 3);
  // Existing files are read once, during indexing. Adds that turn out Same do not read them again.
  EXPECT_EQ(index->files_read, kExisting);
  // There is at most one comparison per existing file and per add, 4000 here.
  EXPECT_LE(index->comparisons, kExisting + kAdded);
}

TEST(IndexReplayDir, TemporariesAreNotReplaysAndOldOnesGo) {
  TempDir dir;
  // fresh and old share one name shape. The other two names differ from it and serve as files the
  // indexing must leave alone.
  const std::string fresh = ".qel-helper-0123456789abcdef.part", old = ".qel-helper-fedcba9876543210.part";
  const auto bytes = replay_bytes(200, 1);
  for (const std::string& name : {fresh, old, std::string(".qel-helper-notours.part"), std::string("x.part")})
    put(dir / name, bytes);
  const auto two_hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
  // Three files are aged two hours, and fresh keeps its current time.
  for (const std::string& name : {old, std::string(".qel-helper-notours.part"), std::string("x.part")})
    fs::last_write_time(dir / name, two_hours_ago);

  auto index = index_replay_dir(dir.path());
  EXPECT_FALSE(index->names.contains(fresh));
  // Indexing deletes the aged temporary that has the shape of fresh. The two other aged files
  // survive.
  EXPECT_FALSE(fs::exists(dir / old));
  for (const char* kept : {".qel-helper-notours.part", "x.part"}) EXPECT_TRUE(fs::exists(dir / kept)) << kept;
  EXPECT_TRUE(fs::exists(dir / fresh));  // perhaps another command's, still being written
  // a.rep has the very bytes of the temporaries, yet it is Added, so a temporary's content never
  // makes an add Same.
  EXPECT_EQ(add_replay(*index, "a.rep", bytes).kind, Kind::Added);
}

TEST(Sha256, KnownDigests) {
  // These check the digest of the empty input and of "abc".
  EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(platform_bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(IndexReplayDir, ListingFailureIsTheSystemSentence) {
  TempDir dir;
  // The folder does not exist, so listing fails. The expected OS code is 3 under Windows and 2
  // elsewhere, with the same wording.
  auto r = index_replay_dir(dir / "missing");
  ASSERT_FALSE(r);
  EXPECT_TRUE(qel::test::is_error_sentence(r.error(), qel::test::kWindows ? 3 : 2, "No such file or directory (os error 2)"))
      << r.error();
}

}  // namespace
}  // namespace qel::replays
