// The data folder, the nickname folder and the JSON files kept in the data folder.
#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "common/data_folder.h"
#include "support/os_errors.h"
#include "support/test_support.h"
#include "support/unprivileged.h"

namespace qel {
namespace {
namespace fs = std::filesystem;
using test::EnvGuard;
using test::TempDir;

// Builds the path from UTF-8 bytes through char8_t, so the Hangul name stays UTF-8 whatever narrow
// encoding the platform uses for plain strings.
fs::path u8(const char* s) { return fs::path(std::u8string(reinterpret_cast<const char8_t*>(s))); }

class DataFolder : public ::testing::Test {
 protected:
  TempDir dir;
  // Members initialize in declaration order, so dir exists before local and data are built from
  // it; the guard points LOCALAPPDATA into the temporary folder.
  EnvGuard local{"LOCALAPPDATA", (dir / "local").string()};
  fs::path data = dir / "local" / "QEL-Helper";
};

// The expected texts fix the file form: keys sorted by byte value ('B' before 'a', Hangul last),
// two-space indent, empty containers on one line, only quote, backslash and control characters
// escaped, DEL and '/' left raw, invalid UTF-8 replaced by U+FFFD, and the largest 64-bit unsigned
// value kept exact.
TEST(JsonFileText, FormIsSortedIndentedAndMinimallyEscaped) {
  struct Case {
    const char* name;
    json value;
    const char* text;
  } cases[] = {
      {"empty object", json::object(), "{}"},
      {"empty array", json::array(), "[]"},
      {"sorted keys", json::parse(R"({"b": 1, "a": 2, "B": 3, "가": 4, "aa": 5})"),
       "{\n  \"B\": 3,\n  \"a\": 2,\n  \"aa\": 5,\n  \"b\": 1,\n  \"가\": 4\n}"},
      {"nested", json::parse(R"({"pairs": [["b.rep", "a.rep"]], "o": {"x": {}, "y": []}, "dir": "C:\\r"})"),
       "{\n  \"dir\": \"C:\\\\r\",\n  \"o\": {\n    \"x\": {},\n    \"y\": []\n  },\n  \"pairs\": [\n"
       "    [\n      \"b.rep\",\n      \"a.rep\"\n    ]\n  ]\n}"},
      {"escapes", json("q\" b\\ \b\f\n\r\t \x01\x1f \x7f /"),
       "\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f \x7f /\""},
      {"hangul unescaped", json("QEL 리플레이 🏀"), "\"QEL 리플레이 🏀\""},
      {"invalid UTF-8 replaced, never thrown", json(std::string("a\xff")), "\"a\xEF\xBF\xBD\""},
      {"scalars", json::parse(R"([true, false, null, 0, -12, 18446744073709551615, 1.5, 0.1])"),
       "[\n  true,\n  false,\n  null,\n  0,\n  -12,\n  18446744073709551615,\n  1.5,\n  0.1\n]"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_file_text(c.value), c.text) << c.name;
}

// Starts with no data folder, so the write has to create it; the bytes on disk are compared
// exactly, with no line break after the closing brace.
TEST_F(DataFolder, WriteThenReadBackTheExactFile) {
  ASSERT_FALSE(fs::exists(data));
  json value = json::parse(R"({"replay_dir": "D:\\게임\\replay", "b": [1, {"z": null, "a": true}], "a": {}})");
  ASSERT_TRUE(write_json_file("config.json", value));
  EXPECT_EQ(test::read_file(data / "config.json"),
            "{\n  \"a\": {},\n  \"b\": [\n    1,\n    {\n      \"a\": true,\n      \"z\": null\n    }\n  ],\n"
            "  \"replay_dir\": \"D:\\\\게임\\\\replay\"\n}");
  // An empty list shows that no temporary file outlives a successful write.
  EXPECT_EQ(test::temporaries_in(data), std::vector<std::string>());
  EXPECT_EQ(read_json_file("config.json"), value);

  // A second write to the same name replaces the whole file rather than merging into it.
  ASSERT_TRUE(write_json_file("config.json", json::object()));  // replaces
  EXPECT_EQ(test::read_file(data / "config.json"), "{}");
}

TEST_F(DataFolder, AnyFileGoesThroughATemporaryNameOfItsOwn) {
  // A NUL byte and non-UTF-8 bytes in the contents show that write_data_file copies raw bytes
  // unchanged.
  const std::string bytes = std::string("game.cfg") + '\0' + "<a>\xB1\xE8</a>";
  for (auto durability : {Durability::Crash, Durability::PowerCut}) {
    // The folder is removed before each durability level, so each write also has to create it
    // again.
    fs::remove_all(data);
    ASSERT_TRUE(write_data_file("game.cfg.orig", bytes, durability));
    EXPECT_EQ(test::read_file(data / "game.cfg.orig"), bytes);
    EXPECT_EQ(test::temporaries_in(data), std::vector<std::string>());
  }
  // The names a fixed temporary once had are nobody's business now.
  fs::create_directory(data / "x.tmp");
  fs::create_directory(data / "x.bin.tmp");
  ASSERT_TRUE(write_data_file("x.bin", "new", Durability::PowerCut));
  EXPECT_EQ(test::read_file(data / "x.bin"), "new");
}

// Writers in two threads (as in two copies of the program) never take each other's temporary:
// no write fails, and a reader meanwhile always finds one whole version.
TEST_F(DataFolder, ConcurrentWritersNeverBreakEachOther) {
  // A partly written file would read as an empty object (see UnusableFilesReadAsAnEmptyObject),
  // which has no "writer" key and so lands in bad; the pad makes each version thousands of bytes
  // long.
  ASSERT_TRUE(write_json_file("config.json", json{{"writer", -1}, {"pad", std::string(4000, 'x')}}));
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  auto writer = [&](int id) {
    for (int i = 0; i < 200; ++i)
      if (!write_json_file("config.json", json{{"writer", id}, {"i", i}, {"pad", std::string(4000 + i, 'x')}})) ++failures;
  };
  std::vector<std::string> bad;
  // Only this thread touches bad until it is joined, so the vector needs no lock.
  std::thread reader([&] {
    while (!done) {
      const json j = read_json_file("config.json");
      if (!j.contains("writer")) bad.push_back(j.dump());
    }
  });
  std::thread a(writer, 1), b(writer, 2);
  a.join();
  b.join();
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(bad, std::vector<std::string>());
  EXPECT_EQ(test::temporaries_in(data), std::vector<std::string>());
}

// A killed run's temporaries go at a later write once an hour old; younger ones may be another
// writer's, at work right now.
TEST_F(DataFolder, StaleTemporariesAreRemovedAtAWrite) {
  fs::create_directories(data);
  // The two names with hex digits count as temporaries; the third, with 'old' in place of the
  // digits, must be left alone even though it is just as old.
  const fs::path old_one = data / ".qel-helper-0123456789abcdef.part";
  const fs::path young = data / ".qel-helper-fedcba9876543210.part";
  test::write_file(old_one, "{\"cut");
  test::write_file(young, "{\"cut");
  test::write_file(data / ".qel-helper-old.part", "not ours");
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
  // Backdates one temporary by two hours, past the one-hour limit, while the young one keeps the
  // time it was written.
  test::set_mtime(old_one, now - 2 * 3600, 0);
  test::set_mtime(data / ".qel-helper-old.part", now - 2 * 3600, 0);
  // The sweep of stale temporaries runs as part of a write of any file in the folder.
  ASSERT_TRUE(write_json_file("config.json", json::object()));
  EXPECT_FALSE(fs::exists(old_one));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(fs::exists(data / ".qel-helper-old.part"));
}

// Anything other than exactly one JSON value, with optional white space around it, reads as an
// empty object: empty text, a byte-order mark, trailing text, comments, invalid UTF-8 and nesting
// 100000 deep all count, while a single valid value, even a non-object, comes back as it is.
TEST_F(DataFolder, UnusableFilesReadAsAnEmptyObject) {
  struct Case {
    const char* name;
    std::string bytes;
    json expected;
  } cases[] = {
      {"empty", "", json::object()},
      {"white space only", " \n\t\r ", json::object()},
      {"truncated", "{\"a\": [1, 2", json::object()},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\": 1}", json::object()},
      {"trailing text", "{\"a\": 1} x", json::object()},
      {"two values", "{} {}", json::object()},
      {"invalid UTF-8", "\"\xff\"", json::object()},
      {"comment", "{} // note", json::object()},
      {"array", "[]", json::array()},
      {"string", "\"x\"", json("x")},
      {"number", "3", json(3)},
      {"null", "null", json(nullptr)},
      {"surrounded by white space", "\r\n {\"a\": 1}\n\t", json{{"a", 1}}},
      {"nested beyond any record", std::string(100000, '[') + std::string(100000, ']'), json::object()},
      {"nested deep but sane", std::string(100, '[') + std::string(100, ']'),
       json::parse(std::string(100, '[') + std::string(100, ']'))},
  };
  fs::create_directories(data);
  for (const auto& c : cases) {
    test::write_file(data / "f.json", c.bytes);
    EXPECT_EQ(read_json_file("f.json"), c.expected) << c.name;
    // A file that cannot be used is neither removed nor rewritten by the read.
    EXPECT_EQ(test::read_file(data / "f.json"), c.bytes) << c.name << ": left in place";
  }
  // A missing file and a folder under the name also read as the empty object.
  EXPECT_EQ(read_json_file("missing.json"), json::object());
  fs::create_directory(data / "folder.json");
  EXPECT_EQ(read_json_file("folder.json"), json::object());
}

TEST_F(DataFolder, ATargetThatIsAFolderStaysAndNoTemporaryIsLeft) {
  fs::create_directories(data / "undo-last.json");
  auto r = write_json_file("undo-last.json", json{{"dir", "x"}});
  ASSERT_FALSE(r);
  // The error holds the system's sentence with its error number; the check is given both the
  // platform's constant and the Linux text.
  EXPECT_TRUE(test::is_error_sentence(r.error(), test::kErrIsFolder, "Is a directory (os error 21)")) << r.error();
  EXPECT_TRUE(fs::is_directory(data / "undo-last.json"));
  EXPECT_EQ(test::temporaries_in(data), std::vector<std::string>());
}

// data_dir creates the folder itself; once the folder is removed again, both a read and a write
// make it anew.
TEST_F(DataFolder, EveryRoutineButNickDirCreatesTheFolder) {
  EXPECT_EQ(data_dir(), data);
  EXPECT_TRUE(fs::is_directory(data));
  fs::remove_all(dir / "local");
  read_json_file("config.json");
  EXPECT_TRUE(fs::is_directory(data));
  fs::remove_all(dir / "local");
  ASSERT_TRUE(write_json_file("config.json", json::object()));
  EXPECT_TRUE(fs::exists(data / "config.json"));
}

TEST_F(DataFolder, WhereTheFoldersAre) {
  {
    // Without LOCALAPPDATA (or, on Linux, with one that is not valid text) the temporary
    // folder takes its place; the user's other data folders are not consulted.
    std::vector<std::optional<std::string>> values = {std::nullopt};
    // On Linux an undecodable value is tried as well; on Windows only the unset case.
    if (!test::kWindows) values.emplace_back("\xff");
    for (const auto& value : values) {
      // TMPDIR and TMP name the same folder, so the expectation holds whichever variable the
      // platform reads.
      EnvGuard l("LOCALAPPDATA", value), x("XDG_DATA_HOME", (dir / "xdg").string()),
          h("HOME", (dir / "home").string()), t("TMPDIR", (dir / "tmp").string()), t2("TMP", (dir / "tmp").string());
      EXPECT_EQ(data_dir(), dir / "tmp" / "QEL-Helper");
      EXPECT_TRUE(fs::is_directory(dir / "tmp" / "QEL-Helper"));
      ASSERT_TRUE(write_json_file("config.json", json::object()));
      EXPECT_TRUE(fs::exists(dir / "tmp" / "QEL-Helper" / "config.json"));
    }
    // XDG_DATA_HOME and HOME pointed at real paths, yet neither folder was ever created.
    EXPECT_FALSE(fs::exists(dir / "xdg"));
    EXPECT_FALSE(fs::exists(dir / "home"));
  }
  {
    // An empty value is used unchanged: a relative folder in the current folder.
    EnvGuard l("LOCALAPPDATA", "");
    // A relative result is resolved against the current folder, so the test switches into the
    // temporary folder and back before asserting, leaving nothing in the real working folder.
    fs::path before = fs::current_path();
    fs::current_path(dir.path());
    fs::path got = data_dir();
    fs::current_path(before);
    EXPECT_EQ(got, fs::path("QEL-Helper"));
    EXPECT_TRUE(fs::is_directory(dir / "QEL-Helper"));
  }
  {
    // A folder that cannot be made is ignored; the write then fails with the system's sentence.
    test::write_file(dir / "blocker", "");
    EnvGuard l("LOCALAPPDATA", (dir / "blocker").string());
    EXPECT_EQ(data_dir(), dir / "blocker" / "QEL-Helper");
    auto r = write_json_file("config.json", json::object());
    ASSERT_FALSE(r);
    EXPECT_TRUE(test::is_error_sentence(r.error(), test::kWindows ? 3 : 20, "Not a directory (os error 20)")) << r.error();
    EXPECT_EQ(read_json_file("config.json"), json::object());
  }
  {
    EnvGuard u("USERPROFILE", (dir / "profile").string()), h("HOME", "/elsewhere");
    // nick_dir is USERPROFILE/Documents/<Hangul folder>, ignores HOME, and, unlike data_dir,
    // creates nothing.
    EXPECT_EQ(nick_dir(), dir / "profile" / "Documents" / u8("QEL 리플레이"));
    EXPECT_FALSE(fs::exists(dir / "profile"));
  }
  {
    // Without USERPROFILE: directly in the temporary folder, no Documents level, HOME unused.
    EnvGuard u("USERPROFILE", std::nullopt), h("HOME", (dir / "home").string()), t("TMPDIR", (dir / "t2").string()),
        t2("TMP", (dir / "t2").string());
    EXPECT_EQ(nick_dir(), dir / "t2" / u8("QEL 리플레이"));
    EXPECT_FALSE(fs::exists(dir / "t2"));
  }
}

// Refusals as an unprivileged user: a data folder that user may not write into.
TEST(DataFolderAccess, RefusedWriteAsUnprivilegedUser) {
  // Two halves: as root the test prepares a root-owned 0755 data folder with a 0600 file, then
  // reruns this same test as an unprivileged user with LOCALAPPDATA pointing at it.
  if (!test::in_unprivileged_run()) {
    TempDir dir;
    fs::path data = dir / "local" / "QEL-Helper";
    fs::create_directories(data);  // root's, 0755
    test::write_file(data / "config.json", "{\"keep\": 1}");
    test::write_file(data / "secret.json", "{\"a\": 1}");
    qel::test::set_mode(data / "secret.json", 0600);
    test::run_this_test_unprivileged({{"LOCALAPPDATA", (dir / "local").string()}});
    return;
  }
  fs::path data = fs::path(std::getenv("LOCALAPPDATA")) / "QEL-Helper";
  // The refused write answers EACCES as the sentence with error number 13, leaves the old file as
  // it was and leaves no temporary; a file the user may not read reads as the empty object.
  EXPECT_EQ(write_json_file("config.json", json{{"new", 1}}).error(), "Permission denied (os error 13)");
  EXPECT_EQ(read_json_file("config.json"), json({{"keep", 1}}));
  EXPECT_EQ(read_json_file("secret.json"), json::object());
  EXPECT_EQ(test::temporaries_in(data), std::vector<std::string>());
}

}  // namespace
}  // namespace qel
