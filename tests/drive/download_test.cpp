/*
 * Tests fetching replays from Drive against the fake Drive server: drive_download's JSON summary,
 * download_drive_replays storing unpacked replays in the replay folder, checking content hashes
 * and trashing the stored copies, and fetch_drive_watch_replay's checks of id, hash and packing.
 * Each test's DriveEnv points the Drive host at the fake server and counts token requests and
 * forgets. Replays go into Drive packed with gzip_replay and tagged with the appProperties that
 * listings filter on.
 */
#include <gtest/gtest.h>

#include "drive/commands.h"
#include "drive/packing.h"
#include "drive/transfer.h"
#include "drive/watch_fetch.h"
#include "drive_env.h"
#include "support/unprivileged.h"

namespace qel::drive::test {
namespace {

// qel=rep1 marks a packed replay, h is the unpacked content's hash and rs the unpacked size as
// text.
json tags(const Bytes& b) { return {{"qel", "rep1"}, {"h", content_hash(b)}, {"rs", std::to_string(b.size())}}; }

struct Download : ::testing::Test {
  DriveEnv env;
  std::filesystem::path dir = env.world.replay_folder();

  // A packed replay in Drive; answers its download item.
  DownloadItem stored(const std::string& name, const Bytes& replay) {
    const Bytes packed = gzip_replay(replay);
    std::string id = env.server.add_replay_file(name, text(packed), tags(replay));
    return {id, name, content_hash(replay)};
  }
  std::size_t patches() { return env.server.count("PATCH"); }
};

TEST_F(Download, EmptyCallAnswersZeroes) {
  auto r = drive_download({}, true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), R"({"added":0,"same":0,"failed":0,"trashed":0,"denied":false,"names":[]})");
  // Even with no items the token is asked for once.
  EXPECT_EQ(env.token_calls, 1);
}

TEST_F(Download, StoresChecksAndTrashesWhatIsSafelyStored) {
  const Bytes a = replay_bytes(400, 1), b = replay_bytes(400, 2), c = replay_bytes(400, 3);
  DownloadItem ia = stored("a.rep.GZ", a);
  DownloadItem ib = stored("b.rep.gz", b);
  // An empty hash skips the content check, so b is still added and trashed.
  ib[2] = "";  // no check
  DownloadItem ic = stored("c.rep.gz", c);
  // The hash comparison is case-sensitive, so the uppercased hash fails c: it is neither written
  // nor trashed.
  for (char& ch : ic[2]) ch = static_cast<char>(std::toupper(ch));  // upper-case hash: a mismatch
  auto r = download_drive_replays({ia, ib, ic}, true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->added, 2u);
  EXPECT_EQ(r->failed, 1u);
  EXPECT_EQ(r->trashed, 2u);
  // The .gz suffix is dropped in any case, so a.rep.GZ is stored as a.rep.
  EXPECT_EQ(r->names, (std::vector<std::string>{"a.rep", "b.rep"}));
  EXPECT_EQ(qel::test::read_file(dir / "a.rep"), text(a));
  EXPECT_FALSE(std::filesystem::exists(dir / "c.rep"));
  const auto seen = env.server.requests();
  const auto patch = std::ranges::find(seen, std::string("PATCH"), &HttpRequest::method);
  ASSERT_NE(patch, seen.end());
  // The trash request is a JSON PATCH of trashed=true on the file id, asking only for the id back.
  EXPECT_EQ(patch->target, "/drive/v3/files/" + ia[0] + "?fields=id");
  EXPECT_EQ(patch->body, R"({"trashed":true})");
  EXPECT_EQ(patch->headers.at("content-type"), "application/json");

  // Already there: same, and trashed again all the same.
  auto again = download_drive_replays({ia}, true);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->same, 1u);
  EXPECT_EQ(again->trashed, 1u);
}

// Another match under the name: stored under the next free name, and then safe to trash.
TEST_F(Download, ANameTakenByOtherContentGetsTheNextName) {
  put(dir / "a.rep", replay_bytes(400, 9));
  auto r = download_drive_replays({stored("a.rep.gz", replay_bytes(400, 1))}, true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->added, 1u);
  EXPECT_EQ(r->same, 0u);
  EXPECT_EQ(r->names, std::vector<std::string>{"a_2.rep"});
  EXPECT_EQ(r->trashed, 1u);
  EXPECT_EQ(qel::test::read_file(dir / "a.rep"), text(replay_bytes(400, 9)));
  EXPECT_EQ(qel::test::read_file(dir / "a_2.rep"), text(replay_bytes(400, 1)));
}

TEST_F(Download, WithoutTrashAfterNothingIsPatched) {
  auto r = download_drive_replays({stored("a.rep.gz", replay_bytes(400, 1))}, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->added, 1u);
  EXPECT_EQ(patches(), 0u);
}

