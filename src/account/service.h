// The HTTP client of the account half and the reading of its answers.
//
// ServiceClient: one libcurl handle (WinHTTP on Windows) with TLS verification, no proxy (none is read from the
// environment), redirects followed where redirect_hop() allows (at most 5), connect and
// whole-request time-outs (the whole request includes its redirects), and the User-Agent
// "QELHelper/0.1.13". Make one per operation and drop it at its
// end; never share one between threads. service_client() makes one with the 30-second limits.
//
// request(): sends one request. No answer at all (name lookup, connection, TLS, time-out or
// sending failed before a status arrived) is nullopt. An answer carries its status and its
// body: the raw bytes, or nullopt when the body could not be read whole (a read failure, the
// time-out running out while reading, or more than max_body bytes).
//
// redirect_hop(first_url, method, status, location): whether and how a redirect answer is
// followed. Only to https, or to http on the same loopback host (127.0.0.1 or ::1, any port) as
// the first request when that request was itself http there (the stand-in services of tests).
// A redirect that is not followed ends the request without an answer ("net"). A 303, or a
// 301/302 after a POST, becomes a GET without the body; the credentials (Cookie, Authorization)
// go along only to the first request's scheme, host and port. Both HTTP clients follow it.
//
// ErrorKind: a short text naming why a request failed ("net", "json", "http 500", or the
// `error` code of an error answer, such as "rate" or "invalid_grant").
// read_json_reply(): an answer as JSON (status below 400), or its ErrorKind ("json" also for
//     JSON nested deeper than platform::kMaxJsonDepth).
// service_error_text(): the Korean sentence for a kind; explain_service_error() maps a
// read_json_reply result to the value or that sentence.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qel::account {

using json = nlohmann::json;
using ErrorKind = std::string;
using FormPairs = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::uint64_t kMaxReplyBytes = 10'485'760;  // 10 MiB
inline constexpr const char* kUserAgent = "QELHelper/0.1.13";

struct HttpReply {
  long status = 0;
  std::optional<std::string> body;  // nullopt: the body could not be read whole
};
using HttpOutcome = std::optional<HttpReply>;

struct HttpRequest {
  std::string method = "GET";                               // GET, POST, PATCH, ...
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::optional<std::string> body;                           // bytes; none sends no body
  std::uint64_t max_body = kMaxReplyBytes;
};

class ServiceClient {
 public:
  // Time-outs in seconds: connecting, and the whole request up to the end of the body.
  ServiceClient(long connect_timeout_s, long total_timeout_s);
  ~ServiceClient();
  ServiceClient(const ServiceClient&) = delete;
  ServiceClient& operator=(const ServiceClient&) = delete;
  ServiceClient(ServiceClient&&) noexcept;
  ServiceClient& operator=(ServiceClient&&) noexcept;

  HttpOutcome request(const HttpRequest& req);

  // Shorthands for the account requests.
  HttpOutcome get(const std::string& url, std::vector<std::pair<std::string, std::string>> headers = {});
  HttpOutcome post_json(const std::string& url, std::string body,
                        std::vector<std::pair<std::string, std::string>> headers = {});
  HttpOutcome post_form(const std::string& url, const FormPairs& pairs);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

ServiceClient service_client();

inline constexpr int kMaxRedirects = 5;

struct RedirectHop {
  std::string url;           // the absolute address to ask next
  bool becomes_get = false;  // the method becomes GET and the body is dropped
  bool same_origin = false;  // scheme, host and port of the first request
};
std::optional<RedirectHop> redirect_hop(std::string_view first_url, std::string_view method, long status,
                                        std::string_view location);
bool is_redirect_status(long status);
// Whether a header name is `wanted`, letter case ignored.
bool header_is(std::string_view name, std::string_view wanted);

std::expected<json, ErrorKind> read_json_reply(const HttpOutcome& outcome);
std::expected<json, std::string> explain_service_error(std::expected<json, ErrorKind> result);
std::string service_error_text(std::string_view kind);

// The member's text when `value` is an object and the member is a JSON string, else "".
std::string json_text(const json& value, std::string_view key);
// The member as a whole number within the signed 64-bit range, when it is one.
std::optional<std::int64_t> json_int64(const json& value, std::string_view key);

// An access token's lifetime in milliseconds from a token answer: its `expires_in` seconds when
// that is a whole number (negative used unchanged), else one hour. expiry_at() adds it to a time,
// both saturating at the 64-bit limits.
std::int64_t token_lifetime_ms(const json& reply);
std::int64_t expiry_at(std::int64_t now, std::int64_t lifetime);

// Bytes for a URL query value: A-Z a-z 0-9 - _ . ~ kept, every other byte as %XX (upper case).
std::string percent_encode(std::string_view bytes);
// application/x-www-form-urlencoded body of the pairs, in order.
std::string form_body(const FormPairs& pairs);

// The bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace qel::account
