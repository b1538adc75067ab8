// The HTTP client, the reading of answers and the sentences they turn into.
#include <gtest/gtest.h>

#include "account/service.h"
#include "account_env.h"

namespace qel::test {
namespace {

using account::read_json_reply;

class Service : public AccountEnv {
 protected:
  // Answers every request on web with r, runs one GET through a fresh service client and
  // classifies the reply with read_json_reply, so each call shows how exactly one reply is read.
  std::expected<nlohmann::json, std::string> fetch(FakeResponse r) {
    // The handler is replaced on every call, so the cases of a loop never see each other's
    // replies.
    web.on([r](const FakeRequest&) { return r; });
    auto client = account::service_client();
    return read_json_reply(client.get(web.base() + "/x"));
  }
};

// Classification rules shown by the table. A non-2xx reply whose "error" is a non-empty string
// gives that string. Any other non-2xx reply gives "http <status>", even when its body is too deep
// to parse. A 2xx body that cannot be parsed gives "json". Any parsed 2xx body is a value, even
// one shaped like an error object.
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
      // Nesting a small stack could not copy is refused as it is read; 512 levels still read.
      {{200, R"({"user":)" + std::string(100000, '[') + std::string(100000, ']') + "}"}, "json"},
      {{400, R"({"error":"rate","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}"}, "http 400"},
      {{200, std::string(512, '[') + std::string(512, ']')}, ""},
  };
  for (const auto& c : cases) {
    auto r = fetch(c.reply);
    // Failure messages are labelled with only the first 40 bytes, because the nesting cases are
    // about 200,000 bytes long.
    const std::string shown = c.reply.body.substr(0, 40);
    if (c.kind.empty()) {
      EXPECT_TRUE(r) << shown;
    } else {
      // ASSERT stops the case before error() could be read from a value.
      ASSERT_FALSE(r) << shown;
      EXPECT_EQ(r.error(), c.kind) << shown;
    }
  }
}

// A request that no server answers yields the kind "net", not an HTTP status.
TEST_F(Service, NoAnswerIsNet) {
  auto client = account::service_client();
  EXPECT_EQ(read_json_reply(client.get(dead_address() + "/x")).error(), "net");
}

// The body is a JSON string of kMaxReplyBytes letters plus its two quotes, so its length is
// kMaxReplyBytes + 2. It is valid JSON, yet it must still be refused as "json".
TEST_F(Service, OversizedBodyIsUnreadable) {
  auto r = fetch({200, "\"" + std::string(account::kMaxReplyBytes, 'a') + "\""});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "json");
}

