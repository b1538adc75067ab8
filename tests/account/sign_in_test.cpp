// Browser sign-in against stand-in servers: Google's authorization page answers with a
// redirect back to the loopback listener, as a browser would follow it.
#include <gtest/gtest.h>

#include <future>

#include "account/commands.h"
#include "account/redirect.h"
#include "account/service.h"
#include "account/settings.h"
#include "account/sign_in.h"
#include "account_env.h"

namespace qel::test {
namespace {

// The Drive scope the token replies grant and the authorization request asks for.
constexpr const char* kDrive = "https://www.googleapis.com/auth/drive.file";

// The browser opener is replaced by one that records the URL and fetches it through the service
// client on another thread, following Google's 302 back to the loopback listener. web serves the
// nonce and the desktop exchange. Google's authorization page redirects to redirect_uri with the
// state, and with a code unless refuse is set.
class SignIn : public AccountEnv {
 protected:
  SignIn() {
    account::set_browser_opener([this](const std::string& url) -> std::expected<void, std::string> {
      opened = url;
      // The fetch runs on its own thread, so the opener can return at once while sign-in waits for
      // the listener to be called.
      browser = std::async(std::launch::async, [url] {
        auto client = account::service_client();
        auto page = client.get(url);
        // Yields the page shown after the redirect, or "" if the request failed or had no body.
        return page && page->body ? *page->body : std::string();
      });
      return {};
    });
    web.on([this](const FakeRequest& r) -> FakeResponse {
      if (r.path() == "/api/a/dnonce") return {200, R"({"nonce":"n-1"})"};
      if (r.path() == "/api/a/desktop") return desktop;
      return {404, "{}"};
    });
    google.on([this](const FakeRequest& r) -> FakeResponse {
      if (r.path() == "/o/oauth2/v2/auth") {
        // The challenge is kept, so it can later be checked against the verifier sent to /token.
        challenge = query_param(r.target, "code_challenge");
        std::string back = query_param(r.target, "redirect_uri") + "?state=" + query_param(r.target, "state");
        if (!refuse) back += "&code=4%2F0code";
        FakeResponse moved(302, "");
        moved.extra_headers = "Location: " + back + "\r\n";
        return moved;
      }
      if (r.path() == "/token") return tokens;
      return {404, "{}"};
    });
  }
  // Waits for any browser fetch still running before the fixture and its servers are torn down.
  ~SignIn() override {
    if (browser.valid()) browser.wait();
  }

  // Reads one field from the first /token request. The form body is turned into a query string by
  // putting "?" in front of it, and "" is returned if there was no such request.
  std::string form(const std::string& name) {
    for (const auto& r : google.requests())
      if (r.path() == "/token") return query_param("?" + r.body, name);
    return {};
  }

  std::string opened, challenge;
  std::future<std::string> browser;
  bool refuse = false;
  // The default reply includes a refresh token and a scope listing kDrive, so Drive is granted.
  FakeResponse tokens{200, std::string(R"({"id_token":"idt","access_token":"ya29.a","refresh_token":"1//r",)") +
                               R"("expires_in":3599,"scope":"openid )" + kDrive + R"( email"})"};
  FakeResponse desktop{200, R"({"token":"sess-new","user":{"name":"농구왕","email":"k@example.com"}})"};
};

// The old session is replaced without a sign-out request. The browser page reports success, and
// the state shows the name and email from the desktop answer.
TEST_F(SignIn, FullRoundTrip) {
  sign_in_as(session("old-session"));
  auto r = account::account_login();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), R"({"enabled":true,"logged_in":true,"name":"농구왕","email":"k@example.com","drive":true,"offline":false})");
  EXPECT_NE(browser.get().find("로그인했습니다. 이 창을 닫고 QEL 도우미로 돌아가세요."), std::string::npos);

