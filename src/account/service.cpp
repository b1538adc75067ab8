/*
 * Carries the account's HTTP traffic. A ServiceClient sends one request at a time, over a reused
 * libcurl easy handle on POSIX or through send_hop on Windows, and never lets the transport follow
 * redirects. request() follows them itself, asking redirect_hop whether each Location may be
 * followed and how the method and headers change, all within one deadline for the whole chain.
 * read_json_reply reduces an outcome to JSON or a short error kind, and service_error_text turns a
 * kind into the sentence the user sees.
 */
#include "account/service.h"

#ifdef _WIN32
#include "account/http_hop.h"
#else
#include <curl/curl.h>
#endif

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <mutex>

#include "platform/json_text.h"

namespace qel::account {

#ifdef _WIN32

// Holds only the two timeouts; each hop is a separate send_hop exchange.
struct ServiceClient::Impl {
  long connect_timeout = 30;
  long total_timeout = 30;
};

ServiceClient::ServiceClient(long connect_timeout_s, long total_timeout_s) : impl_(std::make_unique<Impl>()) {
  impl_->connect_timeout = connect_timeout_s;
  impl_->total_timeout = total_timeout_s;
}

#else

namespace {

// curl_global_init is not thread-safe, so it runs once per process, before any easy handle is
// created.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Filled in by the two callbacks during one perform; a new Transfer is made for every hop.
struct Transfer {
  std::string body;
  std::uint64_t max_body = 0;
  bool too_long = false;
  long status = 0;       // status of the latest status line
  bool final_seen = false;  // the head of a final (non-redirect) answer arrived
};

// As soon as the body would exceed max_body, the transfer is aborted with a write error, keeping
// only the bytes received before that chunk. perform then fails, and send_once reports the
// answer's status without a body.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t->body.size() + n > t->max_body) {
    t->too_long = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->body.append(data, n);
  return n;
}

// Every status line, 1xx interim ones included, resets the status and the body, so only the last
// answer's body is kept. From "HTTP/1.1 404 Not Found" the digits after the first space give 404;
// a line without a space leaves 0.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->final_seen = false;
    t->body.clear();
    auto sp = line.find(' ');
    long code = 0;
    if (sp != std::string_view::npos) std::from_chars(line.data() + sp + 1, line.data() + line.size(), code);
    t->status = code;
  } else if (line == "\r\n" || line == "\n") {
    // The blank line ends a head. It marks a final answer only for codes of 200 and up outside 300
    // to 399, so interim and redirect heads never count.
    t->final_seen = t->status >= 200 && !(t->status >= 300 && t->status < 400);
  }
  return size * count;
}

}  // namespace

struct ServiceClient::Impl {
  CURL* curl = nullptr;
  long connect_timeout = 30;
  long total_timeout = 30;
  ~Impl() {
    if (curl) curl_easy_cleanup(curl);
  }
};

ServiceClient::ServiceClient(long connect_timeout_s, long total_timeout_s) : impl_(std::make_unique<Impl>()) {
  global_init();
  // curl_easy_init can return null; request() then answers with no outcome.
  impl_->curl = curl_easy_init();
  impl_->connect_timeout = connect_timeout_s;
  impl_->total_timeout = total_timeout_s;
}

#endif

// These are defined here, where Impl is a complete type, because the unique_ptr member needs one.
ServiceClient::~ServiceClient() = default;
ServiceClient::ServiceClient(ServiceClient&&) noexcept = default;
ServiceClient& ServiceClient::operator=(ServiceClient&&) noexcept = default;

// Thirty seconds to connect, and thirty for the whole request with its redirects included.
ServiceClient service_client() { return ServiceClient(30, 30); }

