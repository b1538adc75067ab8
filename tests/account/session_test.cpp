// Session check, sign-out and the Drive access token against stand-in servers.
#include <gtest/gtest.h>

#include <future>

#include "account/commands.h"
#include "account/drive_token.h"
#include "account/store.h"
#include "account_env.h"

namespace qel::test {
namespace {

// state() dumps and re-parses the account state to take a plain JSON snapshot, which tests compare
// after later calls.
class Session : public AccountEnv {
 protected:
  static nlohmann::json state() { return nlohmann::json::parse(account::account_state()->dump()); }
};

// While signed out, a refresh returns the current state without any request to the service.
TEST_F(Session, RefreshWhileSignedOutAsksNothing) {
  auto r = account::account_refresh();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, *account::account_state());
  EXPECT_TRUE(web.requests().empty());
}

// When the service is unreachable, or answers 401, the refresh only sets offline and keeps
// logged_in, so a 401 does not sign out. A later 200 clears offline and takes the new name. It
// keeps the stored email, because the email received is a number, and writes the name and a new
// checked time to the file.
TEST_F(Session, RefreshOfflineThenBackWithNewName) {
  sign_in_as(session());
  {
    EnvGuard down{"QEL_SERVICE_BASE", dead_address()};
    auto r = account::account_refresh();
    EXPECT_EQ((*r)["offline"], true);
    EXPECT_EQ((*r)["logged_in"], true);
  }
  web.on([](const FakeRequest&) { return FakeResponse{401, R"({"error":"auth"})"}; });
  EXPECT_EQ((*account::account_refresh())["offline"], true);
  EXPECT_EQ(state()["logged_in"], true);

  web.on([](const FakeRequest&) { return FakeResponse{200, R"({"user":{"name":"새이름","email":7}})"}; });
  auto r = account::account_refresh();
  // The state object always lists its keys in this order: enabled, logged_in, name, email, drive,
  // offline.
  EXPECT_EQ(r->dump(), R"({"enabled":true,"logged_in":true,"name":"새이름","email":"king@example.com","drive":true,"offline":false})");
  auto me = web.requests().back();
  EXPECT_EQ(me.method, "GET");
  EXPECT_EQ(me.path(), "/api/a/me");
  // The stored session is sent as the value of the __Yxza-hidf cookie.
  EXPECT_EQ(me.header("cookie"), "__Yxza-hidf=sess-1");
  auto stored = account::load_account();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->name, "새이름");
  EXPECT_GT(stored->checked, 1);
}

