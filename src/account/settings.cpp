/*
 * Resolves where the account code connects and which OAuth client it presents. Each value comes
 * from a build-time macro, and an environment variable of the same name replaces it when set and
 * non-empty.
 */
#include "account/settings.h"

#include <cstdlib>

#ifndef QEL_OAUTH_CLIENT_ID
// A definition given at build time takes the place of each default below, and the environment can
// still override it at run time.
#define QEL_OAUTH_CLIENT_ID "qel-helper-desktop.apps.example.invalid"
#endif
#ifndef QEL_OAUTH_CLIENT_SECRET
#define QEL_OAUTH_CLIENT_SECRET "QELSEC-placeholder-not-a-real-secret"
#endif
#ifndef QEL_OAUTH_AUTH_URL
#define QEL_OAUTH_AUTH_URL "https://accounts.google.com/o/oauth2/v2/auth"
#endif
#ifndef QEL_OAUTH_TOKEN_URL
#define QEL_OAUTH_TOKEN_URL "https://oauth2.googleapis.com/token"
#endif
#ifndef QEL_OAUTH_REVOKE_URL
#define QEL_OAUTH_REVOKE_URL "https://oauth2.googleapis.com/revoke"
#endif

namespace qel::account {
namespace {

// Both an unset variable and one set to the empty string fall back to the built-in value. The
// environment is read again on every call, so a change made while the program runs applies to the
// next lookup.
std::string setting(const char* env, const char* built_in) {
  const char* v = std::getenv(env);
  return v && *v ? std::string(v) : std::string(built_in);
}

}  // namespace

std::string service_base() { return setting("QEL_SERVICE_BASE", QEL_SERVICE_BASE); }
std::string oauth_auth_url() { return setting("QEL_OAUTH_AUTH_URL", QEL_OAUTH_AUTH_URL); }
std::string oauth_token_url() { return setting("QEL_OAUTH_TOKEN_URL", QEL_OAUTH_TOKEN_URL); }
std::string oauth_revoke_url() { return setting("QEL_OAUTH_REVOKE_URL", QEL_OAUTH_REVOKE_URL); }
std::string oauth_client_id() { return setting("QEL_OAUTH_CLIENT_ID", QEL_OAUTH_CLIENT_ID); }
std::string oauth_client_secret() { return setting("QEL_OAUTH_CLIENT_SECRET", QEL_OAUTH_CLIENT_SECRET); }

}  // namespace qel::account
