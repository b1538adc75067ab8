#include "account/drive_token.h"

#include "account/service.h"
#include "account/settings.h"
#include "account/store.h"

namespace qel::account {
namespace {

constexpr std::int64_t kReuseMarginMs = 60'000;

// Whether the stored session is still the one whose refresh token was read before the request.
bool still_signed_in_with(const AccountStore& store, const std::string& refresh) {
  return store.session && store.session->refresh == refresh;
}

}  // namespace

std::expected<std::string, std::string> drive_access_token() {
  std::string refresh, cached;
  std::int64_t expiry = 0;
  {
    auto store = lock_account();
    if (!store->session) return std::unexpected("구글 계정으로 로그인해 주세요.");
    if (!store->session->drive)
      return std::unexpected(
          "드라이브 권한이 없습니다. 로그아웃한 뒤 다시 로그인하며 「Google Drive 파일」에 체크해 주세요.");
    refresh = store->session->refresh;
    cached = store->access_token;
    expiry = store->access_expiry;
  }
  if (!cached.empty() && now_ms() < expiry_at(expiry, -kReuseMarginMs)) return cached;

  auto client = service_client();
  auto reply = read_json_reply(client.post_form(oauth_token_url(), {{"client_id", oauth_client_id()},
                                                                    {"client_secret", oauth_client_secret()},
                                                                    {"refresh_token", refresh},
                                                                    {"grant_type", "refresh_token"}}));
  if (!reply) {
    const auto& kind = reply.error();
    if (kind == "invalid_grant") {
      // Only the session whose refresh token Google refused loses its Drive grant; a sign-out
      // or another sign-in meanwhile keeps what it stored.
      auto store = lock_account();
      if (still_signed_in_with(*store, refresh)) {
        store->session->drive = false;
        save_account(store->session);
      }
      return std::unexpected("드라이브 연결이 끊겼습니다. 로그아웃한 뒤 다시 로그인해 주세요.");
    }
    if (kind == "net") return std::unexpected("인터넷에 닿지 않습니다.");
    return std::unexpected("드라이브 연결을 새로 받지 못했습니다(" + kind + ").");
  }
  std::string token = json_text(*reply, "access_token");
  if (token.empty()) return std::unexpected("드라이브 연결을 새로 받지 못했습니다. 잠시 뒤 다시 눌러 주세요.");
  std::int64_t new_expiry = expiry_at(now_ms(), token_lifetime_ms(*reply));
  {
    // The token belongs to the session it was asked for: after a sign-out or another sign-in
    // meanwhile it goes to its caller only.
    auto store = lock_account();
    if (still_signed_in_with(*store, refresh)) {
      store->access_token = token;
      store->access_expiry = new_expiry;
    }
  }
  return token;
}

void drop_access_token() {
  auto store = lock_account();
  store->access_token.clear();
  store->access_expiry = 0;
}

}  // namespace qel::account
