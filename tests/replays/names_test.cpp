// Replay names and bytes, reading a replay whole, text helpers, the elevation literal, orders.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "replays/commands.h"
#include "replays/entries.h"
#include "replays/folder_index.h"
#include "replays/names.h"
#include "replays/powershell.h"
#include "replays/text.h"
#include "platform/paths.h"
#include "replay_env.h"
#include "support/os_errors.h"

namespace qel::replays {
namespace {

using namespace test;

TEST(ReplayNames, CheckReplayName) {
  // A single-component name ending in .rep in any case is accepted, wildcards and a bare .rep
  // included. Path separators, a drive prefix, any other final extension and a trailing space are
  // refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"MATCH.REP", true},  {"a.Rep", true},     {".rep", true},     {"x*.rep", true},
      {"한글 닉.rep", true}, {"", false},         {"..\\x.rep", false}, {"sub/x.rep", false},
      {"D:x.rep", false},   {"rep", false},      {"x.re", false},    {".", false},
      {"..", false},        {"x.rep.txt", false}, {"x.rep ", false},
  };
  for (const auto& [name, ok] : cases) {
    auto r = check_replay_name(name);
    EXPECT_EQ(r.has_value(), ok) << name;
    if (!ok) {
      EXPECT_EQ(r.error(), "이름이 올바르지 않습니다: " + name);
    }
  }
  // .rep passes the extension test and the name check, but is_rep_file_name refuses it as a file
  // name.
  EXPECT_TRUE(has_rep_extension(".rep"));
  EXPECT_FALSE(is_rep_file_name(".rep"));
  EXPECT_TRUE(is_rep_file_name("a.REP"));
}

TEST(ReplayNames, ReservedDeviceNames) {
  // The part before the first dot counts, with trailing spaces ignored but leading ones not. COM0,
  // com9, LPT1, COM¹ and lpt³ count; COM10, LPT⁴ and COM¹¹ do not. A name without any extension,
  // like prn, counts too.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"CON.rep", true},       {"con.anything.rep", true}, {"Nul.rep", true},    {"aux  .rep", true},
      {"prn", true},           {"COM0.rep", true},         {"com9.REP", true},   {"LPT1.x.rep", true},
      {"COM¹.rep", true}, {"lpt³.rep", true},    {"CONSOLE.rep", false}, {"xcon.rep", false},
      {" con.rep", false},     {"COM.rep", false},         {"COM10.rep", false}, {"LPT⁴.rep", false},
      {"COM¹¹.rep", false}, {".rep", false},     {"nu.rep", false},    {"VozAdoviz_con.rep", false},
  };
  for (const auto& [name, reserved] : cases) EXPECT_EQ(is_reserved_device_name(name), reserved) << name;
}

// Refused wherever a file would be created under a name from outside; existing files with such
// names are still read, listed and renamed away.
TEST(ReplayNames, ReservedNamesAreNeverCreated) {
  // Such a file can only be made (and read back) where the names are no devices.
  if (qel::test::kWindows) GTEST_SKIP() << "a file named like a device cannot be made on Windows";
  ReplayEnv env;
  const fs::path dir = env.replay_folder();
  // nul.rep can exist here only because this platform treats the name as an ordinary file. It is
  // still indexed, which is why the add of its bytes below is Same.
  put(dir / "nul.rep", replay_bytes(200, 1));
  put(dir / "a.rep", replay_bytes(200, 2));
  auto index = index_replay_dir(dir);
  // asked for as a device name: stored under the game's own name
  EXPECT_EQ(add_replay(*index, "CON.rep", replay_bytes(300, 3)).name, "VozAdoviz_2025_03_04_05_06_0008.rep");
  EXPECT_EQ(add_replay(*index, "nul.rep", replay_bytes(200, 1)).kind, AddOutcome::Kind::Same);  // same content
  // A rename onto a device name fails and reports no pair.
  EXPECT_EQ(rename_batch({{"a.rep", "Com1.rep"}})->dump(), R"({"done":0,"skipped":0,"failed":1,"denied":false,"pairs":[]})");
  // Only aux.rep fails. The device-named source nul.rep is still linked under a new name.
  EXPECT_EQ((*link_batch({{"a.rep", "aux.rep"}, {"nul.rep", "널.rep"}}))["failed"], 1);
  EXPECT_FALSE(fs::exists(env.profile / qel::platform::path_from_utf8("Documents/QEL 리플레이/aux.rep")));
  // nul.rep, a.rep and the VozAdoviz file are all listed.
  EXPECT_EQ((*list_names()).size(), 3u);
  // Renaming away from a device name succeeds.
  EXPECT_EQ((*rename_batch({{"nul.rep", "b.rep"}}))["done"], 1);
  EXPECT_FALSE(fs::exists(dir / "CON.rep"));
  EXPECT_FALSE(fs::exists(dir / "Com1.rep"));
}

