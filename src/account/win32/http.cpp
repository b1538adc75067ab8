/*
 * Sends one HTTP request over WinHTTP and reports what came back without following redirects, and
 * reads the origin of a URL. send_hop cracks the URL into host, port and request target, then
 * opens session, connection and request handles whose owners close them in reverse order on every
 * return. It sends the headers and body, then reads the body in chunks under one deadline and a
 * byte cap. Only a complete redirect answer gets its Location made absolute by absolute_location.
 * url_origin parses the URL by hand, lower-casing scheme and host and filling in the default port.
 */
#include "account/http_hop.h"

#include <windows.h>
#include <winhttp.h>
#include <shlwapi.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <climits>
#include <chrono>
#include <memory>
#include <vector>

#include "account/service.h"
#include "platform/win32/text.h"

#ifndef WINHTTP_OPTION_DECOMPRESSION
#define WINHTTP_OPTION_DECOMPRESSION 118
#endif
#ifndef WINHTTP_DECOMPRESSION_FLAG_ALL
#define WINHTTP_DECOMPRESSION_FLAG_ALL 0x00000003
#endif

namespace qel::account {
namespace {

using platform::win32::narrow;
using platform::win32::widen;

// Deleter that lets unique_ptr close each WinHTTP handle, so every early return in send_hop
// releases what was opened so far.
struct CloseInternet {
  void operator()(void* h) const { ::WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, CloseInternet>;

// What WinHttpConnect and WinHttpOpenRequest need from a URL: TLS as a flag, the host, the port
// and the request target.
struct Address {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // path and query, at least "/"
};

std::optional<Address> crack(std::wstring url) {
  // An address without a path ("http://host:port?query") is cracked as if it had "/": left alone,
  // the cracking can drop its query altogether.
  if (auto scheme_end = url.find(L"://"); scheme_end != std::wstring::npos) {
    auto after_host = url.find_first_of(L"/?#", scheme_end + 3);
    if (after_host != std::wstring::npos && url[after_host] != L'/') url.insert(after_host, 1, L'/');
  }
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // Null pointers with non-zero lengths make WinHttpCrackUrl point into url itself, so the parts
  // are copied into out before url goes away.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (url.empty() || !::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return std::nullopt;
  // Only http and https are accepted; any other scheme makes send_hop return its default result.
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
  Address out;
  out.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  out.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  out.port = parts.nPort;
  out.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The extra info (the query and anything after it) follows the path, so the request target keeps
  // the query.
  out.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (out.host.empty()) return std::nullopt;
  if (out.path.empty() || out.path.front() != L'/') out.path.insert(out.path.begin(), L'/');
  return out;
}

// The Location header made absolute against the address it answered.
std::string absolute_location(HINTERNET request, const std::wstring& base) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
  // The first query has no buffer and only learns the size in bytes; any other error, such as a
  // missing Location header, gives an empty location.
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring location(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, location.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
    return {};
  // Trims the buffer to the byte count reported by the second query, dropping the spare
  // characters.
  location.resize(size / sizeof(wchar_t));
  if (location.empty()) return {};
  // A Location that cracks as an absolute http or https URL is returned unchanged; anything else
  // is resolved against the requested URL with UrlCombineW.
  if (crack(location)) return narrow(location);
  // Leaves room for the combined URL; if it is still too small, UrlCombineW fails and the location
  // comes back empty.
  std::wstring joined(2048 + base.size() + location.size(), L'\0');
  DWORD n = static_cast<DWORD>(joined.size());
  if (::UrlCombineW(base.c_str(), location.c_str(), joined.data(), &n, 0) != S_OK) return {};
  joined.resize(n);
  return narrow(joined);
}

}  // namespace

HopResult send_hop(const HopRequest& req) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(req.total_ms);
  // Milliseconds left before the one deadline that bounds the whole hop, clamped to 0..INT_MAX, so
  // it reads 0 once the deadline has passed.
  auto left_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
  };
  HopResult out;
  const std::wstring url = widen(req.url);
  auto address = crack(url);
  if (!address) return out;

