#include <gtest/gtest.h>

#include "drive/commands.h"
#include "drive/listing.h"
#include "drive_env.h"

namespace qel::drive::test {
namespace {

json tags(const std::string& hash, const std::string& rs) { return {{"qel", "rep1"}, {"h", hash}, {"rs", rs}}; }

void fill(FakeDrive& server, int n) {
  for (int i = 0; i < n; ++i) server.add_replay_file("r" + std::to_string(i) + ".rep.gz", "x", tags("h" + std::to_string(i), "9"));
}

TEST(DriveList, EmptyDriveAnswersAnEmptyList) {
  DriveEnv env;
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
  EXPECT_EQ(env.token_calls, 1);
}

TEST(DriveList, StopsOnceTwoThousandFilesAreHeld) {
  DriveEnv env;
  fill(env.server, 2600);
  auto files = list_drive_replays();
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(files->size(), 2000u);
  EXPECT_EQ(env.server.requests().size(), 10u);
}

TEST(DrivePage, ToleratesOddElementsAndMembers) {
  const json answer = json::parse(R"({"files":[
      {"name":"no-id"}, {"id":7,"name":"numeric"}, 5,
      {"id":"a","name":"a.rep.gz","size":"1234"},
      {"id":"b","size":12,"appProperties":{"h":"hh","rs":"abc"}},
      {"id":"c","name":3,"appProperties":[1]}],
    "nextPageToken":""})");
  const DrivePage page = parse_drive_page(answer);
  ASSERT_EQ(page.files.size(), 3u);
  EXPECT_EQ(page.files[0].size, 1234u);
  EXPECT_EQ(page.files[0].hash, "");
  EXPECT_EQ(page.files[0].rep_size, 0u);
  EXPECT_EQ(page.files[1].hash, "hh");
  EXPECT_EQ(page.files[1].rep_size, 0u);
  EXPECT_EQ(page.files[2].name, "");
  EXPECT_EQ(page.next_page_token, "");
  EXPECT_TRUE(parse_drive_page(json::array()).files.empty());
  EXPECT_FALSE(parse_drive_page(json{{"files", 1}, {"nextPageToken", 2}}).next_page_token);
}

TEST(DriveList, AFailingPageFailsTheWholeList) {
  DriveEnv env;
  fill(env.server, 250);
  env.server.hook = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
    if (r.query.contains("pageToken")) return HttpAnswer{500, "{}"};
    return std::nullopt;
  };
  EXPECT_EQ(drive_list().error(), "드라이브가 답하지 않았습니다(http 500). 잠시 뒤 다시 해 주세요.");
}

TEST(DriveList, AListShapedPageEndsTheListing) {
  DriveEnv env;
  fill(env.server, 250);
  env.server.hook = [](const HttpRequest& r) -> std::optional<HttpAnswer> {
    if (r.query.contains("pageToken")) return HttpAnswer{200, "[1,2]"};
    return std::nullopt;
  };
  auto files = list_drive_replays();
  ASSERT_TRUE(files);
  EXPECT_EQ(files->size(), 200u);
}

TEST(DriveList, ExpiredTokenIsForgottenAndSignedOutAsksNothing) {
  DriveEnv env;
  env.server.token = "another";
  EXPECT_EQ(drive_list().error(), "드라이브 연결이 끝났습니다(한 시간마다). 다시 눌러 주세요.");
  EXPECT_EQ(env.forgets, 1);
  env.sentence = "구글 계정으로 로그인해 주세요.";
  EXPECT_EQ(drive_list().error(), "구글 계정으로 로그인해 주세요.");
  EXPECT_EQ(env.server.requests().size(), 1u);
}

}  // namespace
}  // namespace qel::drive::test
