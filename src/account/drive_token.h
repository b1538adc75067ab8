// The Google access token that Drive requests carry.
//
// drive_access_token(): the cached token while it has more than one minute left, else a new one
//     from Google's token endpoint with the stored refresh token (the lock is never held across
//     that request). A new token is cached only while the stored session is still the one
//     whose refresh token was sent (same refresh token); otherwise it goes to the caller alone.
//     Fails with a finished Korean sentence: signed out, Drive not granted, the grant refused
//     by Google (which turns `drive` off and saves it, again only for that same session),
//     Google out of reach, another error of the token endpoint, or an answer without a token.
//     Runs on the pool for blocking work; call it once per Drive command, before its first
//     request, and use the token for all of them.
// drop_access_token(): empties the cached token and zeroes its expiry, so that the next
//     drive_access_token() asks Google again (for a token that Drive refused).
#pragma once
#include <expected>
#include <string>

namespace qel::account {

std::expected<std::string, std::string> drive_access_token();
void drop_access_token();

}  // namespace qel::account