TEST(ReplayNames, ReplayAcceptance) {
  // 18 bytes are accepted and 17 refused. Byte 12 matters here just as in AddReplay.
  auto b = replay_bytes(18);
  EXPECT_TRUE(is_replay_bytes(b));
  EXPECT_FALSE(is_replay_bytes(std::span(b).first(17)));
  b[12] = 'r';
  EXPECT_FALSE(is_replay_bytes(b));
}

TEST(ReadReplayFile, AnswersBytesOrItsSentences) {
  TempDir dir;
  put(dir / "ok.rep", replay_bytes(100));
  qel::test::write_file(dir / "empty.rep", "");
  fs::create_directories(dir / "folder.rep");
  qel::test::write_file(dir / "notes.txt", "x");
#ifndef _WIN32  // no named pipes in the file system on Windows
  ::mkfifo((dir / "pipe.rep").c_str(), 0600);
#endif

  auto ok = read_replay_file(dir / "ok.rep");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, replay_bytes(100));

  // The name is checked before the file is opened. The name with an invalid byte does not exist,
  // yet it answers the not-a-replay sentence rather than the missing-file one.
  const std::vector<std::pair<fs::path, std::string>> errors = {
      {dir / "notes.txt", "리플레이(.rep) 파일만 열 수 있습니다."},
      {dir / ".rep", "리플레이(.rep) 파일만 열 수 있습니다."},
      {dir / "folder.rep", "리플레이(.rep) 파일만 열 수 있습니다."},
      {dir / "missing.rep", "그 파일을 찾지 못했습니다."},
      {dir / "empty.rep", "빈 파일입니다."},
#ifndef _WIN32  // names that are not text, and named pipes, exist on Linux only
      {dir / "bad\xFFname.rep", "리플레이(.rep) 파일만 열 수 있습니다."},
      {dir / "pipe.rep", "리플레이(.rep) 파일만 열 수 있습니다."},
#endif
  };
  for (const auto& [path, sentence] : errors) {
    auto r = read_replay_file(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), sentence) << path;
  }
}

TEST(ReadReplayFile, SizeLimitIsInclusive) {
  TempDir dir;
  {
    // Seeking to the last position and writing one byte makes a file of exactly MAX_REPLAY_BYTES
    // without writing the rest.
    std::ofstream f(dir / "max.rep", std::ios::binary);
    f.seekp(static_cast<std::streamoff>(MAX_REPLAY_BYTES - 1));
    f.put('\0');
  }
  auto max = read_replay_file(dir / "max.rep");
  ASSERT_TRUE(max);
  EXPECT_EQ(max->size(), MAX_REPLAY_BYTES);
  // One byte more than the limit is refused.
  fs::resize_file(dir / "max.rep", MAX_REPLAY_BYTES + 1);
  EXPECT_EQ(read_replay_file(dir / "max.rep").error(), "파일이 너무 큽니다.");
}

