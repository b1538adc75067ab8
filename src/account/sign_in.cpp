/*
 * Runs the browser sign-in in a fixed order: a nonce from the web service, a PKCE verifier and a
 * state from random bytes, a loopback listener for the redirect, the authorization page in the
 * browser, the code exchange at the token endpoint, and the web service's desktop login with the
 * ID token. base64url, random_token and pkce_challenge build the PKCE values. A process-wide
 * atomic flag lets only one sign-in run at a time. A mutex-guarded opener slot lets tests replace
 * the browser. The account store is locked only at the very end, after every network step has
 * succeeded.
 */
#include "account/sign_in.h"


#include <atomic>
#include <mutex>

#include "account/redirect.h"
#include "account/service.h"
#include "account/settings.h"
#include "account/store.h"
#include "platform/digest.h"
#include "platform/random.h"
#include "platform/shell_open.h"

namespace qel::account {
namespace {

// Set by the exchange at the start of sign_in and cleared by RunningGuard, so a second caller that
// finds it true fails at once instead of waiting.
std::atomic<bool> sign_in_running{false};

// Function-local statics, so the mutex and the opener slot exist before their first use, whatever
// the order of static initialisation.
std::mutex& opener_mutex() {
  static std::mutex m;
  return m;
}
BrowserOpener& opener_slot() {
  static BrowserOpener opener;
  return opener;
}

// Clears the running flag on every way out of the sign-in that set it.
struct RunningGuard {
  ~RunningGuard() { sign_in_running.store(false); }
};

// Space-separated scopes; has_drive_scope later looks for the drive.file piece in the scope that
// was actually granted.
std::string scope_text() { return std::string("openid email profile ") + kDriveFileScope; }

}  // namespace

// Turns each three bytes into four characters of the URL-safe alphabet. A trailing single byte
// gives two characters and a trailing pair gives three, with no '=' padding. Example: "M" (0x4D)
// gives v = 0x4D0000, indices 19 and 16, so "TQ".
std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // Testing i + 3 <= size avoids the unsigned wrap-around that size - 3 would cause on inputs
  // shorter than three bytes.
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (bytes.size() - i == 1) {
    unsigned v = b(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    unsigned v = (b(i) << 16) | (b(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

// 32 bytes encode to 43 characters and 16 bytes to 22.
std::expected<std::string, std::string> random_token(std::size_t n) {
  auto bytes = platform::random_bytes(n);
  if (!bytes) return std::unexpected("난수를 만들지 못했습니다.");
  return base64url(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// The 32-byte SHA-256 digest always encodes to 43 characters, which is the S256 code_challenge
// sent in the authorization address.
std::string pkce_challenge(std::string_view verifier) {
  const platform::Sha256 digest =
      platform::sha256({reinterpret_cast<const std::uint8_t*>(verifier.data()), verifier.size()});
  return base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// Consecutive spaces produce empty pieces, which never match. A piece that only begins with the
// drive.file scope does not count either.
bool has_drive_scope(std::string_view scopes) {
  std::size_t start = 0;
  while (true) {
    auto pos = scopes.find(' ', start);
    auto piece = scopes.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
    if (piece == kDriveFileScope) return true;
    if (pos == std::string_view::npos) return false;
    start = pos + 1;
  }
}

void set_browser_opener(BrowserOpener opener) {
  std::lock_guard lock(opener_mutex());
  opener_slot() = std::move(opener);
}

// The opener is copied under the lock and called outside it, so a slow opener does not block
// set_browser_opener, and a replacement made during the call does not destroy the function that is
// running.
std::expected<void, std::string> open_in_browser(const std::string& url) {
  BrowserOpener opener;
  {
    std::lock_guard lock(opener_mutex());
    opener = opener_slot();
  }
  if (opener) return opener(url);
  if (!platform::shell_open(url)) return std::unexpected("브라우저를 열지 못했습니다.");
  return {};
}

std::expected<void, std::string> sign_in() {
  if (sign_in_running.exchange(true)) return std::unexpected("이미 로그인 창이 열려 있습니다. 브라우저에서 마저 해 주세요.");
  // Built after the exchange, so every return below clears the flag. The early return above leaves
  // the flag to the sign-in that already holds it.
  RunningGuard running;

  auto client = service_client();
  const std::string base = service_base();

  // Nonce from the web service.
  auto nonce_reply = read_json_reply(client.post_json(base + "/api/a/dnonce", "{}"));
  if (!nonce_reply) return std::unexpected(service_error_text(nonce_reply.error()));
  // A reply without a string "nonce" member is treated as malformed JSON.
  if (!nonce_reply->is_object() || !nonce_reply->contains("nonce") || !(*nonce_reply)["nonce"].is_string())
    return std::unexpected(service_error_text("json"));
  std::string nonce = (*nonce_reply)["nonce"].get<std::string>();

  auto verifier = random_token(32);
  if (!verifier) return std::unexpected(verifier.error());
  auto state = random_token(16);
  if (!state) return std::unexpected(state.error());

  // The listener must exist before the address is built, because redirect_uri carries the port it
  // was given.
  auto listener = open_loopback();
  if (!listener) return std::unexpected("로그인 창을 받을 자리를 못 열었습니다(" + listener.error() + ").");
  auto port = listener->port();
  if (!port) return std::unexpected(port.error());
  std::string redirect_uri = "http://127.0.0.1:" + std::to_string(*port);

  std::string auth = oauth_auth_url() + "?client_id=" + percent_encode(oauth_client_id()) +
                     "&redirect_uri=" + percent_encode(redirect_uri) +
                     "&response_type=code&scope=" + percent_encode(scope_text()) +
                     "&code_challenge=" + percent_encode(pkce_challenge(*verifier)) +
                     "&code_challenge_method=S256&state=" + percent_encode(*state) + "&nonce=" + percent_encode(nonce) +
                     "&access_type=offline&prompt=consent&include_granted_scopes=true";
  if (auto opened = open_in_browser(auth); !opened) return std::unexpected(opened.error());

  // Returns a code only for a redirect that carries the expected state. The listener is closed
  // before the result is checked, so it is released on failure as well.
  auto code = wait_for_redirect(*listener, *state);
  listener->close();
  if (!code) return std::unexpected(code.error());

  // redirect_uri must match the one in the authorization address, and the verifier proves that
  // this process asked for the code.
  auto tokens = explain_service_error(read_json_reply(client.post_form(oauth_token_url(), {{"code", *code},
                                                                                            {"client_id", oauth_client_id()},
                                                                                            {"client_secret", oauth_client_secret()},
                                                                                            {"redirect_uri", redirect_uri},
                                                                                            {"grant_type", "authorization_code"},
                                                                                            {"code_verifier", *verifier}})));
  if (!tokens) return std::unexpected(tokens.error());
  std::string id_token = json_text(*tokens, "id_token");
  std::string access_token = json_text(*tokens, "access_token");
  std::string refresh_token = json_text(*tokens, "refresh_token");
  std::string scope = json_text(*tokens, "scope");
  // Only the ID token is required; an empty access or refresh token is stored as it is.
  if (id_token.empty()) return std::unexpected(service_error_text("token"));
  std::int64_t lifetime = token_lifetime_ms(*tokens);

  json credential = {{"credential", id_token}};
  auto desk = explain_service_error(
      read_json_reply(client.post_json(base + "/api/a/desktop", credential.dump(-1, ' ', false, json::error_handler_t::replace))));
  if (!desk) return std::unexpected(desk.error());
  std::string token = json_text(*desk, "token");
  if (token.empty()) return std::unexpected(service_error_text("json"));
  // A missing "user" becomes null, and json_text then gives "" for the name and the email.
  json user = desk->is_object() && desk->contains("user") ? (*desk)["user"] : json(nullptr);

  StoredSession session;
  session.session = token;
  session.refresh = refresh_token;
  session.name = json_text(user, "name");
  session.email = json_text(user, "email");
  // Drive access is recorded only when the scope was granted and a refresh token came back to
  // renew it.
  session.drive = has_drive_scope(scope) && !refresh_token.empty();
  session.checked = now_ms();

  {
    // The store is held only while it is updated and saved. Clearing offline marks the fresh
    // session as usable online.
    auto store = lock_account();
    store->session = session;
    store->access_token = access_token;
    store->access_expiry = expiry_at(now_ms(), lifetime);
    store->offline = false;
    save_account(store->session);
  }
  return {};
}

}  // namespace qel::account
