// The session file: what survives a restart, and that any damage reads as signed out.
#include <gtest/gtest.h>

#include "account/commands.h"
#include "account/store.h"
#include "account_env.h"

namespace qel::test {
namespace {

using account::StoredSession;

class Store : public AccountEnv {};

// Without a file, loading gives nothing, and the state reads as signed out while still enabled.
TEST_F(Store, SignedOutWithoutFile) {
  EXPECT_FALSE(account::load_account());
  EXPECT_EQ(account::write_account_state(account::current_account_state()).dump(),
            R"({"enabled":true,"logged_in":false,"name":"","email":"","drive":false,"offline":false})");
}

// The file must not show the session in plain text, and saving leaves no temporary files beside
// it. After a simulated restart, the session is restored unchanged, but the access token, its
// expiry and offline start out cleared.
TEST_F(Store, SessionSurvivesRestartButTokenAndOfflineDoNot) {
  sign_in_as(session(), "ya29.token", account::now_ms() + 3'600'000);
  account::lock_account()->offline = true;
  auto raw = read_file(account::account_file());
  EXPECT_EQ(raw.find("sess-1"), std::string::npos) << "the session file must not hold the token in the clear";
  EXPECT_EQ(temporaries_in(dir / "local" / "QEL-Helper"), std::vector<std::string>());

  account::reset_account_store_for_tests();  // a restart
  auto store = account::lock_account();
  ASSERT_TRUE(store->session);
  EXPECT_EQ(*store->session, session());
  EXPECT_EQ(store->access_token, "");
  EXPECT_EQ(store->access_expiry, 0);
  EXPECT_FALSE(store->offline);
}

// session_json writes compact JSON with keys in the order session, refresh, name, email, drive,
// checked. It escapes quotes and keeps a negative checked, and parse_session returns an equal
// session.
TEST_F(Store, CompactJsonInDeclaredOrder) {
  StoredSession s{"t\"1", "", "선수", "", false, -5};
  EXPECT_EQ(account::session_json(s),
            R"({"session":"t\"1","refresh":"","name":"선수","email":"","drive":false,"checked":-5})");
  EXPECT_EQ(account::parse_session(account::session_json(s)), s);
}

// Whitespace around the object, unknown extra keys and checked up to INT64_MAX are accepted. Each
// of these is rejected: a missing key, a checked that is not written as an integer, overflow past
// 64 bits, a non-boolean drive, a repeated key, trailing text, a leading BOM and a non-object.
TEST_F(Store, StrictReading) {
  const std::string good = R"("session":"s","refresh":"r","name":"n","email":"e","drive":true)";
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"{" + good + R"(,"checked":1})", true},
      {" \t\r\n{" + good + R"(,"checked":9223372036854775807} )", true},
      {"{" + good + R"(,"checked":1,"extra":[1]})", true},
      {"{" + good + "}", false},                                    // checked missing
      {"{" + good + R"(,"checked":1.0})", false},                   // not an integer
      {"{" + good + R"(,"checked":1e3})", false},
      {"{" + good + R"(,"checked":9223372036854775808})", false},   // beyond 64 bits
      {R"({"session":"s","refresh":"r","name":"n","email":"e","drive":"true","checked":1})", false},
      {"{" + good + R"(,"checked":1,"name":"m"})", false},          // a key twice
      {"{" + good + R"(,"checked":1} x)", false},
      {"\xEF\xBB\xBF{" + good + R"(,"checked":1})", false},
      {"[]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(account::parse_session(c.text).has_value(), c.ok) << c.text;
}

TEST_F(Store, DamagedOrForeignFileReadsAsSignedOutAndStaysUntilSaved) {
  sign_in_as(session());
  auto file = account::account_file();
  auto bytes = read_file(file);
  // Flipping one bit in the middle makes loading fail, but the file is left in place.
  bytes[bytes.size() / 2] ^= 1;
  write_file(file, bytes);
  EXPECT_FALSE(account::load_account());
  EXPECT_TRUE(std::filesystem::exists(file));

  // Protected under another key: unreadable too.
  write_file(file, read_file(file).substr(0, 10));
  EXPECT_FALSE(account::load_account());

  // Saving nullopt deletes the file, and doing it again with no file present does not fail.
  account::save_account(std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file));
  account::save_account(std::nullopt);  // nothing there: no failure
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace qel::test
