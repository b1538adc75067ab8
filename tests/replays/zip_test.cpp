// Importing replays from ZIP archives made by the small writer, and finding the archives.
#include <gtest/gtest.h>

#include "replays/commands.h"
#include "replays/folder_index.h"
#include "replays/zip_reader.h"
#include "platform/paths.h"
#include "replay_env.h"
#include "support/os_errors.h"
#include "zip_writer.h"

// The archive tables name only the fields that differ from a plain entry.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qel::replays {
namespace {

using namespace test;

std::string rep(std::uint32_t salt, std::size_t size = 300) { return as_text(replay_bytes(size, salt)); }

// With no flag, raw name bytes are read as code page 437; with flag 0x0800 they are read as UTF-8,
// and an invalid byte becomes U+FFFD (EF BF BD in the expected list). A Unicode path extra field
// replaces the raw name only when its stored CRC matches that name. The last item's field carries
// the CRC of "other", so it is ignored and the raw byte is read as code page 437.
TEST(ZipReader, NamesByFlagUnicodeFieldOrCodePage437) {
  TempDir dir;
  std::vector<ZipItem> items = {
      {.name = "\x80\x81.rep", .data = "x"},
      {.name = "\xED\x95\x9C.rep", .data = "x", .flags = 0x0800},
      {.name = "bad\xFF.rep", .data = "x", .flags = 0x0800},
      {.name = "e.rep", .data = "x", .extra = unicode_path_extra("e.rep", "\xC3\xA9.rep")},
      {.name = "\x82.rep", .data = "x", .extra = unicode_path_extra("other", "stale.rep")},
  };
  qel::test::write_file(dir / "n.zip", make_zip(items));
  auto zip = ZipArchive::open(dir / "n.zip");
  ASSERT_TRUE(zip);
  std::vector<std::string> names;
  for (const auto& e : zip->entries()) names.push_back(e.name);
  // The last two names coincide: the fourth comes from its extra field, and the fifth from code
  // page 437 after its stale field is passed over.
  EXPECT_EQ(names, (std::vector<std::string>{"Çü.rep", "한.rep", "bad\xEF\xBF\xBD.rep", "é.rep", "é.rep"}));
}

// Each file entry lands in exactly one of added, same or bad; "renamed" counts the added entries
// stored under a name other than the last part of their path. Folder entries ("replays/",
// "match.rep/") count nowhere, so 12 added + 2 same + 10 bad covers the 24 file entries.
TEST(ImportZip, EveryEntryCountedAlone) {
  ReplayEnv env;
  fs::path dir = env.replay_folder();
  // Already present before the import, with salt 99, so "again/there.rep" below, which has the
  // same bytes, counts as "same" despite its folder.
  put(dir / "there.rep", replay_bytes(300, 99));
  // A folder holding the name "clash.rep" forces that entry onto a suffixed name.
  fs::create_directories(dir / "clash.rep");
  std::string over_declared = rep(8, 400);
  // Bad, each for its own reason: a non-.rep name, a declared size past the limit, the encrypted
  // flag, an unknown method 12, a wrong CRC, a broken local signature, content longer than
  // declared (deflated or stored), content shorter than declared, and bytes too short to be a
  // replay.
  std::vector<ZipItem> items = {
      {.name = "a.rep", .data = rep(1)},
      {.name = "copy-of-a.rep", .data = rep(1), .method = 0},
      {.name = "replays/", .data = ""},
      {.name = "replays/x.rep", .data = rep(2)},
      {.name = "replays\\y.rep", .data = rep(3), .method = 0},
      {.name = "notes.txt", .data = "hello"},
      {.name = "huge.rep", .data = rep(4), .method = 0, .declared_size = 70'000'000},
      {.name = "secret.rep", .data = rep(5), .flags = 0x0001},
      {.name = "bzip.rep", .data = "BZh91AY&SY", .method = 12},
      {.name = "flipped.rep", .data = rep(6), .crc = crc_of(rep(6)) ^ 1},
      {.name = "signature.rep", .data = rep(7), .bad_local_signature = true},
      {.name = "more.rep", .data = over_declared, .crc = crc_of(over_declared.substr(0, 300)), .declared_size = 300},
      {.name = "more-stored.rep", .data = over_declared, .method = 0, .crc = crc_of(over_declared.substr(0, 300)),
       .declared_size = 300},
      {.name = "short.rep", .data = rep(9), .declared_size = 400},
      {.name = "\x80.rep", .data = rep(10)},
      {.name = "\xED\x95\x9C.rep", .data = as_text(replay_bytes(300, 11, {2026, 1, 0, 2, 3, 4, 5, 6})), .flags = 0x0800},
      {.name = "THERE.rep", .data = rep(12)},
      {.name = "again/there.rep", .data = rep(99)},
      {.name = "a.rep", .data = rep(13)},
      {.name = "short-bytes.rep", .data = "tiny"},
      {.name = "2026-10-01/match.rep", .data = rep(14)},
      {.name = "2026-10-02/match.rep", .data = rep(15)},
      {.name = "sub/NUL.rep", .data = rep(16)},
      {.name = "con.rep", .data = as_text(replay_bytes(300, 17, {2026, 1, 0, 2, 3, 4, 5, 7}))},
      {.name = "match.rep/", .data = ""},
      {.name = "clash.rep", .data = rep(18)},
  };
  qel::test::write_file(env.root / "in.zip", make_zip(items));
  auto r = import_zip((env.root / "in.zip").string());
  ASSERT_TRUE(r) << r.error();
  // The four entries with non-ASCII or device-reserved names are stored under names built from
  // header fields. For the time {2026, 1, 0, 2, 3, 4, 5, 6} the name holds the first, second, then
  // fourth to seventh values, with the eighth as four digits; the third value is left out. Clashes
  // get "_2": "THERE.rep" against "there.rep", a second "a.rep", a second "match.rep", and the
  // folder "clash.rep".
  EXPECT_EQ(r->dump(), ordered_json({{"added", 12},
                                     {"same", 2},
                                     {"renamed", 8},
                                     {"bad", 10},
                                     {"denied", false},
                                     {"names",
                                      {"a.rep", "x.rep", "y.rep", "VozAdoviz_2025_03_04_05_06_0008.rep",
                                       "VozAdoviz_2026_01_02_03_04_0006.rep", "THERE_2.rep", "a_2.rep", "match.rep",
                                       "match_2.rep", "VozAdoviz_2025_03_04_05_06_0008_2.rep",
                                       "VozAdoviz_2026_01_02_03_04_0007.rep", "clash_2.rep"}}})
                           .dump());
  // Entries are taken in archive order: the second dated folder's file is the one suffixed.
  EXPECT_EQ(qel::test::read_file(dir / "match_2.rep"), rep(15));
  // The first "a.rep" keeps the plain name; the later one, with other bytes, became "a_2.rep".
  EXPECT_EQ(qel::test::read_file(dir / "a.rep"), rep(1));
  // A backslash in an entry name is a folder separator, so only "y.rep" remains.
  EXPECT_EQ(qel::test::read_file(dir / "y.rep"), rep(3));
  // Rejected entries leave no file behind, not even a partial one.
  EXPECT_FALSE(fs::exists(dir / "more.rep"));
  EXPECT_FALSE(fs::exists(dir / "more-stored.rep"));
  EXPECT_FALSE(fs::exists(dir / "flipped.rep"));
}

TEST(ImportZip, WholeCallFailures) {
  ReplayEnv env;
  // No replay folder picked yet: the call fails before the archive is opened.
  EXPECT_EQ(import_zip("/x.zip").error(), "리플레이 폴더를 못 찾았습니다. 「폴더 직접 고르기」로 골라 주세요.");
  env.replay_folder();
  auto missing = import_zip((env.root / "missing.zip").string());
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().starts_with("ZIP 을 열지 못했습니다: ")) << missing.error();
  // The text after the fixed prefix is the system's sentence for a missing file.
  EXPECT_TRUE(qel::test::is_error_sentence(missing.error().substr(std::string("ZIP 을 열지 못했습니다: ").size()),
                                           qel::test::kErrNotFound, "No such file or directory (os error 2)"))
      << missing.error();
  // Starts like an archive but has no end record, so it is refused as a whole.
  qel::test::write_file(env.root / "not.zip", "PK but not really an archive");
  EXPECT_EQ(import_zip((env.root / "not.zip").string()).error(), "ZIP 파일이 아닙니다.");
  // A central directory that ends before its declared entries.
  std::string zip = make_zip({{.name = "a.rep", .data = rep(1)}, {.name = "b.rep", .data = rep(2)}});
  std::string cut = zip;
  // The end record is the last 22 bytes; offsets 8 and 10 hold the entry counts on this disk and
  // in total. Raising both from 2 to 3 makes the directory end before its third entry, and the
  // whole archive is refused rather than its two good entries imported.
  cut[zip.size() - 22 + 8] = 3;  // three entries on this disk
  cut[zip.size() - 22 + 10] = 3;
  qel::test::write_file(env.root / "cut.zip", cut);
  EXPECT_EQ(import_zip((env.root / "cut.zip").string()).error(), "ZIP 파일이 아닙니다.");
}

