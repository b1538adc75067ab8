// Where the account half talks to, and as whom.
//
// Each setting has a built-in value and may be overridden by an environment variable of the
// same name (tests point them at local stand-in servers):
//   service_base()        QEL_SERVICE_BASE        the web service (scheme and host, no "/" at the end)
//   oauth_auth_url()      QEL_OAUTH_AUTH_URL      Google's authorization endpoint (.../o/oauth2/v2/auth)
//   oauth_token_url()     QEL_OAUTH_TOKEN_URL     Google's token endpoint (.../token)
//   oauth_revoke_url()    QEL_OAUTH_REVOKE_URL    Google's revocation endpoint (.../revoke)
//   oauth_client_id()     QEL_OAUTH_CLIENT_ID     the application's OAuth client identifier
//   oauth_client_secret() QEL_OAUTH_CLIENT_SECRET the application's OAuth client secret
// The client secret is sent to the token endpoint only and never written to a log.
#pragma once
#include <string>

namespace qel::account {

std::string service_base();
std::string oauth_auth_url();
std::string oauth_token_url();
std::string oauth_revoke_url();
std::string oauth_client_id();
std::string oauth_client_secret();

// The identifier of Google's per-file Drive scope.
inline constexpr const char* kDriveFileScope = "https://www.googleapis.com/auth/drive.file";

}  // namespace qel::account
