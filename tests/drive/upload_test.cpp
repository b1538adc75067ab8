/*
 * Tests uploading local replays to Drive. Each call first looks up the folder tagged qel=folder
 * and creates it only when none is found. Each item is then read from the replay folder, checked,
 * hashed and skipped if its content is already known. Otherwise it is packed with gzip and sent as
 * a multipart upload with tags. Per-item problems are counted as sent, skipped or failed, while a
 * refusal (403), a folder without an id or a missing replay folder fails the whole call.
 */
#include <gtest/gtest.h>

#include "drive/commands.h"
#include "drive/packing.h"
#include "drive/transfer.h"
#include "drive_env.h"

namespace qel::drive::test {
namespace {

// Each test gets a fresh fake server and world; dir is the replay folder that local names are
// resolved against.
struct Upload : ::testing::Test {
  DriveEnv env;
  std::filesystem::path dir = env.world.replay_folder();

  std::size_t uploads() {
    std::size_t n = 0;
    // Counts only the requests that went to the upload endpoint, whatever their result.
    for (const auto& r : env.server.requests()) n += r.path == "/upload/drive/v3/files";
    return n;
  }
};

TEST_F(Upload, EmptyCallMakesTheTaggedFolderOnceThenFindsIt) {
  auto first = drive_upload({}, {});
  ASSERT_TRUE(first) << first.error();
  // With no items the call still makes sure the folder exists, and answers zero counts and no
  // hashes.
  EXPECT_EQ(first->dump(), R"({"sent":0,"skipped":0,"failed":0,"hashes":[]})");
  ASSERT_TRUE(drive_upload({}, {}));
  const auto files = env.server.files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].meta.dump(),
            R"({"appProperties":{"qel":"folder"},"mimeType":"application/vnd.google-apps.folder","name":"QEL 리플레이"})");
  // The second call finds the folder the first one made, so only one POST was ever sent and only
  // one file exists.
  EXPECT_EQ(env.server.count("POST"), 1u);
  EXPECT_EQ(env.server.requests()[0].target,
            "/drive/v3/files?q=mimeType%3D%27application%2Fvnd.google-apps.folder%27%20and%20appProperties%20has%20%7B%20"
            "key%3D%27qel%27%20and%20value%3D%27folder%27%20%7D%20and%20trashed%3Dfalse&fields=files%28id%29&pageSize=10"
            "&spaces=drive");
}

TEST_F(Upload, SendsPackedReplayWithTagsAndSkipsKnownContent) {
  const Bytes a = replay_bytes(3000, 1);
  put(dir / "a.rep", a);
  // b.rep has the same content as a.rep, so it is skipped once a.rep is sent in the same call.
  put(dir / "b.rep", a);  // the same content under another name
  auto r = upload_drive_replays({{"a.rep", "닉A_VS_닉B.rep.gz"}, {"b.rep", "b.rep.gz"}}, {});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->sent, 1u);
  EXPECT_EQ(r->skipped, 1u);
  // hashes has one entry for each item in order, skipped ones included.
  EXPECT_EQ(r->hashes, (std::vector<std::string>{content_hash(a), content_hash(a)}));
  const auto files = env.server.files();
  const StoredFile& up = files.back();
  // rs is the unpacked size as text, and the parent is the folder, which was made first and so is
  // files.front().
  EXPECT_EQ(up.meta["_raw"].get<std::string>(),
            R"({"appProperties":{"h":")" + content_hash(a) +
                R"(","qel":"rep1","rs":"3000"},"description":"QEL 리플레이 — gzip 으로 줄인 파일입니다. 풀면 원래 .rep 가 됩니다.","mimeType":"application/gzip","name":"닉A_VS_닉B.rep.gz","parents":[")" +
                files.front().id + R"("]})");
  EXPECT_EQ(gunzip_replay(bytes(up.content)).value(), a);
  for (const auto& req : env.server.requests())
    if (req.path == "/upload/drive/v3/files") {
      EXPECT_EQ(req.target, "/upload/drive/v3/files?uploadType=multipart&fields=id");
      // The multipart boundary is built from the content hash between "qel" and "x".
      EXPECT_EQ(req.headers.at("content-type"), "multipart/related; boundary=qel" + content_hash(a) + "x");
    }

  // Known content: no request at all for the item.
  const std::size_t before = env.server.requests().size();
  auto again = upload_drive_replays({{"a.rep", "a.rep.gz"}}, {content_hash(a)});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->skipped, 1u);
  EXPECT_EQ(again->hashes, std::vector<std::string>{content_hash(a)});
  EXPECT_EQ(env.server.requests().size(), before + 1);  // the folder lookup only
}

