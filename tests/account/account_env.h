// The account tests' surroundings: a private data folder and key file, the web service and
// Google's OAuth endpoints on local stand-in servers, and a fresh account store per test.
#pragma once
#include <gtest/gtest.h>

#include "account/sign_in.h"
#include "account/store.h"
#include "support/fake_http.h"
#include "support/test_support.h"

namespace qel::test {

class AccountEnv : public ::testing::Test {
 protected:
  AccountEnv() { account::reset_account_store_for_tests(); }
  ~AccountEnv() override {
    account::set_browser_opener(nullptr);
    account::reset_account_store_for_tests();
  }

  TempDir dir;
  FakeServer web, google;
  EnvGuard local{"LOCALAPPDATA", (dir / "local").string()};
  EnvGuard key{"QEL_PROTECT_KEY", (dir / "keys" / "protect.key").string()};
  EnvGuard base{"QEL_SERVICE_BASE", web.base()};
  EnvGuard auth{"QEL_OAUTH_AUTH_URL", google.base() + "/o/oauth2/v2/auth"};
  EnvGuard token{"QEL_OAUTH_TOKEN_URL", google.base() + "/token"};
  EnvGuard revoke{"QEL_OAUTH_REVOKE_URL", google.base() + "/revoke"};
  EnvGuard client_id{"QEL_OAUTH_CLIENT_ID", "test-client.example"};
  EnvGuard client_secret{"QEL_OAUTH_CLIENT_SECRET", "TESTSEC-0123456789abcdefghij_-ABCDEFGH"};

  // Puts a signed-in session in the store (and in account.bin).
  static void sign_in_as(account::StoredSession s, std::string access = "", std::int64_t expiry = 0) {
    auto store = account::lock_account();
    store->session = s;
    store->access_token = std::move(access);
    store->access_expiry = expiry;
    account::save_account(store->session);
  }
  static account::StoredSession session(std::string token = "sess-1", std::string refresh = "1//refresh",
                                        bool drive = true) {
    return {std::move(token), std::move(refresh), "농구왕", "king@example.com", drive, 1};
  }
};

}  // namespace qel::test
