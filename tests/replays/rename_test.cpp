// Renaming inside the replay folder, the undo record and undoing the last batch.
#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/data_folder.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "replays/commands.h"
#include "replays/rename.h"
#include "replay_env.h"
#include "support/os_errors.h"
#include "support/unprivileged.h"

namespace qel::replays {
namespace {

using namespace test;

struct Expect {
  std::uint64_t done, skipped, failed;
};

TEST(RenamePairs, EachPairCountedAlone) {
  struct Case {
    const char* why;
    std::vector<std::string> files;  // created with their own name as content
    NamePair pair;
    Expect expect;
    std::vector<std::string> after;  // files present afterwards, with their content
  };
  const std::vector<Case> cases = {
      {"same name", {"a.rep"}, {"a.rep", "a.rep"}, {1, 0, 0}, {"a.rep=a.rep"}},
      {"letter case only", {"A.rep"}, {"A.rep", "a.rep"}, {1, 0, 0}, {"a.rep=A.rep"}},
      {"plain rename", {"a.rep"}, {"a.rep", "b.rep"}, {1, 0, 0}, {"b.rep=a.rep"}},
      {"target taken", {"a.rep", "b.rep"}, {"a.rep", "b.rep"}, {0, 1, 0}, {"a.rep=a.rep", "b.rep=b.rep"}},
      {"case twin that is another file is never replaced", {"A.rep", "a.rep"}, {"A.rep", "a.rep"}, {0, 1, 0},
       {"A.rep=A.rep", "a.rep=a.rep"}},
      {"old file missing", {}, {"a.rep", "b.rep"}, {0, 1, 0}, {}},
      {"backslash", {"a.rep"}, {"x\\a.rep", "b.rep"}, {0, 0, 1}, {"a.rep=a.rep"}},
      {"not a replay name", {"a.rep"}, {"a.rep", "b.txt"}, {0, 0, 1}, {"a.rep=a.rep"}},
      {"NUL never reaches the file system", {"a.rep"}, {std::string("a.rep\0.rep", 10), "b.rep"}, {0, 0, 1},
       {"a.rep=a.rep"}},
  };
  for (const auto& c : cases) {
    // Names that differ in letter case only are one name on Windows, and Wine keeps a file's
    // old case when it is renamed to a case twin.
    if (qel::test::kWindows && std::string(c.why).find("case") != std::string::npos) continue;
    TempDir dir;
    for (const auto& f : c.files) qel::test::write_file(dir / f, f);
    BatchResult r = rename_pairs(dir.path(), {c.pair});
    EXPECT_EQ(r.done, c.expect.done) << c.why;
    EXPECT_EQ(r.skipped, c.expect.skipped) << c.why;
    EXPECT_EQ(r.failed, c.expect.failed) << c.why;
    EXPECT_FALSE(r.denied) << c.why;
    EXPECT_EQ(r.pairs.size(), r.done) << c.why;
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(dir.path()))
      after.push_back(e.path().filename().string() + "=" + qel::test::read_file(e.path()));
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, c.after) << c.why;
  }
}

TEST(RenamePairs, FoldersAndDanglingLinks) {
  if (qel::test::kWindows) GTEST_SKIP() << "Wine makes no symbolic links";
  TempDir dir;
  fs::create_directories(dir / "old.rep");
  qel::test::write_file(dir / "a.rep", "a");
  fs::create_symlink(dir / "gone", dir / "taken.rep");
  BatchResult r = rename_pairs(dir.path(), {{"old.rep", "x.rep"}, {"a.rep", "taken.rep"}, {"a.rep", "c.rep"}});
  EXPECT_EQ(r.skipped, 2u);
  EXPECT_EQ(r.done, 1u);
  EXPECT_EQ(batch_result_json(r).dump(), R"({"done":1,"skipped":2,"failed":0,"denied":false,"pairs":[["a.rep","c.rep"]]})");
}

