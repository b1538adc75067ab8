// Browser sign-in with a Google account through the web service.
//
// sign_in(): gets a nonce from the web service, opens Google's authorization page in the
// browser (PKCE S256, a random state, a loopback redirect on 127.0.0.1), waits up to five
// minutes for the browser to come back, exchanges the code at Google's token endpoint, hands the
// ID token to the web service and stores the session it answers. One sign-in at a time in the
// process; a second one fails at once. Fails with a Korean sentence and leaves the store as it
// was. Runs on the pool for blocking work; holds no lock while it waits.
//
// random_token(n): n random bytes in URL-safe Base64 without padding.
// pkce_challenge(verifier): URL-safe Base64 (no padding) of the SHA-256 of the verifier.
// has_drive_scope(scopes): whether one space-separated piece is the drive.file scope exactly.
// open_in_browser(url): hands the address to the desktop's opener; "브라우저를 열지 못했습니다."
#pragma once
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace qel::account {

std::expected<void, std::string> sign_in();

std::expected<std::string, std::string> random_token(std::size_t n);
std::string pkce_challenge(std::string_view verifier);
std::string base64url(std::string_view bytes);
bool has_drive_scope(std::string_view scopes);
std::expected<void, std::string> open_in_browser(const std::string& url);

// Tests replace the desktop's opener with their own stand-in browser (empty: the real one).
using BrowserOpener = std::function<std::expected<void, std::string>(const std::string& url)>;
void set_browser_opener(BrowserOpener opener);

}  // namespace qel::account