  // The authorization address.
  auto redirect = query_param(opened, "redirect_uri");
  EXPECT_TRUE(redirect.starts_with("http://127.0.0.1:")) << redirect;
  EXPECT_EQ(redirect.find('/', 7), std::string::npos);
  EXPECT_EQ(query_param(opened, "client_id"), "test-client.example");
  EXPECT_EQ(query_param(opened, "scope"), std::string("openid email profile ") + kDrive);
  EXPECT_EQ(query_param(opened, "nonce"), "n-1");
  EXPECT_EQ(query_param(opened, "code_challenge_method"), "S256");
  // 22 characters is the length random_token(16) produces.
  EXPECT_EQ(query_param(opened, "state").size(), 22u);
  EXPECT_NE(opened.find("&access_type=offline&prompt=consent&include_granted_scopes=true"), std::string::npos);

  // The code exchange proves the verifier behind the challenge.
  EXPECT_EQ(form("code"), "4/0code");
  EXPECT_EQ(form("redirect_uri"), redirect);
  EXPECT_EQ(form("grant_type"), "authorization_code");
  EXPECT_EQ(form("client_secret"), "TESTSEC-0123456789abcdefghij_-ABCDEFGH");
  // 43 characters is the length random_token(32) produces.
  EXPECT_EQ(form("code_verifier").size(), 43u);
  EXPECT_EQ(account::pkce_challenge(form("code_verifier")), challenge);

  auto desk = web.requests().back();
  EXPECT_EQ(desk.path(), "/api/a/desktop");
  EXPECT_EQ(desk.body, R"({"credential":"idt"})");
  EXPECT_EQ(desk.header("content-type"), "application/json");
  EXPECT_EQ(web.count("/api/a/logout"), 0u) << "the old session is replaced without a sign-out";

