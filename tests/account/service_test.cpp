// The HTTP client, the reading of answers and the sentences they turn into.
#include <gtest/gtest.h>

#include "account/service.h"
#include "account_env.h"

namespace qel::test {
namespace {

using account::read_json_reply;

class Service : public AccountEnv {
 protected:
  std::expected<nlohmann::json, std::string> fetch(FakeResponse r) {
    web.on([r](const FakeRequest&) { return r; });
    auto client = account::service_client();
    return read_json_reply(client.get(web.base() + "/x"));
  }
};

TEST_F(Service, AnswersAsValuesOrKinds) {
  struct Case {
    FakeResponse reply;
    std::string kind;  // empty: a value
  } cases[] = {
      {{429, R"({"error":"rate"})"}, "rate"},
      {{400, R"({"error":"invalid_grant","error_description":"x"})"}, "invalid_grant"},
      {{500, "<html>oops</html>"}, "http 500"},
      {{400, R"({"error":""})"}, "http 400"},
      {{400, R"({"error":7})"}, "http 400"},
      {{401, R"(["error"])"}, "http 401"},
      {{200, "not json"}, "json"},
      {{200, R"([1,2])"}, ""},
      {{200, R"({"error":"rate"})"}, ""},
  };
  for (const auto& c : cases) {
    auto r = fetch(c.reply);
    if (c.kind.empty()) {
      EXPECT_TRUE(r) << c.reply.body;
    } else {
      ASSERT_FALSE(r) << c.reply.body;
      EXPECT_EQ(r.error(), c.kind) << c.reply.body;
    }
  }
}

TEST_F(Service, NoAnswerIsNet) {
  auto client = account::service_client();
  EXPECT_EQ(read_json_reply(client.get(dead_address() + "/x")).error(), "net");
}

TEST_F(Service, OversizedBodyIsUnreadable) {
  auto r = fetch({200, "\"" + std::string(account::kMaxReplyBytes, 'a') + "\""});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "json");
}

TEST_F(Service, InvalidUtf8IsReplaced) {
  auto r = fetch({200, "{\"name\":\"a\xFF\xC3\"}"});
  ASSERT_TRUE(r);
  EXPECT_EQ(account::json_text(*r, "name"), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(Service, IdentifiesItselfAndIgnoresProxySettings) {
  EnvGuard p1{"http_proxy", dead_address()}, p2{"HTTP_PROXY", dead_address()}, p3{"ALL_PROXY", dead_address()};
  ASSERT_TRUE(fetch({200, "{}"}));
  ASSERT_EQ(web.requests().size(), 1u);
  EXPECT_EQ(web.requests()[0].header("user-agent"), "QELHelper/0.1.13");
}

TEST_F(Service, FollowsRedirects) {
  web.on([&](const FakeRequest& r) {
    if (r.path() == "/x") {
      FakeResponse moved(302, "");
      moved.extra_headers = "Location: /y\r\n";
      return moved;
    }
    return FakeResponse(200, R"({"at":"y"})");
  });
  auto client = account::service_client();
  auto r = read_json_reply(client.get(web.base() + "/x"));
  ASSERT_TRUE(r);
  EXPECT_EQ(account::json_text(*r, "at"), "y");
}

TEST(ServiceText, Sentences) {
  struct Case {
    const char* kind;
    const char* sentence;
  } cases[] = {
      {"db", "지금은 로그인을 쓸 수 없습니다. 잠시 뒤 다시 해 주세요."},
      {"disabled", "지금은 로그인을 쓸 수 없습니다. 잠시 뒤 다시 해 주세요."},
      {"net", "인터넷에 닿지 않습니다. 연결을 확인한 뒤 다시 눌러 주세요."},
      {"rate", "잠시 뒤 다시 해 주세요(짧은 사이에 너무 많이 눌렀습니다)."},
      {"nonce", "로그인 확인에 실패했습니다. 다시 눌러 주세요."},
      {"token", "로그인 확인에 실패했습니다. 다시 눌러 주세요."},
      {"invalid_grant", "구글 확인이 끝나 버렸습니다. 다시 눌러 주세요."},
      {"json", "로그인하지 못했습니다(json). 잠시 뒤 다시 해 주세요."},
      {"http 502", "로그인하지 못했습니다(http 502). 잠시 뒤 다시 해 주세요."},
      {"Rate", "로그인하지 못했습니다(Rate). 잠시 뒤 다시 해 주세요."},
  };
  for (const auto& c : cases) EXPECT_EQ(account::service_error_text(c.kind), c.sentence) << c.kind;
}

TEST(ServiceText, SmallHelpers) {
  EXPECT_EQ(account::percent_encode(""), "");
  EXPECT_EQ(account::percent_encode("AZaz09-_.~"), "AZaz09-_.~");
  EXPECT_EQ(account::percent_encode("a b/:ü+"), "a%20b%2F%3A%C3%BC%2B");
  auto j = nlohmann::json::parse(R"({"s":"","n":1,"z":null,"a":"x"})");
  EXPECT_EQ(account::json_text(j, "s"), "");
  EXPECT_EQ(account::json_text(j, "n"), "");
  EXPECT_EQ(account::json_text(j, "z"), "");
  EXPECT_EQ(account::json_text(j, "missing"), "");
  EXPECT_EQ(account::json_text(j, "a"), "x");
  EXPECT_EQ(account::json_text(nlohmann::json::array(), "a"), "");
  // Overlong forms, surrogates and cut sequences are ill-formed.
  EXPECT_EQ(account::utf8_lossy("\xC0\xAF|\xED\xA0\x80|\xE2\x82|\xF0\x9F\x98\x80"),
            "\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD|\xF0\x9F\x98\x80");
}

TEST(ServiceText, TokenLifetime) {
  using account::token_lifetime_ms;
  auto j = [](const char* t) { return nlohmann::json::parse(t); };
  EXPECT_EQ(token_lifetime_ms(j(R"({"expires_in":3599})")), 3'599'000);
  EXPECT_EQ(token_lifetime_ms(j(R"({"expires_in":-5})")), -5'000);
  for (const char* t : {R"({})", R"({"expires_in":1.5})", R"({"expires_in":"3599"})", R"([])"})
    EXPECT_EQ(token_lifetime_ms(j(t)), 3'600'000) << t;
  EXPECT_EQ(account::expiry_at(INT64_MAX - 1, token_lifetime_ms(j(R"({"expires_in":9223372036854775807})"))),
            INT64_MAX);
}

}  // namespace
}  // namespace qel::test