namespace {

// The outcome of one hop: the answer (or none) and, for a redirect answer, where it points.
struct Hop {
  HttpOutcome outcome;
  std::string location;
};

#ifdef _WIN32

// Without a status line there is no outcome, and a fully read answer carries its body and any
// redirect location. A non-redirect answer that was cut short carries its status with no body; a
// redirect that was cut short counts as no answer.
Hop send_once(const HttpRequest& req, long connect_timeout_s, long timeout_ms) {
  HopRequest hop_request{.method = req.method,
                         .url = req.url,
                         .headers = &req.headers,
                         .body = req.body ? std::optional<std::string_view>(*req.body) : std::nullopt,
                         .max_body = req.max_body,
                         .user_agent = kUserAgent,
                         .decompress = true,
                         .connect_ms = connect_timeout_s * 1000,
                         .total_ms = timeout_ms};
  HopResult r = send_hop(hop_request);
  Hop hop;
  if (!r.answered) return hop;
  if (r.complete) {
    hop.outcome = HttpReply{r.status, std::move(r.body)};
    hop.location = std::move(r.location);
  } else if (!(r.status >= 300 && r.status < 400)) {
    // A failure after a final answer's head arrived leaves the body unreadable.
    hop.outcome = HttpReply{r.status, std::nullopt};
  }
  return hop;
}

#else

Hop send_once(CURL* c, const HttpRequest& req, long connect_timeout_s, long timeout_ms) {
  // The handle is reset first so that no option from an earlier hop, such as a custom method or a
  // body, carries over into this one.
  curl_easy_reset(c);
  Transfer t;
  t.max_body = req.max_body;
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // no proxy, and none taken from the environment
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed by request()
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connect_timeout_s);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  // An empty encoding list asks for every encoding libcurl supports and has libcurl decode the
  // body.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  // GET and POST follow from the body; other methods are named.
  bool plain = req.method == "GET" || req.method == "POST";
  // Passing null clears any custom method, so GET and POST are chosen by the options below.
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, plain ? nullptr : req.method.c_str());
  if (req.body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body->data());
  } else if (req.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
  } else if (req.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  curl_slist* headers = nullptr;
  for (const auto& [k, v] : req.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
  // No "Expect: 100-continue" round trip for larger bodies.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(headers);
  // The list was just freed, so the handle's pointer to it is cleared before the handle is used
  // again.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);

  Hop hop;
  if (rc == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    hop.outcome = HttpReply{status, std::move(t.body)};
    const char* location = nullptr;
    // Only redirect statuses take a location, which libcurl returns already resolved against the
    // request's address.
    if (is_redirect_status(status) && curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
      hop.location = location;
  } else if (t.final_seen) {
    // A failure after the answer's head arrived leaves the body unreadable; before it, no answer.
    hop.outcome = HttpReply{t.status, std::nullopt};
  }
  return hop;
}

#endif

}  // namespace

HttpOutcome ServiceClient::request(const HttpRequest& req) {
#ifdef _WIN32
  if (!impl_) return std::nullopt;
  auto send = [this](const HttpRequest& r, long left) { return send_once(r, impl_->connect_timeout, left); };
#else
  CURL* c = impl_ ? impl_->curl : nullptr;
  if (!c) return std::nullopt;
  auto send = [this, c](const HttpRequest& r, long left) { return send_once(c, r, impl_->connect_timeout, left); };
#endif
  using clock = std::chrono::steady_clock;
  // Each hop gets the time left until this one deadline, so a chain of redirects never runs past
  // total_timeout. At most kMaxRedirects redirects are followed; the next one makes the request
  // fail.
  const auto deadline = clock::now() + std::chrono::seconds(impl_->total_timeout);
  HttpRequest current = req;
  for (int hops = 0;; ++hops) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) return std::nullopt;
    Hop hop = send(current, static_cast<long>(left));
    if (hop.location.empty()) return std::move(hop.outcome);
    // Each target is judged against the original request's address, not the previous hop's. An
    // https chain therefore cannot drop to plain http later, unless it began on a loopback http
    // address.
    auto next = redirect_hop(req.url, current.method, hop.outcome->status, hop.location);
    if (!next || hops == kMaxRedirects) return std::nullopt;
    current.url = next->url;
    // A switch to GET drops the body and its Content-Type, as with a 303 after a POST.
    if (next->becomes_get) {
      current.method = "GET";
      current.body.reset();
      std::erase_if(current.headers, [](const auto& h) { return header_is(h.first, "Content-Type"); });
    }
    // Cookie and Authorization are removed once the target's scheme, host or port differ from the
    // first address. They stay removed for later hops, even hops that lead back to that address.
    if (!next->same_origin)
      std::erase_if(current.headers, [](const auto& h) { return header_is(h.first, "Cookie") || header_is(h.first, "Authorization"); });
  }
}

HttpOutcome ServiceClient::get(const std::string& url, std::vector<std::pair<std::string, std::string>> headers) {
  HttpRequest r;
  r.url = url;
  r.headers = std::move(headers);
  return request(r);
}

HttpOutcome ServiceClient::post_json(const std::string& url, std::string body,
                                     std::vector<std::pair<std::string, std::string>> headers) {
  HttpRequest r;
  r.method = "POST";
  r.url = url;
  r.headers = std::move(headers);
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(body);
  return request(r);
}

HttpOutcome ServiceClient::post_form(const std::string& url, const FormPairs& pairs) {
  HttpRequest r;
  r.method = "POST";
  r.url = url;
  r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  r.body = form_body(pairs);
  return request(r);
}