TEST(RenameBatch, RecordsAndUndoesTheLastBatch) {
  ReplayEnv env;
  fs::path dir = env.replay_folder();
  for (const char* n : {"1.rep", "2.rep", "3.rep"}) qel::test::write_file(dir / n, n);

  auto r = rename_batch({{"1.rep", "one.rep"}, {"nope.rep", "x.rep"}, {"2.rep", "two.rep"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), R"({"done":2,"skipped":1,"failed":0,"denied":false,"pairs":[["1.rep","one.rep"],["2.rep","two.rep"]]})");
  const std::string record = qel::test::read_file(env.data() / "undo-last.json");
  EXPECT_EQ(record, "{\n  \"dir\": " + json(dir.string()).dump() +
                        ",\n  \"pairs\": [\n    [\n      \"one.rep\",\n      \"1.rep\"\n    ],\n    [\n      "
                        "\"two.rep\",\n      \"2.rep\"\n    ]\n  ]\n}");

  // A batch that renames nothing leaves the record as it was.
  ASSERT_TRUE(rename_batch({{"nope.rep", "x.rep"}}));
  EXPECT_EQ(qel::test::read_file(env.data() / "undo-last.json"), record);

  // The undo works in the recorded folder even after another folder was picked.
  fs::path other = env.root / "other";
  fs::create_directories(other);
  env.pick(other);
  fs::remove(dir / "two.rep");
  auto u = undo_last();
  ASSERT_TRUE(u) << u.error();
  EXPECT_EQ(u->dump(), R"({"done":1,"skipped":1,"failed":0,"denied":false,"pairs":[["one.rep","1.rep"]]})");
  EXPECT_EQ(qel::test::read_file(dir / "1.rep"), "1.rep");
  EXPECT_FALSE(fs::exists(env.data() / "undo-last.json"));
  EXPECT_EQ(undo_last().error(), "되돌릴 정리가 없습니다.");
}

// Files of a folder with their contents, "name=content" in name order.
std::vector<std::string> contents(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string() + "=" + qel::test::read_file(e.path()));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(UndoLast, ChainedBatchComesBackWhole) {
  ReplayEnv env;
  fs::path dir = env.replay_folder();
  qel::test::write_file(dir / "x.rep", "x");
  qel::test::write_file(dir / "a.rep", "a");
  EXPECT_EQ(rename_batch({{"x.rep", "y.rep"}, {"a.rep", "x.rep"}, {"y.rep", "z.rep"}})->dump(),
            R"({"done":3,"skipped":0,"failed":0,"denied":false,"pairs":[["x.rep","y.rep"],["a.rep","x.rep"],["y.rep","z.rep"]]})");
  EXPECT_EQ(contents(dir), (std::vector<std::string>{"x.rep=a", "z.rep=x"}));
  EXPECT_EQ(undo_last()->dump(),
            R"({"done":3,"skipped":0,"failed":0,"denied":false,"pairs":[["z.rep","y.rep"],["x.rep","a.rep"],["y.rep","x.rep"]]})");
  EXPECT_EQ(contents(dir), (std::vector<std::string>{"a.rep=a", "x.rep=x"}));
  EXPECT_FALSE(fs::exists(env.data() / "undo-last.json"));
}

// An undo the system refuses keeps exactly the pairs still to undo; a later one, with write
// access back, finishes it.
TEST(UndoLast, RefusedPairsStayOnRecord) {
  if (qel::test::kWindows) GTEST_SKIP() << "Wine refuses no access: a folder without write access cannot be made";
  if (!qel::test::in_unprivileged_run()) {
    ReplayEnv env;
    fs::path dir = env.replay_folder();
    for (const char* n : {"x.rep", "b.rep", "gone.rep"}) qel::test::write_file(dir / n, n);
    ASSERT_TRUE(rename_batch({{"x.rep", "y.rep"}, {"gone.rep", "g2.rep"}, {"y.rep", "z.rep"}, {"b.rep", "c.rep"}}));
    fs::remove(dir / "g2.rep");  // can never be undone: dropped
    const std::vector<std::string> before = contents(dir);
    ASSERT_TRUE(qel::test::give_to_unprivileged_user(env.data()));
    ASSERT_TRUE(qel::test::give_to_unprivileged_user(env.data() / "undo-last.json"));
    qel::test::run_this_test_unprivileged({{"FIXTURE_DATA", env.data().string()}});
    EXPECT_EQ(contents(dir), before);
    // Writable again (here: as root): every name comes back and the record goes.
    EXPECT_EQ(undo_last()->dump(),
              R"({"done":3,"skipped":0,"failed":0,"denied":false,"pairs":[["c.rep","b.rep"],["z.rep","y.rep"],["y.rep","x.rep"]]})");
    EXPECT_EQ(contents(dir), (std::vector<std::string>{"b.rep=b.rep", "x.rep=x.rep"}));
    EXPECT_FALSE(fs::exists(env.data() / "undo-last.json"));
    return;
  }
  const fs::path data = std::getenv("FIXTURE_DATA");
  const std::string record = qel::test::read_file(data / "undo-last.json");
  EXPECT_EQ(undo_last()->dump(), R"({"done":0,"skipped":2,"failed":2,"denied":true,"pairs":[]})");
  // The refused pairs, with the one waiting on them, in the order renamed; the missing file's pair is gone.
  const json kept = json::parse(qel::test::read_file(data / "undo-last.json"));
  EXPECT_EQ(kept["pairs"].dump(), R"([["y.rep","x.rep"],["z.rep","y.rep"],["c.rep","b.rep"]])");
  EXPECT_EQ(kept["dir"], json::parse(record)["dir"]);
  // A second refused undo keeps the same record.
  EXPECT_EQ(undo_last()->dump(), R"({"done":0,"skipped":1,"failed":2,"denied":true,"pairs":[]})");
  EXPECT_EQ(json::parse(qel::test::read_file(data / "undo-last.json")), kept);
}

TEST(UndoLast, UnusableRecords) {
  ReplayEnv env;
  fs::create_directories(env.data());
  for (const char* text : {R"({"dir": "/x", "pairs": []})", R"({"dir": 5, "pairs": [["a.rep", "b.rep"]]})",
                           R"({"dir": "/x", "pairs": [["a.rep", "b.rep", "c.rep"]]})", R"({"dir": "/x"})", "[1]",
                           "not json"}) {
    qel::test::write_file(env.data() / "undo-last.json", text);
    EXPECT_EQ(undo_last().error(), "되돌릴 정리가 없습니다.") << text;
  }
}

TEST(RenameBatch, RecordWriteFailureIsTheAnswerAndRenamesStay) {
  ReplayEnv env;
  fs::path dir = env.replay_folder();
  qel::test::write_file(dir / "a.rep", "a");
  fs::create_directories(env.data() / "undo-last.json");  // the record's name is taken by a folder
  auto r = rename_batch({{"a.rep", "b.rep"}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
  EXPECT_TRUE(fs::exists(dir / "b.rep"));
  EXPECT_EQ(rename_batch({{"a.rep", "c.rep"}, {"b", "c"}})->dump(),
            R"({"done":0,"skipped":1,"failed":1,"denied":false,"pairs":[]})");
}

// The intent comes before the first rename: a batch that cannot note it renames nothing.
TEST(RenameBatch, IntentWriteFailureRenamesNothing) {
  ReplayEnv env;
  fs::path dir = env.replay_folder();
  qel::test::write_file(dir / "a.rep", "a");
  fs::create_directories(env.data() / "rename-intent.json");
  auto r = rename_batch({{"a.rep", "b.rep"}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
  EXPECT_TRUE(fs::exists(dir / "a.rep"));
  EXPECT_FALSE(fs::exists(dir / "b.rep"));
  EXPECT_FALSE(fs::exists(env.data() / "undo-last.json"));
}

// A game folder deep under Program Files and the romanised names of a 3-on-3 match: the paths
// pass 260 characters, and renaming, undoing, linking and reading still reach the files.
TEST(LongPaths, RenameLinkAndReadPast260Characters) {
  namespace pf = qel::platform;
  ReplayEnv env;
  const fs::path game = env.root / "Program Files (x86)" / std::string(70, 'g') / std::string(70, 'h') / "FreeStyleReboot";
  const fs::path replay = game / "replay";
  ASSERT_TRUE(pf::create_dirs(replay));
  ASSERT_TRUE(pf::write_file(game / "FreeStyleReboot.exe", pf::as_bytes("MZ")));
  env.pick(replay);
  const fs::path profile = env.root / std::string(90, 'u') / std::string(90, 'v');
  ASSERT_TRUE(pf::create_dirs(profile));
  EnvGuard user("USERPROFILE", pf::path_to_utf8(profile));

  const auto bytes = replay_bytes(300, 7);
  ASSERT_TRUE(pf::write_file(replay / "a.rep", bytes));
  const std::string name = "2025-03-01_04-05_" + std::string(180, 'x') + ".rep";
  const std::string link = "\xEA\xB0\x80" + std::string(150, 'y') + ".rep";  // 가…
  ASSERT_GT(pf::path_to_utf8(replay / name).size(), 260u);
  ASSERT_GT(pf::path_to_utf8(nick_dir() / pf::path_from_utf8(link)).size(), 260u);

  EXPECT_EQ((*rename_batch({{"a.rep", name}}))["done"], 1);
  EXPECT_EQ((*list_names())[0]["name"], name);
  const auto heads = read_heads({name});
  ASSERT_TRUE(heads) << heads.error();
  EXPECT_EQ((*heads)[0], base64_encode(bytes));
  const auto linked = link_batch({{name, link}});
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_EQ((*linked)["linked"], 1);
  EXPECT_EQ(*nick_list(), json::array({link}));
  EXPECT_EQ((*undo_last())["done"], 1);
  EXPECT_EQ(pf::read_file(replay / "a.rep", 1000).value_or(pf::Bytes{}), bytes);
  EXPECT_EQ(pf::read_file(nick_dir() / pf::path_from_utf8(link), 1000).value_or(pf::Bytes{}), bytes);
}

}  // namespace
}  // namespace qel::replays