// missing is an id the server does not know (404), not_gzip holds unpacked content and not_replay
// unpacks to text that is no replay; each fails on its own while good is still stored.
TEST_F(Download, FailuresPerItemAndFailuresThatEndTheCall) {
  const Bytes a = replay_bytes(400, 1);
  DownloadItem good = stored("a.rep.gz", a);
  DownloadItem missing{"nope", "x.rep.gz", ""};
  DownloadItem not_gzip{env.server.add_replay_file("p.rep.gz", text(a), tags(a)), "p.rep.gz", ""};
  DownloadItem not_replay = stored("n.rep.gz", bytes("hello"));
  env.server.hook = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
    // A 401 on trashing only stops the trashing: trashed stays 0 and the token is not forgotten.
    if (r.method == "PATCH") return HttpAnswer{401, "{}"};  // ignored, token kept
    return std::nullopt;
  };
  auto r = download_drive_replays({missing, not_gzip, not_replay, good}, true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->failed, 3u);
  EXPECT_EQ(r->added, 1u);
  EXPECT_EQ(r->trashed, 0u);
  EXPECT_EQ(env.forgets, 0);

  env.server.hook = [](const HttpRequest& req) -> std::optional<HttpAnswer> {
    // A 401 on the media download ends the whole call with an error and makes the token source
    // forget its token once.
    if (req.query.contains("alt")) return HttpAnswer{401, "{}"};
    return std::nullopt;
  };
  EXPECT_EQ(download_drive_replays({good}, false).error(), "드라이브 연결이 끝났습니다(한 시간마다). 다시 눌러 주세요.");
  EXPECT_EQ(env.forgets, 1);
}

TEST_F(Download, OversizedDownloadIsFailedWithoutReadingOn) {
  // The content is 4096 bytes over MAX_REPLAY_BYTES, so download_drive_file answers too-big, and
  // within a batch the item counts as one failure.
  const std::string huge(MAX_REPLAY_BYTES + 4096, 'z');
  DownloadItem big{env.server.add_replay_file("big.rep.gz", huge, {{"qel", "rep1"}}), "big.rep.gz", ""};
  EXPECT_EQ(download_drive_file(env.token, big[0]).error(), "too-big");
  auto r = download_drive_replays({big}, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->failed, 1u);
}

TEST_F(Download, RefusedWritesAnswerThePermissionSentence) {
  // As root this stores a replay and makes the replay folder 0555, then reruns the test
  // unprivileged; that half builds its own fake Drive over the folder, expects the permission
  // sentence, and checks that no trash PATCH was sent.
  if (!qel::test::in_unprivileged_run()) {
    stored("a.rep.gz", replay_bytes(400, 1));
    qel::test::set_mode(dir, 0555);
    qel::test::run_this_test_unprivileged({{"DRIVE_TEST_DIR", dir.string()}});
    return;
  }
  // Unprivileged half: a private Drive of its own, the prepared read-only folder as replay folder.
  DriveEnv mine;
  mine.world.pick(std::getenv("DRIVE_TEST_DIR"));
  const Bytes a = replay_bytes(400, 1);
  std::string id = mine.server.add_replay_file("a.rep.gz", text(gzip_replay(a)), tags(a));
  EXPECT_EQ(download_drive_replays({{id, "a.rep.gz", ""}}, true).error(),
            "replay 폴더에 쓸 권한이 없습니다. 「리플레이 정리」 탭에서 「쓰기 권한 받기」를 먼저 해 주세요.");
  EXPECT_EQ(mine.server.count("PATCH"), 0u);
}

TEST(WatchFetch, ChecksTheIdHashAndPacking) {
  DriveEnv env;
  const Bytes a = replay_bytes(400, 1);
  const std::string id = env.server.add_replay_file("a.rep.GZ", text(gzip_replay(a)), tags(a));
  const std::string bad_id = "드라이브 파일 번호가 이상합니다.";
  // Ids over 200 characters, empty, or with '.', a space or a non-ASCII character are refused
  // before any token is asked for; exactly 200 'a' passes that check and fails later as not found.
  for (std::string wrong : {std::string(201, 'a'), std::string(), std::string("a.b"), std::string("a b"), std::string("가")})
    EXPECT_EQ(fetch_drive_watch_replay(wrong, "x", "").error(), bad_id) << wrong;
  EXPECT_EQ(env.token_calls, 0);
  EXPECT_EQ(fetch_drive_watch_replay(std::string(200, 'a'), "x", "").error(),
            "드라이브에서 그 파일을 못 찾았습니다(이미 지웠을 수 있습니다).");

  auto ok = fetch_drive_watch_replay(id, "a.rep.GZ", content_hash(a));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->name, "a.rep");
  EXPECT_EQ(ok->bytes, a);
  std::string upper = content_hash(a);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
  // An uppercased hash and content that does not unpack each get their own sentence.
  EXPECT_EQ(fetch_drive_watch_replay(id, "a", upper).error(), "드라이브의 그 파일이 깨졌습니다(내용이 적어 둔 것과 다릅니다).");
  const std::string plain = env.server.add_replay_file("p.rep.gz", text(a), tags(a));
  EXPECT_EQ(fetch_drive_watch_replay(plain, "p", "").error(), "드라이브의 그 파일이 깨졌습니다(풀리지 않습니다).");
}

}  // namespace
}  // namespace qel::drive::test