  const std::wstring agent = widen(req.user_agent);
  // No proxy is used; an empty user agent is passed as null rather than as an empty string.
  Internet session(::WinHttpOpen(agent.empty() ? nullptr : agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return out;
  Internet connection(::WinHttpConnect(session.get(), address->host.c_str(), address->port, 0));
  if (!connection) return out;
  const std::wstring verb = widen(req.method);
  Internet request(::WinHttpOpenRequest(connection.get(), verb.c_str(), address->path.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        address->secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return out;
  HINTERNET h = request.get();

  // Redirects are the caller's to follow; no cookies are kept between requests.
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  ::WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  if (req.decompress) {
    DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
    ::WinHttpSetOption(h, WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof decompression);
  }
  // For example, with connect_ms 10000 and 3000 ms left, name resolution and connecting each get
  // 3000, while send and receive get all the remaining time.
  const int connect_ms = std::min(static_cast<int>(std::clamp<long>(req.connect_ms, 1, INT_MAX)), left_ms());
  if (!::WinHttpSetTimeouts(h, connect_ms, connect_ms, left_ms(), left_ms())) return out;

  // Each header becomes a "Name: value\r\n" line; REPLACE swaps out a header WinHTTP already holds
  // under the same name.
  if (req.headers && !req.headers->empty()) {
    std::wstring lines;
    for (const auto& [name, value] : *req.headers) lines += widen(name) + L": " + widen(value) + L"\r\n";
    if (!::WinHttpAddRequestHeaders(h, lines.c_str(), static_cast<DWORD>(lines.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
      return out;
  }
  const DWORD body_size = req.body ? static_cast<DWORD>(req.body->size()) : 0;
  // An absent or empty body is sent with no data pointer; the total length equals the body size,
  // so the whole body goes in this one call.
  void* body_data = req.body && !req.body->empty() ? const_cast<char*>(req.body->data()) : WINHTTP_NO_REQUEST_DATA;
  if (!::WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body_data, body_size, body_size, 0) ||
      !::WinHttpReceiveResponse(h, nullptr))
    return out;

  DWORD status = 0, status_size = sizeof status;
  if (!::WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &status_size, WINHTTP_NO_HEADER_INDEX))
    return out;
  // Set only once the status has been read; the body read below can still stop early, which leaves
  // complete false.
  out.answered = true;
  out.status = static_cast<long>(status);

  std::vector<char> chunk;
  // Before each chunk, the receive timeout is reset to the time remaining, so a slow body cannot
  // outlast the deadline. A zero from the availability check means the body has ended.
  for (;;) {
    int left = left_ms();
    if (left <= 0) return out;
    ::WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &left, sizeof left);
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(h, &available)) return out;
    if (available == 0) break;
    chunk.resize(available);
    DWORD read = 0;
    if (!::WinHttpReadData(h, chunk.data(), available, &read)) return out;
    if (read == 0) break;
    // For example, with max_body 1000, 900 bytes held and 300 read, only 100 bytes are appended,
    // so the body ends at exactly max_body with too_long set and complete still false.
    if (out.body.size() + read > req.max_body) {
      out.body.append(chunk.data(), static_cast<std::size_t>(req.max_body - out.body.size()));
      out.too_long = true;
      return out;
    }
    out.body.append(chunk.data(), read);
  }
  out.complete = true;
  // The base is the widened original URL; crack worked on its own copy, so no inserted '/' appears
  // here.
  if (is_redirect_status(out.status)) out.location = absolute_location(h, url);
  return out;
}

std::optional<UrlOrigin> url_origin(std::string_view url) {
  // Read here rather than by WinHttpCrackUrl, which does not take an IPv6 host with its port.
  auto lower = [](std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
  };
  auto colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  std::string scheme = lower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
    if (!rest.empty()) port = rest.substr(1);
  } else if (auto c = authority.find(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (host.empty()) return std::nullopt;
  unsigned number = scheme == "https" ? 443 : 80;
  if (!port.empty()) {
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The digits must fill the whole port and stay at or below 65535, so "80a" and "70000" are
    // both rejected.
    if (ec != std::errc() || end != port.data() + port.size() || number > 65535) return std::nullopt;
  }
  return UrlOrigin{std::move(scheme), lower(host), std::to_string(number)};
}

}  // namespace qel::account