TEST_F(Service, InvalidUtf8IsReplaced) {
  // The body holds a stray 0xFF and a lead byte 0xC3 that the closing quote cuts off. The read
  // still succeeds, and the name keeps "a" followed by one replacement sequence for each of the
  // two bad bytes.
  auto r = fetch({200, "{\"name\":\"a\xFF\xC3\"}"});
  ASSERT_TRUE(r);
  EXPECT_EQ(account::json_text(*r, "name"), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The proxy variables point to an address that no server answers. If the client used them, the
// fetch would fail. So a success with exactly one request recorded on web shows they were
// bypassed. The User-Agent header is compared in full.
TEST_F(Service, IdentifiesItselfAndIgnoresProxySettings) {
  EnvGuard p1{"http_proxy", dead_address()}, p2{"HTTP_PROXY", dead_address()}, p3{"ALL_PROXY", dead_address()};
  ASSERT_TRUE(fetch({200, "{}"}));
  ASSERT_EQ(web.requests().size(), 1u);
  EXPECT_EQ(web.requests()[0].header("user-agent"), "QELHelper/0.1.13");
}

// An empty-body redirect whose Location header is where. The status defaults to 302, and tests
// pass 307 when the method and body must be kept.
FakeResponse moved_to(const std::string& where, int status = 302) {
  FakeResponse moved(status, "");
  moved.extra_headers = "Location: " + where + "\r\n";
  return moved;
}

// A relative Location, then one without a path whose query must still arrive (the sign-in's
// return address has that form).
TEST_F(Service, FollowsRedirects) {
  // The chain goes from /x by a relative Location to /y. From /y it goes to the bare base, which
  // has a query but no path. The last handler echoes back the target it received.
  web.on([&](const FakeRequest& r) {
    if (r.path() == "/x") return moved_to("/y");
    if (r.target == "/y") return moved_to(web.base() + "?state=s&code=4%2F0");
    return FakeResponse(200, nlohmann::json{{"at", r.target}}.dump());
  });
  auto client = account::service_client();
  auto r = read_json_reply(client.get(web.base() + "/x"));
  ASSERT_TRUE(r);
  // The missing path arrives as "/", and the query reaches the server unchanged with its %2F still
  // encoded.
  EXPECT_EQ(account::json_text(*r, "at"), "/?state=s&code=4%2F0");
}

TEST_F(Service, RedirectToAnotherHostOverHttpIsNotFollowed) {
  FakeServer foreign("127.0.0.2");
  foreign.on([](const FakeRequest&) { return FakeResponse(200, R"({"at":"foreign"})"); });
  web.on([&](const FakeRequest&) { return moved_to(foreign.base() + "/y"); });
  auto client = account::service_client();
  auto refused = read_json_reply(client.get(web.base() + "/x"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "net");
  EXPECT_TRUE(foreign.requests().empty());
}

// After a 307 to another server, the method and body go along, but the Cookie header given for the
// first server stays behind.
TEST_F(Service, CredentialsStayWithTheirOwnServer) {
  web.on([&](const FakeRequest&) { return moved_to(google.base() + "/y", 307); });
  google.on([](const FakeRequest&) { return FakeResponse(200, "{}"); });
  auto client = account::service_client();
  ASSERT_TRUE(read_json_reply(client.post_json(web.base() + "/x", "{}", {{"Cookie", "__Yxza-hidf=s"}})));
  ASSERT_EQ(google.requests().size(), 1u);
  const auto there = google.requests()[0];
  EXPECT_EQ(there.method, "POST");
  EXPECT_EQ(there.body, "{}");
  EXPECT_EQ(there.header("cookie"), "");
  EXPECT_EQ(web.requests()[0].header("cookie"), "__Yxza-hidf=s");
}

TEST(Redirects, WhereAndHow) {
  struct Case {
    const char *from, *method;
    long status;
    const char* to;
    // The defaults let rows for refused hops, or plain followed hops, leave out the flags.
    bool followed, becomes_get = false, same_origin = false;
  } cases[] = {
      {"https://a.example/x", "GET", 302, "https://b.example/y", true},
      {"https://a.example/x", "GET", 301, "https://a.example/y", true, false, true},
      {"https://a.example/x", "GET", 302, "http://a.example/y", false},
      {"https://a.example/x", "GET", 302, "http://127.0.0.1:8/y", false},
      {"http://127.0.0.1:7/x", "GET", 302, "http://127.0.0.1:8/y", true},
      {"http://127.0.0.1:7/x", "GET", 302, "http://127.0.0.1:7/y", true, false, true},
      {"http://127.0.0.1:7/x", "GET", 302, "http://127.0.0.2:7/y", false},
      {"http://127.0.0.1:7/x", "GET", 302, "http://localhost:7/y", false},
      {"http://127.0.0.1:7/x", "GET", 302, "https://b.example/y", true},
      {"http://[::1]:7/x", "GET", 302, "http://[::1]:8/y", true},
      {"http://[::1]:7/x", "GET", 302, "http://127.0.0.1:8/y", false},
      {"http://localhost:7/x", "GET", 302, "http://localhost:8/y", false},
      {"http://127.0.0.1:7/x", "GET", 302, "ftp://127.0.0.1/y", false},
      {"http://127.0.0.1:7/x", "GET", 302, "file:///etc/passwd", false},
      {"https://a.example/x", "POST", 302, "https://a.example/y", true, true, true},
      {"https://a.example/x", "POST", 301, "https://a.example/y", true, true, true},
      {"https://a.example/x", "PATCH", 303, "https://a.example/y", true, true, true},
      {"https://a.example/x", "POST", 307, "https://a.example/y", true, false, true},
      {"https://a.example/x", "PATCH", 302, "https://a.example/y", true, false, true},
  };
  for (const auto& c : cases) {
    auto hop = account::redirect_hop(c.from, c.method, c.status, c.to);
    std::string what = std::string(c.from) + " " + c.method + " " + std::to_string(c.status) + " -> " + c.to;
    ASSERT_EQ(hop.has_value(), c.followed) << what;
    // A refused hop has no fields to compare.
    if (!hop) continue;
    EXPECT_EQ(hop->url, c.to) << what;
    EXPECT_EQ(hop->becomes_get, c.becomes_get) << what;
    EXPECT_EQ(hop->same_origin, c.same_origin) << what;
  }
}

// service_error_text matches kinds exactly and case-sensitively. "db" and "disabled" share one
// sentence, as do "nonce" and "token". An unknown kind such as "Rate" or "http 502" is placed in
// parentheses inside a generic sentence.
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

// percent_encode keeps only A–Z, a–z, 0–9 and -_.~ as they are. It escapes every other byte in
// upper-case hex, so ü becomes two escapes. json_text yields "" for anything but a string member,
// including null, numbers, missing keys and non-objects.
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

// An integer expires_in is seconds times 1000, and negatives are kept: -5 becomes -5,000. A
// fraction, a string, a missing key or a non-object body all fall back to one hour, 3,600,000 ms.
TEST(ServiceText, TokenLifetime) {
  using account::token_lifetime_ms;
  auto j = [](const char* t) { return nlohmann::json::parse(t); };
  EXPECT_EQ(token_lifetime_ms(j(R"({"expires_in":3599})")), 3'599'000);
  EXPECT_EQ(token_lifetime_ms(j(R"({"expires_in":-5})")), -5'000);
  for (const char* t : {R"({})", R"({"expires_in":1.5})", R"({"expires_in":"3599"})", R"([])"})
    EXPECT_EQ(token_lifetime_ms(j(t)), 3'600'000) << t;
  // A lifetime of INT64_MAX seconds cannot be multiplied by 1000 in 64 bits. Added to INT64_MAX -
  // 1, expiry_at must clamp the sum at INT64_MAX instead of wrapping.
  EXPECT_EQ(account::expiry_at(INT64_MAX - 1, token_lifetime_ms(j(R"({"expires_in":9223372036854775807})"))),
            INT64_MAX);
}

}  // namespace
}  // namespace qel::test
