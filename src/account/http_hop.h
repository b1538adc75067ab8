// One HTTP exchange on the Windows build (WinHTTP), shared by the account and Drive clients;
// each client follows redirects itself through redirect_hop().
//
// send_hop(request): sends one request without following any redirect, through no proxy, with
// TLS verified by the system and no cookies kept. Times: `connect_ms` for the name lookup and
// the connection, `total_ms` for everything up to the end of the body. The body is read up to
// `max_body` bytes; a longer one stops the reading (`too_long`, the first `max_body` bytes kept).
// `decompress` asks for and undoes gzip/deflate content encoding.
// url_origin(url): the scheme, host and port of an absolute http or https address (letters
// lower-cased, the default port filled in, an IPv6 host in brackets), or nothing.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::account {

struct HopRequest {
  std::string_view method;
  std::string_view url;
  const std::vector<std::pair<std::string, std::string>>* headers = nullptr;  // sent in this order
  std::optional<std::string_view> body;
  std::uint64_t max_body = 0;
  std::string_view user_agent;  // empty: no User-Agent header
  bool decompress = false;
  long connect_ms = 0;
  long total_ms = 0;
};

struct HopResult {
  bool answered = false;  // a status line arrived
  long status = 0;
  std::string body;       // as much of the body as was read
  bool complete = false;  // the body was read to its end
  bool too_long = false;  // the body was longer than max_body
  std::string location;   // a redirect answer's Location, made absolute against the request's address
};

HopResult send_hop(const HopRequest& request);

struct UrlOrigin {
  std::string scheme, host, port;
  bool operator==(const UrlOrigin&) const = default;
};
std::optional<UrlOrigin> url_origin(std::string_view url);

}  // namespace qel::account