// A 200 answer without a user object signs out. This holds for a null user, a missing user and an
// array body alike. The file is removed and the cached access token is cleared.
TEST_F(Session, UnknownSessionSignsOut) {
  for (const char* body : {R"({"user":null})", R"({})", R"([])"}) {
    // Each round signs in again, because the round before it signed out.
    sign_in_as(session(), "ya29.x", account::now_ms() + 100'000);
    web.on([body](const FakeRequest&) { return FakeResponse{200, body}; });
    auto r = account::account_refresh();
    EXPECT_EQ((*r)["logged_in"], false) << body;
    EXPECT_FALSE(std::filesystem::exists(account::account_file())) << body;
    EXPECT_EQ(account::lock_account()->access_token, "");
  }
}

// The /me answer "user":null is held back until a second sign-in has replaced the session. That
// late answer must not sign out the newer session.
TEST_F(Session, CheckCrossingASignOutChangesOnlyOffline) {
  sign_in_as(session());
  std::promise<void> arrived, release;
  auto go = release.get_future().share();
  // arrived tells the test that the check is in flight. go is a shared future captured by value,
  // so the handler blocks until the test releases it.
  web.on([&, go](const FakeRequest& r) {
    if (r.path() == "/api/a/me") {
      arrived.set_value();
      go.wait();
      return FakeResponse{200, R"({"user":null})"};
    }
    return FakeResponse{200, "{}"};
  });
  auto check = std::async(std::launch::async, [] { return account::account_refresh(); });
  arrived.get_future().wait();
  sign_in_as(session("sess-2"));  // a new sign-in meanwhile
  release.set_value();
  auto r = check.get();
  EXPECT_EQ((*r)["logged_in"], true);
  EXPECT_EQ(account::lock_account()->session->session, "sess-2");
}

// Logout POSTs {} to /api/a/logout, with Origin set to the service base and the session cookie. It
// revokes the refresh token at /revoke as a form body with "/" written as %2F. It deletes the file
// and clears the access token, and sends exactly one request to each server.
TEST_F(Session, LogoutTellsTheServiceAndRevokes) {
  sign_in_as(session(), "ya29.x", account::now_ms() + 100'000);
  auto r = account::account_logout();
  EXPECT_EQ(r->dump(), R"({"enabled":true,"logged_in":false,"name":"","email":"","drive":false,"offline":false})");
  EXPECT_FALSE(std::filesystem::exists(account::account_file()));
  ASSERT_EQ(web.requests().size(), 1u);
  auto out = web.requests()[0];
  EXPECT_EQ(out.method, "POST");
  EXPECT_EQ(out.path(), "/api/a/logout");
  EXPECT_EQ(out.header("origin"), web.base());
  EXPECT_EQ(out.header("cookie"), "__Yxza-hidf=sess-1");
  EXPECT_EQ(out.body, "{}");
  ASSERT_EQ(google.requests().size(), 1u);
  EXPECT_EQ(google.requests()[0].path(), "/revoke");
  EXPECT_EQ(google.requests()[0].body, "token=1%2F%2Frefresh");
  EXPECT_EQ(account::lock_account()->access_token, "");
}

// The refresh token is empty, so no revoke is sent. The service is unreachable, yet logout still
// signs out locally and resets offline to false.
TEST_F(Session, LogoutWithoutNetworkOrRefreshToken) {
  sign_in_as(session("sess-1", ""));
  account::lock_account()->offline = true;
  EnvGuard down{"QEL_SERVICE_BASE", dead_address()};
  auto r = account::account_logout();
  EXPECT_EQ((*r)["logged_in"], false);
  EXPECT_EQ((*r)["offline"], false);
  EXPECT_TRUE(google.requests().empty());
}

// While signed out, a leftover unreadable file is deleted without contacting either server.
TEST_F(Session, LogoutWhileSignedOutRemovesALeftoverFile) {
  std::filesystem::create_directories(account::account_file().parent_path());
  write_file(account::account_file(), "garbage");
  auto r = account::account_logout();
  EXPECT_EQ((*r)["logged_in"], false);
  EXPECT_FALSE(std::filesystem::exists(account::account_file()));
  EXPECT_TRUE(web.requests().empty());
  EXPECT_TRUE(google.requests().empty());
}

class DriveToken : public AccountEnv {};

// The first call POSTs a refresh_token grant with client_id, client_secret, refresh_token and
// grant_type, in that order. The second call reuses the cached token. After drop_access_token, the
// next call fetches again, which makes two requests in all.
TEST_F(DriveToken, RefreshedOnceThenReused) {
  sign_in_as(session());
  google.on([](const FakeRequest&) { return FakeResponse{200, R"({"access_token":"ya29.new","expires_in":3599})"}; });
  EXPECT_EQ(account::drive_access_token().value(), "ya29.new");
  EXPECT_EQ(account::drive_access_token().value(), "ya29.new");
  ASSERT_EQ(google.requests().size(), 1u);
  EXPECT_EQ(google.requests()[0].body,
            "client_id=test-client.example&client_secret=TESTSEC-0123456789abcdefghij_-ABCDEFGH"
            "&refresh_token=1%2F%2Frefresh&grant_type=refresh_token");
  // A token Drive refused is dropped and fetched anew.
  account::drop_access_token();
  EXPECT_EQ(account::drive_access_token().value(), "ya29.new");
  EXPECT_EQ(google.requests().size(), 2u);
}

// A cached token with 61 s left is reused, and one with 59 s left is refreshed, so the reuse
// margin lies between the two. A reply without expires_in is stored with a one-hour expiry.
TEST_F(DriveToken, ReuseMargin) {
  google.on([](const FakeRequest&) { return FakeResponse{200, R"({"access_token":"fresh"})"}; });
  sign_in_as(session(), "cached", account::now_ms() + 61'000);
  EXPECT_EQ(account::drive_access_token().value(), "cached");
  sign_in_as(session(), "cached", account::now_ms() + 59'000);
  EXPECT_EQ(account::drive_access_token().value(), "fresh");
  auto store = account::lock_account();
  EXPECT_NEAR(static_cast<double>(store->access_expiry - account::now_ms()), 3'600'000.0, 10'000.0);
}

// Signed out, and signed in with drive false (the third argument to session), give different
// refusals. Neither asks Google.
TEST_F(DriveToken, Refusals) {
  EXPECT_EQ(account::drive_access_token().error(), "구글 계정으로 로그인해 주세요.");
  sign_in_as(session("s", "", false));
  EXPECT_EQ(account::drive_access_token().error(),
            "드라이브 권한이 없습니다. 로그아웃한 뒤 다시 로그인하며 「Google Drive 파일」에 체크해 주세요.");
  EXPECT_TRUE(google.requests().empty());
}

// Token-endpoint failures name the kind in parentheses: an error string, "http <status>" or
// "json". A 200 with an empty access_token, or a non-object body, gives a plain retry sentence.
// None of these turns Drive off.
TEST_F(DriveToken, TokenEndpointErrors) {
  struct Case {
    FakeResponse reply;
    std::string sentence;
  } cases[] = {
      {{401, R"({"error":"invalid_client"})"}, "드라이브 연결을 새로 받지 못했습니다(invalid_client)."},
      {{500, "<html/>"}, "드라이브 연결을 새로 받지 못했습니다(http 500)."},
      {{200, "nope"}, "드라이브 연결을 새로 받지 못했습니다(json)."},
      {{200, R"({"access_token":""})"}, "드라이브 연결을 새로 받지 못했습니다. 잠시 뒤 다시 눌러 주세요."},
      {{200, R"([])"}, "드라이브 연결을 새로 받지 못했습니다. 잠시 뒤 다시 눌러 주세요."},
  };
  sign_in_as(session());
  for (const auto& c : cases) {
    google.on([c](const FakeRequest&) { return c.reply; });
    EXPECT_EQ(account::drive_access_token().error(), c.sentence) << c.reply.body;
    EXPECT_TRUE(account::lock_account()->session->drive);
  }
  // Pointing QEL_OAUTH_TOKEN_URL at a dead address gives the short "no internet" sentence.
  EnvGuard down{"QEL_OAUTH_TOKEN_URL", dead_address() + "/token"};
  EXPECT_EQ(account::drive_access_token().error(), "인터넷에 닿지 않습니다.");
}

// invalid_grant turns drive off both in the state and in the file. Later calls are then refused
// locally, so Google sees only the one request.
TEST_F(DriveToken, RevokedGrantTurnsDriveOff) {
  sign_in_as(session());
  google.on([](const FakeRequest&) { return FakeResponse{400, R"({"error":"invalid_grant"})"}; });
  EXPECT_EQ(account::drive_access_token().error(), "드라이브 연결이 끊겼습니다. 로그아웃한 뒤 다시 로그인해 주세요.");
  EXPECT_EQ((*account::account_state())["drive"], false);
  EXPECT_FALSE(account::load_account()->drive);
  EXPECT_EQ(account::drive_access_token().error(),
            "드라이브 권한이 없습니다. 로그아웃한 뒤 다시 로그인하며 「Google Drive 파일」에 체크해 주세요.");
  EXPECT_EQ(google.requests().size(), 1u);
}

// A refresh for session A whose answer arrives only after the account changed meanwhile: the
// answer must not land in whatever session is stored by then.
class DriveTokenRace : public AccountEnv {
 protected:
  // Google answers A's refresh with `for_a` once the test releases it, any other at once.
  void hold_refresh_of_a(FakeResponse for_a) {
    // A's request is recognised by its refresh token followed by '&', so a longer token cannot
    // match. Any other request is answered at once with ya29.B. A's request signals arrived, then
    // waits on release. The future is taken here, so release must be a fresh promise before each
    // call.
    google.on([this, for_a, go = release.get_future().share()](const FakeRequest& r) {
      if (r.body.find("refresh_token=1%2F%2FA&") == std::string::npos)
        return FakeResponse{200, R"({"access_token":"ya29.B","expires_in":3599})"};
      arrived.set_value();
      go.wait();
      return for_a;
    });
  }
  // Both promises can be set only once, so each case of a loop assigns new ones.
  std::promise<void> arrived, release;
};

// During A's refresh, the account either signs out and signs in as B, or only signs out. A's
// caller still receives ya29.A, but the store keeps no access token from it. B's first call
// fetches a token with B's own refresh token.
TEST_F(DriveTokenRace, NewTokenGoesToItsCallerOnly) {
  struct Case {
    const char* what;
    std::optional<account::StoredSession> meanwhile;
  } cases[] = {{"sign-out, sign-in as B", session("sess-B", "1//B")}, {"sign-out", std::nullopt}};
  for (const auto& c : cases) {
    // Clears the store left by the previous case.
    account::reset_account_store_for_tests();
    arrived = {};
    release = {};
    sign_in_as(session("sess-A", "1//A"));
    hold_refresh_of_a({200, R"({"access_token":"ya29.A","expires_in":3599})"});
    auto call = std::async(std::launch::async, [] { return account::drive_access_token(); });
    arrived.get_future().wait();
    if (c.meanwhile) {
      sign_in_as(*c.meanwhile);
    } else {
      // Signs out directly under the lock: the session is reset and nullopt is saved, which
      // deletes the file.
      auto store = account::lock_account();
      store->session.reset();
      account::save_account(store->session);
    }
    release.set_value();
    EXPECT_EQ(call.get().value(), "ya29.A") << c.what;
    EXPECT_EQ(account::lock_account()->access_token, "") << c.what;
    if (c.meanwhile) {
      // B's first Drive call asks Google with B's own refresh token.
      EXPECT_EQ(account::drive_access_token().value(), "ya29.B") << c.what;
      EXPECT_NE(google.requests().back().body.find("refresh_token=1%2F%2FB&"), std::string::npos) << c.what;
    }
  }
}

// invalid_grant for A arrives after B has signed in. Only A's caller sees the disconnect sentence.
// B's drive flag stays true in the state and in the file, and B can still fetch a token.
TEST_F(DriveTokenRace, RefusedGrantOfAnEarlierSessionKeepsTheNewOnesDrive) {
  sign_in_as(session("sess-A", "1//A"));
  hold_refresh_of_a({400, R"({"error":"invalid_grant"})"});
  auto call = std::async(std::launch::async, [] { return account::drive_access_token(); });
  arrived.get_future().wait();
  sign_in_as(session("sess-B", "1//B"));
  release.set_value();
  EXPECT_EQ(call.get().error(), "드라이브 연결이 끊겼습니다. 로그아웃한 뒤 다시 로그인해 주세요.");
  EXPECT_EQ((*account::account_state())["drive"], true);
  EXPECT_TRUE(account::load_account()->drive);
  EXPECT_EQ(account::drive_access_token().value(), "ya29.B");
}

}  // namespace
}  // namespace qel::test
