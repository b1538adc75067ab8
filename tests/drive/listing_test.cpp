/*
 * Tests the replay listing against a fake Drive server that DriveEnv provides, along with a test
 * token source. drive_list answers JSON objects in the answer's shape, while list_drive_replays
 * answers the parsed files. Listing follows nextPageToken across pages of 200 files, newest first.
 * It stops at a cap on files or requests, or on a run of empty pages or a token that repeats. A
 * failing page or an expired token turns into the error sentence shown to the user.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "drive/commands.h"
#include "drive/listing.h"
#include "drive_env.h"

namespace qel::drive::test {
namespace {

// Builds the appProperties the listing reads: qel=rep1 marks a replay, h comes back as "hash", and
// rs is decimal text that comes back as the number "rep_size".
json tags(const std::string& hash, const std::string& rs) { return {{"qel", "rep1"}, {"h", hash}, {"rs", rs}}; }

void fill(FakeDrive& server, int n) {
  // Each file has content "x", so its size is 1, and rs "9", so its rep_size is 9; files are named
  // r0 up to r{n-1} with hashes h0 up to h{n-1}.
  for (int i = 0; i < n; ++i) server.add_replay_file("r" + std::to_string(i) + ".rep.gz", "x", tags("h" + std::to_string(i), "9"));
}

TEST(DriveList, EmptyDriveAnswersAnEmptyList) {
  DriveEnv env;
  // With no files the listing still sends exactly one request, whose encoded target fixes the
  // query, the sort order, the page size and the fields asked for.
  auto answer = drive_list();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, ordered_json::array());
  const auto seen = env.server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target,
            "/drive/v3/files?q=appProperties%20has%20%7B%20key%3D%27qel%27%20and%20value%3D%27rep1%27%20%7D%20and%20"
            "trashed%3Dfalse&orderBy=createdTime%20desc&pageSize=200&spaces=drive&fields=nextPageToken%2C"
            "files%28id%2Cname%2Csize%2CcreatedTime%2CappProperties%29");
}

TEST(DriveList, AllPagesNewestFirstInTheAnswersShape) {
  DriveEnv env;
  // 450 files at 200 a page take three requests (200, 200, 50), and the third one carries the
  // token p400; newest first puts r449 at index 0.
  fill(env.server, 450);
  auto answer = drive_list();
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 450u);
  EXPECT_EQ((*answer)[0]["name"], "r449.rep.gz");
  EXPECT_EQ((*answer)[449]["name"], "r0.rep.gz");
  EXPECT_EQ((*answer)[0].dump(), R"({"id":"f450","name":"r449.rep.gz","size":1,"created":")" +
                                     env.server.files()[449].created + R"(","hash":"h449","rep_size":9})");
  const auto seen = env.server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].query.at("pageToken"), "p400");
  EXPECT_EQ(seen[1].headers.at("authorization"), "Bearer test-token");
  // The token is fetched once for the whole listing and reused on every page.
  EXPECT_EQ(env.token_calls, 1);
}

TEST(DriveList, StopsOnceTwoThousandFilesAreHeld) {
  DriveEnv env;
  // 2600 files at 200 a page: the listing stops after the tenth page, once 2000 files are held,
  // and asks for nothing more.
  fill(env.server, 2600);
  auto files = list_drive_replays();
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(files->size(), 2000u);
  EXPECT_EQ(env.server.requests().size(), 10u);
}

// Drive answers that never end by themselves: the listing stops on its own rules and answers
// the files gathered so far. Each page is made by `page(n)` for the n-th request (from 1).
TEST(DriveList, EndsPagesThatWouldGoOnForEver) {
  // Builds n entries with distinct ids, so that every entry counts as a file.
  auto files = [](int n) {
    json list = json::array();
    for (int i = 0; i < n; ++i) list.push_back({{"id", "x" + std::to_string(i)}, {"name", "x.rep.gz"}});
    return list;
  };
  // The expected counts show the stops: 20 empty pages in a row end the listing, but 19 do not;
  // 100 requests end it; and so does a token that was already sent, a token equal to the last one,
  // or an empty token.
  struct Case {
    const char* what;
    std::function<json(int)> page;
    std::size_t requests, listed;
  } cases[] = {
      {"empty pages with fresh tokens", [&](int n) { return json{{"files", files(0)}, {"nextPageToken", "t" + std::to_string(n)}}; }, 20, 0},
      {"19 empty pages, then files",
       [&](int n) { return n < 20 ? json{{"files", files(0)}, {"nextPageToken", "t" + std::to_string(n)}} : json{{"files", files(3)}}; },
       20, 3},
      {"runs of empty pages between files",
       [&](int n) {
         // Files come on pages 19, 38 and 57, so each run of empty pages is 18 long and stays
         // under the stop of 20; page 60 has no token, which ends the listing there.
         json page = {{"files", files(n % 19 == 0 ? 1 : 0)}, {"nextPageToken", "t" + std::to_string(n)}};
         if (n == 60) page.erase("nextPageToken");
         return page;
       },
       60, 3},
      {"one file a page for ever", [&](int n) { return json{{"files", files(1)}, {"nextPageToken", "t" + std::to_string(n)}}; }, 100, 100},
      {"a token sent before", [&](int n) { return json{{"files", files(2)}, {"nextPageToken", n == 3 ? "t1" : "t" + std::to_string(n)}}; }, 3, 6},
      {"the same token again", [&](int) { return json{{"files", files(2)}, {"nextPageToken", "same"}}; }, 2, 4},
      {"an empty token", [&](int) { return json{{"files", files(2)}, {"nextPageToken", ""}}; }, 1, 2},
  };
  for (const auto& c : cases) {
    DriveEnv env;
    // The counter is fresh for each case, so page numbers start again at 1.
    std::atomic<int> n{0};
    env.server.hook = [&](const HttpRequest&) -> std::optional<HttpAnswer> {
      const int k = ++n;
      // A last page far beyond every stop keeps a listing without stops from running for ever.
      if (k > 500) return HttpAnswer{200, "{}"};
      return HttpAnswer{200, c.page(k).dump()};
    };
    auto listed = list_drive_replays();
    ASSERT_TRUE(listed) << c.what << ": " << listed.error();
    EXPECT_EQ(env.server.requests().size(), c.requests) << c.what;
    EXPECT_EQ(listed->size(), c.listed) << c.what;
  }
}

TEST(DrivePage, ToleratesOddElementsAndMembers) {
  const json answer = json::parse(R"({"files":[
      {"name":"no-id"}, {"id":7,"name":"numeric"}, 5,
      {"id":"a","name":"a.rep.gz","size":"1234"},
      {"id":"b","size":12,"appProperties":{"h":"hh","rs":"abc"}},
      {"id":"c","name":3,"appProperties":[1]}],
    "nextPageToken":""})");
  // Entries without a string id are dropped: the one with no id, the numeric id and the bare 5.
  // The three kept ones get defaults for members that are missing or of the wrong type.
  const DrivePage page = parse_drive_page(answer);
  ASSERT_EQ(page.files.size(), 3u);
  // A size given as decimal text is read as a number; a missing appProperties leaves hash empty
  // and rep_size 0.
  EXPECT_EQ(page.files[0].size, 1234u);
  EXPECT_EQ(page.files[0].hash, "");
  EXPECT_EQ(page.files[0].rep_size, 0u);
  EXPECT_EQ(page.files[1].hash, "hh");
  // An rs that is not decimal text gives rep_size 0, while h is still read.
  EXPECT_EQ(page.files[1].rep_size, 0u);
  EXPECT_EQ(page.files[2].name, "");
  EXPECT_EQ(page.next_page_token, "");
  EXPECT_TRUE(parse_drive_page(json::array()).files.empty());
  // A token that is not a string leaves next_page_token disengaged, whereas an empty string gives
  // an engaged but empty token.
  EXPECT_FALSE(parse_drive_page(json{{"files", 1}, {"nextPageToken", 2}}).next_page_token);
}

TEST(DriveList, AFailingPageFailsTheWholeList) {
  DriveEnv env;
  fill(env.server, 250);
  env.server.hook = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
    // The first page is served normally, since nullopt passes the request to the fake server;
    // every request that carries a page token gets http 500.
    if (r.query.contains("pageToken")) return HttpAnswer{500, "{}"};
    return std::nullopt;
  };
  // The 200 files already read are thrown away, and the error names the status inside the general
  // sentence.
  EXPECT_EQ(drive_list().error(), "드라이브가 답하지 않았습니다(http 500). 잠시 뒤 다시 해 주세요.");
}

TEST(DriveList, AListShapedPageEndsTheListing) {
  DriveEnv env;
  fill(env.server, 250);
  env.server.hook = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
    // An array body parses to a page with no files and no token, so the listing ends and keeps the
    // first page's 200 files.
    if (r.query.contains("pageToken")) return HttpAnswer{200, "[1,2]"};
    return std::nullopt;
  };
  auto files = list_drive_replays();
  ASSERT_TRUE(files);
  EXPECT_EQ(files->size(), 200u);
}

TEST(DriveList, ExpiredTokenIsForgottenAndSignedOutAsksNothing) {
  DriveEnv env;
  // The server now expects another token, so the request answers 401, which is the kind auth: the
  // stored token is forgotten once and the expired sentence is returned.
  env.server.token = "another";
  EXPECT_EQ(drive_list().error(), "드라이브 연결이 끝났습니다(한 시간마다). 다시 눌러 주세요.");
  EXPECT_EQ(env.forgets, 1);
  // Once signed out, drive_list returns the sign-in sentence without a request; the request count
  // stays at the single one made earlier.
  env.sentence = "구글 계정으로 로그인해 주세요.";
  EXPECT_EQ(drive_list().error(), "구글 계정으로 로그인해 주세요.");
  EXPECT_EQ(env.server.requests().size(), 1u);
}

}  // namespace
}  // namespace qel::drive::test