// An archive of nothing but its end record is an archive: every count is zero.
TEST(ImportZip, EmptyArchiveAnswersZeros) {
  ReplayEnv env;
  env.replay_folder();
  const std::string empty = make_zip({});
  // With no items, make_zip writes only the 22-byte end record.
  ASSERT_EQ(empty.size(), 22u);
  qel::test::write_file(env.root / "empty.zip", empty);
  auto r = import_zip((env.root / "empty.zip").string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), R"({"added":0,"same":0,"renamed":0,"bad":0,"denied":false,"names":[]})");
}

TEST(FindZips, DownloadFoldersNewestFirst) {
  ReplayEnv env;
  // With no download folder yet, the answer is an empty list, not an error.
  EXPECT_EQ(find_zips()->dump(), "[]");
  // Both the English and the Korean download folder under USERPROFILE are searched.
  fs::path down = env.profile / "Downloads", kor = env.profile / qel::platform::path_from_utf8("다운로드");
  fs::create_directories(down);
  fs::create_directories(kor);
  auto at = [](const fs::path& p, long s) { qel::test::set_mtime(p, s, 0); };
  qel::test::write_file(kor / "qel_replays_k.zip", "kk");
  qel::test::write_file(down / "QEL_Replays_2026.ZIP", "d");
  // Not listed: a ".zip.part" name, and "replays.zip", which lacks the prefix. The prefix and
  // extension match regardless of letter case.
  qel::test::write_file(down / "qel_replays_x.zip.part", "");
  qel::test::write_file(down / "replays.zip", "");
  // A folder with an archive's name is still listed, as the expected order shows.
  fs::create_directories(down / "qel_replays_folder.zip");
  qel::test::write_file(down / "qel_replays_new.zip", "");
  at(kor / "qel_replays_k.zip", 1'000);
  at(down / "QEL_Replays_2026.ZIP", 1'000);
  at(down / "qel_replays_folder.zip", 500);
  // Newest first by modification time; the file left at the current time does not appear in the
  // expected list.
  at(down / "qel_replays_new.zip", 2'000);

  auto r = find_zips();
  ASSERT_TRUE(r);
  std::vector<std::string> names;
  for (const auto& z : *r) names.push_back(z["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"qel_replays_new.zip", "QEL_Replays_2026.ZIP", "qel_replays_k.zip",
                                             "qel_replays_folder.zip"}));
  // Size is in bytes ("kk" is 2), and the mtime of 1000 seconds is reported as 1'000'000, in
  // milliseconds.
  EXPECT_EQ((*r)[2].dump(), ordered_json({{"path", (kor / "qel_replays_k.zip").string()},
                                          {"name", "qel_replays_k.zip"},
                                          {"size", 2},
                                          {"mtime", 1'000'000}})
                                .dump());

  // A profile path with an invalid UTF-8 byte yields an empty list rather than an error.
  EnvGuard bad("USERPROFILE", env.profile.string() + "\xFF");
  EXPECT_EQ(find_zips()->dump(), "[]");
}

}  // namespace
}  // namespace qel::replays