  // Reloads the store as after a restart, to show that the new session and refresh token were
  // saved.
  account::reset_account_store_for_tests();
  auto store = account::lock_account();
  ASSERT_TRUE(store->session);
  EXPECT_EQ(store->session->session, "sess-new");
  EXPECT_EQ(store->session->refresh, "1//r");
}

// Drive is granted only when there is a refresh token and the scope contains kDrive as a whole
// space-separated word. kDrive + "/x" does not count. The name is taken only from a string
// user.name. Sign-in succeeds even when the user is missing or null.
TEST_F(SignIn, WhatTheAnswersGrant) {
  struct Case {
    std::string token_body, desktop_body;
    bool drive;
    std::string name;
  } cases[] = {
      {std::string(R"({"id_token":"i","refresh_token":"1//r","scope":")") + kDrive + R"("})",
       R"({"token":"s","user":{"name":"a","email":"b"}})", true, "a"},
      {std::string(R"({"id_token":"i","scope":")") + kDrive + R"("})", R"({"token":"s"})", false, ""},
      {R"({"id_token":"i","refresh_token":"1//r","scope":"openid email"})", R"({"token":"s","user":null})", false, ""},
      {std::string(R"({"id_token":"i","refresh_token":"1//r","scope":"openid  )") + kDrive + R"(/x"})",
       R"({"token":"s","user":{"name":5}})", false, ""},
  };
  for (const auto& c : cases) {
    tokens = {200, c.token_body};
    desktop = {200, c.desktop_body};
    auto r = account::account_login();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["drive"], c.drive) << c.token_body;
    EXPECT_EQ((*r)["name"], c.name) << c.desktop_body;
    // Lets this case's browser fetch finish before the next case's opener replaces browser.
    browser.wait();
    // No expires_in: the access token serves one hour.
    auto store = account::lock_account();
    EXPECT_NEAR(static_cast<double>(store->access_expiry - account::now_ms()), 3'600'000.0, 10'000.0);
  }
}

// The cases fail at different stages. The token exchange can fail, or succeed without an id_token.
// The desktop exchange can be rate-limited or lack a token, or the user can refuse. Each failure
// leaves no session and no file, and the loop's next sign_in shows the earlier attempt no longer
// blocks it.
TEST_F(SignIn, FailuresLeaveTheStoreAndFreeTheNextTry) {
  struct Case {
    FakeResponse tok, desk;
    bool refused;
    std::string sentence;
  } cases[] = {
      {{400, R"({"error":"invalid_grant"})"}, desktop, false, "구글 확인이 끝나 버렸습니다. 다시 눌러 주세요."},
      {{200, R"({"access_token":"a"})"}, desktop, false, "로그인 확인에 실패했습니다. 다시 눌러 주세요."},
      {tokens, {429, R"({"error":"rate"})"}, false, "잠시 뒤 다시 해 주세요(짧은 사이에 너무 많이 눌렀습니다)."},
      {tokens, {200, R"({"user":{}})"}, false, "로그인하지 못했습니다(json). 잠시 뒤 다시 해 주세요."},
      {tokens, desktop, true, "로그인을 취소했습니다."},
  };
  for (const auto& c : cases) {
    tokens = c.tok;
    desktop = c.desk;
    refuse = c.refused;
    auto r = account::sign_in();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.sentence);
    browser.wait();
    EXPECT_FALSE(account::lock_account()->session);
    EXPECT_FALSE(std::filesystem::exists(account::account_file()));
  }
  // Only the last case's page is read: the refused sign-in tells the browser that no sign-in
  // happened.
  if (browser.valid()) {
    EXPECT_NE(browser.get().find("로그인을 하지 않았습니다."), std::string::npos);
  }
}

// The nonce fetch comes first. An unreachable service gives the "net" sentence, and a nonce that
// is not a string gives the "json" sentence.
TEST_F(SignIn, WebServiceOutOfReach) {
  EnvGuard down{"QEL_SERVICE_BASE", dead_address()};
  auto r = account::sign_in();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "인터넷에 닿지 않습니다. 연결을 확인한 뒤 다시 눌러 주세요.");
  web.on([](const FakeRequest&) { return FakeResponse{200, R"({"nonce":5})"}; });
  EnvGuard up{"QEL_SERVICE_BASE", web.base()};
  EXPECT_EQ(account::sign_in().error(), "로그인하지 못했습니다(json). 잠시 뒤 다시 해 주세요.");
}

// This opener never visits the URL, so the first sign-in stays waiting for the browser. A second
// attempt made meanwhile is refused with the "already open" sentence. Fetching the URL by hand
// then lets the first attempt finish.
TEST_F(SignIn, OneAtATime) {
  std::promise<std::string> url;
  std::promise<void> release;
  auto go = release.get_future().share();
  account::set_browser_opener([&](const std::string& u) -> std::expected<void, std::string> {
    url.set_value(u);
    return {};
  });
  auto first = std::async(std::launch::async, [] { return account::sign_in(); });
  std::string auth_url = url.get_future().get();  // the first one now waits for the browser
  auto second = account::sign_in();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "이미 로그인 창이 열려 있습니다. 브라우저에서 마저 해 주세요.");
  auto client = account::service_client();
  (void)client.get(auth_url);  // the browser comes back; the first sign-in completes
  auto r = first.get();
  EXPECT_TRUE(r) << r.error();
}

// The opener's own error text is returned as the sign-in error.
TEST_F(SignIn, BrowserThatCannotStart) {
  account::set_browser_opener([](const std::string&) -> std::expected<void, std::string> {
    return std::unexpected("브라우저를 열지 못했습니다.");
  });
  EXPECT_EQ(account::sign_in().error(), "브라우저를 열지 못했습니다.");
}

TEST(Pkce, KnownAnswerAndTokens) {
  // SHA-256 of "abc" in URL-safe Base64 without padding.
  EXPECT_EQ(account::pkce_challenge("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
  // Shows the URL-safe alphabet ('-' and '_' in place of '+' and '/') and no padding.
  EXPECT_EQ(account::base64url("\xfb\xff"), "-_8");
  // random_token(n) encodes n random bytes, which gives 43 characters for 32 bytes and 22 for 16.
  // Two draws differ.
  auto a = account::random_token(32), b = account::random_token(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 43u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(account::random_token(16)->size(), 22u);
}

}  // namespace
}  // namespace qel::test