TEST_F(Upload, NamesAndFilesThatAreRefusedOrSkipped) {
  put(dir / "ok.rep", replay_bytes(300, 1));
  Bytes no_magic = replay_bytes(300, 2);
  // A replay with byte 12 overwritten, a 17-byte one and one larger than the limit are all
  // skipped, not failed.
  no_magic[12] = 'X';
  put(dir / "nomagic.rep", no_magic);
  put(dir / "short.rep", replay_bytes(17, 3));
  {
    std::ofstream big(dir / "big.rep", std::ios::binary);
    // Seeking to MAX_REPLAY_BYTES and writing one byte makes a file of MAX_REPLAY_BYTES + 1 bytes
    // without building it in memory.
    big.seekp(static_cast<std::streamoff>(MAX_REPLAY_BYTES));
    big.put('x');
  }
  std::string hangul;
  // 248 characters plus ".rep.gz" make 255 characters, 751 bytes, which is accepted; one more
  // character fails. The limit counts characters, not bytes.
  for (int i = 0; i < 248; ++i) hangul += "가";
  struct Case {
    std::string local, remote, outcome;
  } cases[] = {
      {"ok.rep", "x.REP.GZ", "sent"},
      {"ok.rep", hangul + ".rep.gz", "sent"},  // 255 characters, 751 bytes
      {"ok.rep", "나" + hangul + ".rep.gz", "failed"},
      {"ok.rep", "x.rep", "failed"},
      {"ok.rep", "a/b.rep.gz", "failed"},
      {"ok.rep", "a:b.rep.gz", "failed"},
      {"ok.rep", "a\\b.rep.gz", "failed"},
      {"ok.rep", "a\tb.rep.gz", "failed"},
      {"ok.rep", "a\xC2\x85" "b.rep.gz", "failed"},
      {"../ok.rep", "x.rep.gz", "failed"},
      {"missing.rep", "x.rep.gz", "failed"},
      {"nomagic.rep", "x.rep.gz", "skipped"},
      {"short.rep", "x.rep.gz", "skipped"},
      {"big.rep", "x.rep.gz", "skipped"},
  };
  // A remote name needs a .rep.gz ending in any case and no slash, colon, backslash, tab or
  // U+0085; local names may not leave the folder, and a missing local file fails.
  for (const auto& c : cases) {
    auto r = upload_drive_replays({{c.local, c.remote}}, {});
    ASSERT_TRUE(r) << r.error();
    const std::string outcome = r->sent ? "sent" : r->skipped ? "skipped" : r->failed ? "failed" : "none";
    EXPECT_EQ(outcome, c.outcome) << c.local << " as " << c.remote;
  }
}

TEST_F(Upload, ServerErrorsCountOrEndTheCall) {
  put(dir / "a.rep", replay_bytes(300, 1));
  put(dir / "b.rep", replay_bytes(300, 2));
  int status = 500;
  env.server.hook = [&](const HttpRequest& r) -> std::optional<HttpAnswer> {
    // Only the upload of a.rep.gz gets the chosen status; all other requests go to the fake server
    // as usual.
    if (r.path == "/upload/drive/v3/files" && r.body.find("\"a.rep.gz\"") != std::string::npos)
      return HttpAnswer{status, "{}"};
    return std::nullopt;
  };
  auto r = upload_drive_replays({{"a.rep", "a.rep.gz"}, {"b.rep", "b.rep.gz"}}, {});
  ASSERT_TRUE(r) << r.error();
  // A 500 on one item counts it as failed while the other item is still sent.
  EXPECT_EQ(r->failed, 1u);
  EXPECT_EQ(r->sent, 1u);
  status = 403;
  // A 403 ends the whole call with the refusal sentence, even after b.rep was already sent first.
  EXPECT_EQ(upload_drive_replays({{"b.rep", "b.rep.gz"}, {"a.rep", "a.rep.gz"}}, {}).error(),
            "드라이브가 거절했습니다(용량이 가득 찼거나 권한이 없습니다).");
  status = 200;  // an answer without an id
  auto j = upload_drive_replays({{"a.rep", "a.rep.gz"}}, {});
  ASSERT_TRUE(j);
  EXPECT_EQ(j->failed, 1u);
}

TEST_F(Upload, FolderCreationWithoutIdAndMissingReplayFolder) {
  env.server.hook = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
    if (r.method == "POST") return HttpAnswer{200, "{}"};
    return std::nullopt;
  };
  // A folder answer without an id fails the call with the general sentence of kind json.
  EXPECT_EQ(drive_upload({}, {}).error(), "드라이브가 답하지 않았습니다(json). 잠시 뒤 다시 해 주세요.");
  std::filesystem::remove(env.world.data() / "config.json");
  // Without config.json the replay folder cannot be found, and the call answers the
  // missing-replay-folder sentence.
  EXPECT_EQ(drive_upload({}, {}).error(), "리플레이 폴더를 못 찾았습니다. 「폴더 직접 고르기」로 골라 주세요.");
}

}  // namespace
}  // namespace qel::drive::test