// No outcome gives "net". A status below 400 needs a body that parses as JSON, else "json". A
// status of 400 or above gives the body's non-empty string error field, such as "invalid_grant",
// and otherwise "http 401" for a 401.
std::expected<json, ErrorKind> read_json_reply(const HttpOutcome& outcome) {
  if (!outcome) return std::unexpected("net");
  std::optional<std::string> text;
  if (outcome->body) text = utf8_lossy(*outcome->body);
  if (outcome->status < 400) {
    if (!text) return std::unexpected("json");
    auto j = platform::parse_json_text(*text);
    if (!j) return std::unexpected("json");
    return std::move(*j);
  }
  if (text) {
    auto j = platform::parse_json_text(*text);
    if (j && j->is_object()) {
      auto it = j->find("error");
      if (it != j->end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        return std::unexpected(it->get<std::string>());
    }
  }
  return std::unexpected("http " + std::to_string(outcome->status));
}

std::string service_error_text(std::string_view kind) {
  if (kind == "db" || kind == "disabled") return "지금은 로그인을 쓸 수 없습니다. 잠시 뒤 다시 해 주세요.";
  if (kind == "net") return "인터넷에 닿지 않습니다. 연결을 확인한 뒤 다시 눌러 주세요.";
  if (kind == "rate") return "잠시 뒤 다시 해 주세요(짧은 사이에 너무 많이 눌렀습니다).";
  if (kind == "nonce" || kind == "token") return "로그인 확인에 실패했습니다. 다시 눌러 주세요.";
  if (kind == "invalid_grant") return "구글 확인이 끝나 버렸습니다. 다시 눌러 주세요.";
  return "로그인하지 못했습니다(" + std::string(kind) + "). 잠시 뒤 다시 해 주세요.";
}

std::expected<json, std::string> explain_service_error(std::expected<json, ErrorKind> result) {
  if (!result) return std::unexpected(service_error_text(result.error()));
  return std::move(*result);
}

std::string json_text(const json& value, std::string_view key) {
  if (!value.is_object()) return {};
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Unsigned numbers above INT64_MAX and non-integers such as 3600.5 give nothing.
std::optional<std::int64_t> json_int64(const json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

// A missing or unusable expires_in counts as one hour. 3599 gives 3,599,000 ms, and a product too
// large for int64 saturates toward the sign of the seconds.
std::int64_t token_lifetime_ms(const json& reply) {
  auto secs = json_int64(reply, "expires_in");
  if (!secs) return 3'600'000;
  std::int64_t ms = 0;
  if (__builtin_mul_overflow(*secs, std::int64_t{1000}, &ms)) return *secs < 0 ? INT64_MIN : INT64_MAX;
  return ms;
}

std::int64_t expiry_at(std::int64_t now, std::int64_t lifetime) {
  std::int64_t sum = 0;
  // The sum saturates instead of wrapping: an overflow becomes INT64_MAX for a positive lifetime
  // and INT64_MIN for a negative one, so expiries compared with the current time stay in order.
  if (__builtin_add_overflow(now, lifetime, &sum)) return lifetime < 0 ? INT64_MIN : INT64_MAX;
  return sum;
}

std::string percent_encode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  // Only letters, digits and - _ . ~ are kept; every other byte becomes %XX in upper-case hex, so
  // "a b/" gives "a%20b%2F".
  for (unsigned char c : bytes) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || c == '.' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// {"a","1"},{"b","x y"} gives "a=1&b=x%20y", and no pairs give an empty body.
std::string form_body(const FormPairs& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += percent_encode(k);
    out.push_back('=');
    out += percent_encode(v);
  }
  return out;
}

std::string utf8_lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size(), i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // The second-byte ranges exclude overlong forms (E0 needs A0 or more, F0 needs 90 or more),
    // surrogates (ED stops at 9F) and code points past U+10FFFF (F4 stops at 8F). Lead bytes C0,
    // C1 and F5 to FF, and stray continuation bytes, each get one replacement.
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // Consume the longest valid prefix; an incomplete one counts as one replaced sequence.
    std::size_t k = 1;
    while (k < len && i + k < n) {
      unsigned char b = s[i + k];
      unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (b < l || b > h) break;
      ++k;
    }
    // For the bytes E2 82 41, the first two become one U+FFFD and the 'A' is read next.
    if (k == len) {
      out.append(in.substr(i, len));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += k;
  }
  return out;
}


// 304 and 305 are not treated as redirects, so those answers end the request.
bool is_redirect_status(long status) {
  return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

namespace {

#ifdef _WIN32

std::optional<UrlOrigin> origin_of(std::string_view url) { return url_origin(url); }

#else

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(std::string_view url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<Origin> out;
  if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    auto part = [u](CURLUPart which, unsigned flags) {
      char* value = nullptr;
      std::string text;
      if (curl_url_get(u, which, &value, flags) == CURLUE_OK && value) text = value;
      curl_free(value);
      std::ranges::transform(text, text.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      return text;
    };
    out = Origin{part(CURLUPART_SCHEME, 0), part(CURLUPART_HOST, 0), part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  }
  curl_url_cleanup(u);
  return out;
}

#endif

}  // namespace

std::optional<RedirectHop> redirect_hop(std::string_view first_url, std::string_view method, long status,
                                        std::string_view location) {
  auto first = origin_of(first_url);
  auto to = origin_of(location);
  if (!first || !to) return std::nullopt;
  bool loopback_http = first->scheme == "http" && (first->host == "127.0.0.1" || first->host == "[::1]");
  bool allowed = to->scheme == "https" || (to->scheme == "http" && loopback_http && to->host == first->host);
  if (!allowed) return std::nullopt;
  // 303 turns anything but HEAD into GET, 301 and 302 turn only a POST into GET, and 307 and 308
  // keep the method and body.
  bool becomes_get = (status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST");
  return RedirectHop{std::string(location), becomes_get, *to == *first};
}

bool header_is(std::string_view name, std::string_view wanted) {
  // Whole names are compared without regard to ASCII case, so "cookie" matches "Cookie" but
  // "Cookie2" does not.
  return std::ranges::equal(name, wanted, [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

}  // namespace qel::account
