/*
 * Answers the four account commands from the shared account store, which is reached only through
 * lock_account(). check_session() and sign_out() hold that lock only while reading or changing the
 * store, never across a network request, so a request can overlap a sign-out or a new sign-in.
 * Each command then reports the store as it stands afterwards, through current_account_state() and
 * write_account_state().
 */
#include "account/commands.h"

#include "account/service.h"
#include "account/settings.h"
#include "account/sign_in.h"
#include "account/store.h"

namespace qel::account {
namespace {

constexpr const char* kSessionCookie = "__Yxza-hidf=";

}  // namespace

AccountState current_account_state() {
  auto store = lock_account();
  AccountState s;
  s.logged_in = store->session.has_value();
  if (store->session) {
    s.name = store->session->name;
    s.email = store->session->email;
    s.drive = store->session->drive;
  }
  s.offline = store->offline;
  return s;
}

ordered_json write_account_state(const AccountState& s) {
  ordered_json j;
  j["enabled"] = s.enabled;
  j["logged_in"] = s.logged_in;
  j["name"] = s.name;
  j["email"] = s.email;
  j["drive"] = s.drive;
  j["offline"] = s.offline;
  return j;
}

void check_session() {
  std::string token;
  {
    auto store = lock_account();
    if (!store->session) return;
    // The token is copied out so that, once the lock is taken again after the request, an answer
    // for a session that was replaced or removed meanwhile updates only offline.
    token = store->session->session;
  }
  auto client = service_client();
  auto reply = read_json_reply(client.get(service_base() + "/api/a/me", {{"Cookie", kSessionCookie + token}}));
  auto store = lock_account();
  // read_json_reply also returns an error for any status of 400 or above, so such a reply only
  // sets offline here.
  if (!reply) {
    store->offline = true;
    return;
  }
  store->offline = false;
  if (!store->session || store->session->session != token) return;
  // A reply that is not an object, or that has no user, counts as a null user and signs out.
  json user = reply->is_object() && reply->contains("user") ? (*reply)["user"] : json(nullptr);
  if (user.is_null()) {
    store->session.reset();
    store->access_token.clear();
    store->access_expiry = 0;
    save_account(std::nullopt);
    return;
  }
  if (user.is_object()) {
    if (auto it = user.find("name"); it != user.end() && it->is_string()) store->session->name = it->get<std::string>();
    if (auto it = user.find("email"); it != user.end() && it->is_string()) store->session->email = it->get<std::string>();
  }
  store->session->checked = now_ms();
  save_account(store->session);
}

void sign_out() {
  std::optional<StoredSession> old;
  {
    auto store = lock_account();
    // The session is moved out and the store saved before any request, so the local sign-out holds
    // even when the service cannot be reached.
    old = std::move(store->session);
    store->session.reset();
    store->access_token.clear();
    store->access_expiry = 0;
    store->offline = false;
    save_account(std::nullopt);
  }
  if (!old) return;
  auto client = service_client();
  const std::string base = service_base();
  (void)client.post_json(base + "/api/a/logout", "{}", {{"Origin", base}, {"Cookie", kSessionCookie + old->session}});
  // The refresh token is revoked only when one was stored.
  if (!old->refresh.empty()) (void)client.post_form(oauth_revoke_url(), {{"token", old->refresh}});
}

CommandResult account_state() { return write_account_state(current_account_state()); }

CommandResult account_refresh() {
  check_session();
  return write_account_state(current_account_state());
}

CommandResult account_login() {
  auto r = sign_in();
  if (!r) return std::unexpected(r.error());
  return write_account_state(current_account_state());
}

CommandResult account_logout() {
  sign_out();
  return write_account_state(current_account_state());
}

}  // namespace qel::account
