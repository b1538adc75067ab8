// How the program talks to Google Drive: addresses, the access token, one request, how an
// answer is classified, and the sentences the player sees for a failed request.
//
// ErrorKind: a short failure text: "net", "auth", "forbidden", "missing", "http <status>",
//     "json", and from unpacking and downloading "gzip" and "too-big".
// drive_api_base() / drive_upload_base(): the Drive host + "/drive/v3" or "/upload/drive/v3".
//     The host is a build setting, overridden by the environment variable QEL_DRIVE_HOST
//     (stand-in servers) and by set_drive_host() (tests; nullopt returns to the setting).
// set_drive_auth(auth): where Drive commands get their access token and how an "auth" failure
//     forgets the cached one: the account's drive_access_token and drop_access_token unless a
//     test sets its own. Without a token source every command answers the sign-in sentence.
// drive_access(): the token, or the finished sentence the command answers.
// drive_error_text(kind): the sentence for a failure; "auth" also forgets the cached token.
// drive_request(...): one request (TLS verified, no proxy, 60 s limit for the whole request,
//     redirects followed as account::redirect_hop() allows, at most 10; one it refuses is "net"),
//     classified: a status below 400 with its body, else the ErrorKind. The body is read up
//     to `max_body` bytes; a longer body is "too-big".
// read_drive_json(reply): the body as lossy UTF-8 text parsed as JSON, or "json" (also for JSON
//     nested deeper than platform::kMaxJsonDepth).
// drive_json(request): both in one; a body over 10 MiB is "net".
// content_hash(bytes): the first 12 bytes of SHA-256 as 24 lower-case hex digits.
// strip_gz_suffix(name): the name without one final ".gz" (any letter case).
// json_unsigned(value): a count written as a JSON number or as decimal text; 0 when unreadable.
// percent_encode(text): every byte except A-Z a-z 0-9 - _ . ~ as %XX.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/command.h"

namespace qel::drive {

using ErrorKind = std::string;
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint64_t MAX_REPLAY_BYTES = 67'108'864;
inline constexpr std::size_t MAX_JSON_BYTES = 10'485'760;
inline constexpr long DRIVE_TIME_LIMIT_SECONDS = 60;

std::string drive_api_base();
std::string drive_upload_base();
void set_drive_host(std::optional<std::string> host);

struct DriveAuth {
  std::function<std::expected<std::string, std::string>()> token;  // token or sentence
  std::function<void()> forget;                                     // drop the cached token
};
void set_drive_auth(DriveAuth auth);
std::expected<std::string, std::string> drive_access();

std::string drive_error_text(const ErrorKind& kind);

struct DriveReply {
  long status = 0;
  std::string body;
};

struct DriveRequest {
  std::string method = "GET";
  std::string url;
  std::string token;
  std::string content_type;  // empty: no body
  std::string_view body;
  std::size_t max_body = MAX_JSON_BYTES;
};

std::expected<DriveReply, ErrorKind> drive_request(const DriveRequest& request);
ErrorKind classify_status(long status);  // the kind of an error status (400 and above)
std::expected<json, ErrorKind> read_drive_json(const DriveReply& reply);
// drive_request then read_drive_json; a body over the JSON limit counts as unreadable ("net").
std::expected<json, ErrorKind> drive_json(const DriveRequest& request);

std::string content_hash(std::span<const std::uint8_t> bytes);
std::string strip_gz_suffix(std::string_view name);
std::uint64_t json_unsigned(const json* value);
std::string percent_encode(std::string_view text);

}  // namespace qel::drive
