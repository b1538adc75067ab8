/*
 * Tests the request layer shared by the Drive commands. It turns error kinds into user sentences,
 * forgetting the token only on "auth". It checks the content hash, the suffix and number helpers
 * and the percent-encoding used in query strings. drive_request maps HTTP status codes to kinds,
 * sends the bearer token and limits redirects. drive_json adds limits on body size and nesting and
 * replaces invalid UTF-8.
 */
#include <gtest/gtest.h>

#include "drive/request.h"
#include "drive_env.h"
#include "support/fake_http.h"

namespace qel::drive::test {
namespace {

TEST(DriveErrorText, SentencesByKind) {
  DriveEnv env;
  const std::string general_open = "드라이브가 답하지 않았습니다(";
  struct Case {
    std::string kind, sentence;
  } cases[] = {
      {"net", "인터넷에 닿지 않습니다."},
      {"missing", "드라이브에서 그 파일을 못 찾았습니다(이미 지웠을 수 있습니다)."},
      {"forbidden", "드라이브가 거절했습니다(용량이 가득 찼거나 권한이 없습니다)."},
      {"Auth", general_open + "Auth). 잠시 뒤 다시 해 주세요."},
      {"http 503", general_open + "http 503). 잠시 뒤 다시 해 주세요."},
      {"json", general_open + "json). 잠시 뒤 다시 해 주세요."},
      {"gzip", general_open + "gzip). 잠시 뒤 다시 해 주세요."},
      {"too-big", general_open + "too-big). 잠시 뒤 다시 해 주세요."},
  };
  // The kinds net, missing and forbidden have their own sentences; any other kind, including
  // "Auth" in another case, is wrapped in the general sentence with the kind in parentheses.
  for (const auto& c : cases) EXPECT_EQ(drive_error_text(c.kind), c.sentence) << c.kind;
  // None of the kinds above forgot the token; the next line shows that only the exact "auth" does.
  EXPECT_EQ(env.forgets, 0) << "only the exact kind auth forgets the token";
  EXPECT_EQ(drive_error_text("auth"), "드라이브 연결이 끝났습니다(한 시간마다). 다시 눌러 주세요.");
  EXPECT_EQ(env.forgets, 1);
}

TEST(DriveAccess, WithoutATokenSourceAsksToSignIn) {
  // An empty token source cannot give a token, so access answers the sign-in sentence.
  set_drive_auth({});
  EXPECT_EQ(drive_access().error(), "구글 계정으로 로그인해 주세요.");
}

TEST(ContentHash, FirstTwelveDigestBytesInHex) {
  // 24 hex digits are the first 12 bytes of the digest; the second value is the digest of empty
  // input.
  EXPECT_EQ(content_hash(bytes("abc")), "ba7816bf8f01cfea414140de");
  EXPECT_EQ(content_hash({}), "e3b0c44298fc1c149afbf4c8");
}

TEST(StripGzSuffix, RemovesOneEndingInAnyCase) {
  struct Case {
    std::string in, out;
  } cases[] = {{"a.rep.GZ", "a.rep"},     {"a.rep", "a.rep"},       {".gz", ""},  {"gz", "gz"},
               {"a.rep.gz.gz", "a.rep.gz"}, {"닉.rep.Gz", "닉.rep"}, {"", ""}};
  // Only one trailing ".gz" is removed, in any case, and only with its dot: "gz" stays, ".gz"
  // becomes empty, and "a.rep.gz.gz" keeps one ".gz".
  for (const auto& c : cases) EXPECT_EQ(strip_gz_suffix(c.in), c.out) << c.in;
}

TEST(JsonUnsigned, ReadsCountsAsNumbersOrDecimalText) {
  struct Case {
    json value;
    std::uint64_t out;
  } cases[] = {{" 42 ", 42},
               {"\u3000 7\xC2\xA0", 7},
               {"+7", 7},
               {"-0", 0},
               {"", 0},
               {"+", 0},
               {"12a", 0},
               {"18446744073709551615", 18446744073709551615ull},
               {"18446744073709551616", 0},
               {1234, 1234},
               {18446744073709551615ull, 18446744073709551615ull},
               {12.0, 0},
               {-3, 0},
               {true, 0},
               {nullptr, 0},
               {json::array({1}), 0}};
  // Text is trimmed of ASCII and Unicode spaces (U+3000, U+00A0) and may carry a leading "+";
  // anything left that is not digits, or a value past 2^64-1, gives 0. Numbers count only when
  // they are non-negative integers, so 12.0 and -3 give 0, as do bool, null, arrays and a null
  // pointer.
  for (const auto& c : cases) EXPECT_EQ(json_unsigned(&c.value), c.out) << c.value.dump();
  EXPECT_EQ(json_unsigned(nullptr), 0u);
}

TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
  EXPECT_EQ(percent_encode(""), "");
  EXPECT_EQ(percent_encode("aZ09-_.~"), "aZ09-_.~");
  // Each UTF-8 byte is encoded on its own in uppercase hex, so "ü" becomes %C3%BC.
  EXPECT_EQ(percent_encode("a b/:ü"), "a%20b%2F%3A%C3%BC");
}

TEST(DriveRequest, ClassifiesAnswersAndCarriesTheToken) {
  DriveEnv env;
  int status = 204;
  env.server.hook = [&](const HttpRequest&) { return HttpAnswer{status, "", "text/plain"}; };
  DriveRequest r;
  r.url = drive_api_base() + "/files/x";
  r.token = "tok";
  struct Case {
    int status;
    std::string kind;
  } cases[] = {{204, ""}, {400, "http 400"}, {401, "auth"}, {403, "forbidden"}, {404, "missing"}, {500, "http 500"}};
  // 2xx succeeds; 401 is auth, 403 forbidden and 404 missing; any other status becomes "http N".
  for (const auto& c : cases) {
    status = c.status;
    auto reply = drive_request(r);
    if (c.kind.empty()) {
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(reply->status, 204);
    } else {
      EXPECT_EQ(reply.error(), c.kind);
    }
  }
  auto seen = env.server.requests();
  ASSERT_FALSE(seen.empty());
  // The token travels as a Bearer authorization header, and drive_api_base() resolves to the
  // /drive/v3 path on the fake server.
  EXPECT_EQ(seen[0].headers["authorization"], "Bearer tok");
  EXPECT_EQ(seen[0].path, "/drive/v3/files/x");
}

TEST(DriveRequest, NoServerIsNet) {
  DriveRequest r;
  r.url = "http://127.0.0.1:9/drive/v3/files";
  // A connection that fails is reported as "net".
  EXPECT_EQ(drive_request(r).error(), "net");
}

TEST(DriveRequest, FollowsRedirectsOnlyWhereAllowed) {
  qel::test::FakeServer here, other, foreign("127.0.0.2");
  std::string where;
  here.on([&](const qel::test::FakeRequest&) {
    qel::test::FakeResponse moved(302, "");
    moved.extra_headers = "Location: " + where + "\r\n";
    return moved;
  });
  other.on([](const qel::test::FakeRequest&) { return qel::test::FakeResponse(200, "{}"); });
  foreign.on([](const qel::test::FakeRequest&) { return qel::test::FakeResponse(200, "{}"); });
  DriveRequest r;
  r.url = here.base() + "/drive/v3/files";
  r.token = "tok";
  where = foreign.base() + "/y";
  // A redirect to another host is not followed; the call fails as "net" and the other host gets no
  // request.
  auto refused = drive_request(r);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "net");
  EXPECT_TRUE(foreign.requests().empty());
  // The same loopback host on another port is followed, without the token.
  where = other.base() + "/y";
  ASSERT_TRUE(drive_request(r));
  ASSERT_EQ(other.requests().size(), 1u);
  // The redirect is followed without the authorization header, while the first request still
  // carried it.
  EXPECT_EQ(other.requests()[0].header("authorization"), "");
  EXPECT_EQ(here.requests()[0].header("authorization"), "Bearer tok");
}

TEST(DriveJson, BodiesOverTenMebibytesNonJsonAndDeepJsonFail) {
  DriveEnv env;
  std::string answer;
  env.server.hook = [&](const HttpRequest&) { return HttpAnswer{200, answer}; };
  DriveRequest r;
  r.url = drive_api_base() + "/files";
  // The body is MAX_JSON_BYTES plus two quote bytes; an oversized body is reported as "net", not
  // as "json".
  answer = "\"" + std::string(MAX_JSON_BYTES, 'a') + "\"";
  EXPECT_EQ(drive_json(r).error(), "net");
  answer = "not json";
  EXPECT_EQ(drive_json(r).error(), "json");
  // Nesting a small stack could not copy is refused as it is read; 512 levels still read.
  answer = "{\"files\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(drive_json(r).error(), "json");
  answer = std::string(512, '[') + std::string(512, ']');
  EXPECT_TRUE(drive_json(r));
  answer = "{\"name\":\"a\xFF\"}";  // invalid UTF-8 is replaced, not refused
  auto ok = drive_json(r);
  ASSERT_TRUE(ok);
  // The invalid byte comes back as U+FFFD (EF BF BD).
  EXPECT_EQ((*ok)["name"], "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qel::drive::test