TEST(Text, LossyUtf8LowerCaseCp437) {
  // A truncated sequence at the end becomes one replacement. The encoded surrogate instead has
  // each of its three bytes replaced on its own.
  EXPECT_EQ(utf8_lossy("a\xFF" "b\xE2\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate is not text
  EXPECT_EQ(unicode_lower("QEL_Replays_ÄÖ.ZIP"), "qel_replays_äö.zip");
  if (!qel::test::kWindows) {
    EXPECT_EQ(unicode_lower("\xE2\x84\xAA"), "k");  // KELVIN SIGN (not in Wine's tables)
  }
  // Each byte above 0x7F maps through the code page, and 0xFF gives a two-byte UTF-8 sequence.
  // ASCII passes unchanged.
  EXPECT_EQ(cp437_to_utf8("\x80\x81\xE1\xFF" "a"), "Çüß\xC2\xA0" "a");
}

TEST(Elevation, PowershellQuoteDoublesEverySingleQuote) {
  EXPECT_EQ(powershell_quote(""), "''");
  // An apostrophe is doubled inside the single-quoted literal. Each of the four three-byte quote
  // marks in the next case is doubled the same way.
  EXPECT_EQ(powershell_quote("it's"), "'it''s'");
  EXPECT_EQ(powershell_quote("a\xE2\x80\x98" "b\xE2\x80\x99" "c\xE2\x80\x9A" "d\xE2\x80\x9B"),
            "'a\xE2\x80\x98\xE2\x80\x98" "b\xE2\x80\x99\xE2\x80\x99" "c\xE2\x80\x9A\xE2\x80\x9A" "d\xE2\x80\x9B\xE2\x80\x9B'");
  // The folder argument is wrapped in double quotes inside its single-quoted element. With no
  // fourth argument nothing more is added, and the script exits with the started process's exit
  // code.
  EXPECT_EQ(elevation_script("C:\\q.exe", "D:\\R", "S-1-5", std::nullopt),
            "$p = Start-Process -FilePath 'C:\\q.exe' -ArgumentList @('--grant','\"D:\\R\"','S-1-5') -Verb RunAs "
            "-Wait -PassThru -ErrorAction Stop; exit $p.ExitCode");
  // The result is base64 of the UTF-16LE bytes: 61 00 for a and 5C D5 for 한.
  EXPECT_EQ(encode_powershell_command("a한"), "YQBc1Q==");
}

TEST(Orders, StableNewestFirstAndKeyOrder) {
  std::vector<ReplayEntry> reps = {{"b.rep", 1, 5}, {"ab.rep", 1, 5}, {"a.rep", 1, 5}, {"z.rep", 1, 9}, {"a.rep.x", 1, 5}};
  // The larger third value comes first. Ties go in byte order of the name, so a.rep precedes
  // a.rep.x, then ab.rep, then b.rep.
  replay_newest_first(reps);
  std::vector<std::string> names;
  for (const auto& r : reps) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"z.rep", "a.rep", "a.rep.x", "ab.rep", "b.rep"}));

  std::vector<FoundZip> zips = {{"1", "", 0, 3}, {"2", "", 0, 7}, {"3", "", 0, 3}, {"4", "", 0, 7}};
  // Newest first, keeping input order among equal times: 2 and 4 (time 7) come before 1 and 3
  // (time 3).
  zip_newest_first(zips);
  std::string order;
  for (const auto& z : zips) order += z.path;
  EXPECT_EQ(order, "2413");

  std::vector<std::pair<std::string, int>> backup = {{"win:b", 1}, {"cfg:x", 2}, {"win:a", 3}, {"cfg:x", 4}, {"é", 5}, {"z", 6}};
  // Keys go in byte order, stable for the two cfg:x entries (2 then 4). é sorts after z because
  // its UTF-8 lead byte is above ASCII.
  backup_key_order(backup);
  std::vector<int> values;
  for (const auto& [k, v] : backup) values.push_back(v);
  EXPECT_EQ(values, (std::vector<int>{2, 4, 3, 1, 6, 5}));
}

// The game's own names, from the table the page tests read too.
TEST(OriginalName, MatchesTheSharedTable) {
  json table = json::parse(qel::test::read_file(fs::path(QEL_SOURCE_DIR) / "tests/fixtures/original-names.json"));
  ASSERT_GT(table["cases"].size(), 0u);
  for (const auto& c : table["cases"]) {
    // Heads default to 144 bytes. A shorter length in the table tests heads that cannot hold every
    // field.
    std::vector<std::uint8_t> head(c.value("length", 144), 0);
    const auto& time = c["time"];
    // Each time value is written as a little-endian 16-bit word from offset 108. The 109 + 2i
    // bound skips any word whose high byte would not fit.
    for (std::size_t i = 0; i < time.size() && 109 + 2 * i < head.size(); ++i) {
      auto v = time[i].get<std::uint32_t>();
      head[108 + 2 * i] = static_cast<std::uint8_t>(v & 0xFF);
      head[109 + 2 * i] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
    std::uint64_t match = std::stoull(c["match"].get<std::string>());
    // The match number is written little-endian as 8 bytes from offset 136, as far as the head
    // reaches.
    for (std::size_t i = 0; i < 8 && 136 + i < head.size(); ++i) head[136 + i] = static_cast<std::uint8_t>(match >> (8 * i));
    auto name = original_replay_name(head);
    // A null name in the table means no game name can be made from that head.
    if (c["name"].is_null()) {
      EXPECT_FALSE(name) << c.dump();
    } else {
      EXPECT_EQ(name.value_or("<none>"), c["name"].get<std::string>()) << c.dump();
    }
  }
}

}  // namespace
}  // namespace qel::replays
