/*
 * Carries out the program's HTTP exchanges with Drive. It builds base addresses from a host that
 * tests or the environment can replace, and gets the access token through a replaceable DriveAuth.
 * Each hop goes through libcurl or, on Windows, account::send_hop, while drive_request follows
 * redirects itself under one deadline. classify_status and drive_error_text turn failures into
 * ErrorKind texts and player sentences. The host override and DriveAuth are shared state behind
 * settings_mutex; readers copy what they need under a shared lock and use it after releasing it.
 */
#include "drive/request.h"

#ifdef _WIN32
#include "account/http_hop.h"
#else
#include <curl/curl.h>
#endif

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <mutex>
#include <shared_mutex>

#include "account/drive_token.h"
#include "account/service.h"
#include "platform/digest.h"
#include "platform/json_text.h"
#include "replays/names.h"
#include "replays/text.h"

#ifndef QEL_DRIVE_HOST
#define QEL_DRIVE_HOST "https://www.googleapis.com"
#endif

namespace qel::drive {

// The Drive-side replay limit must equal the replay folder's limit; the build fails otherwise.
static_assert(MAX_REPLAY_BYTES == replays::MAX_REPLAY_BYTES);

namespace {

std::shared_mutex settings_mutex;
std::optional<std::string> host_override;
// Starts as the account's token functions; set_drive_auth replaces both members together.
DriveAuth drive_auth{account::drive_access_token, account::drop_access_token};

std::string drive_host() {
  std::shared_lock lock(settings_mutex);
  if (host_override) return *host_override;
  const char* env = std::getenv("QEL_DRIVE_HOST");
  // An empty QEL_DRIVE_HOST counts as unset, and an override from set_drive_host wins over both.
  return env && *env ? env : QEL_DRIVE_HOST;
}

constexpr std::string_view kSignIn = "구글 계정으로 로그인해 주세요.";

#ifndef _WIN32

struct Sink {
  std::string* out;
  std::size_t max;
  CURL* curl;
  bool too_big = false;
};

// libcurl write callback: returning fewer bytes than given makes libcurl abort, which is how an
// over-long body stops, keeping exactly max bytes, e.g. max 10 with 8 stored and 5 arriving keeps
// 2 more.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
  // Error bodies are swallowed but still acknowledged, so the transfer finishes and its status
  // gets classified instead of becoming a write failure.
  if (status >= 400) return n;  // an error answer's body is not kept
  if (sink->out->size() + n > sink->max) {
    sink->out->append(data, sink->max - sink->out->size());
    sink->too_big = true;
    return 0;  // stops the transfer
  }
  sink->out->append(data, n);
  return n;
}

void init_curl_once() {
  static std::once_flag once;
  // curl_global_init must run once before any easy handle and is not safe to call concurrently, so
  // call_once guards it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

#endif

}  // namespace

std::string drive_api_base() { return drive_host() + "/drive/v3"; }

std::string drive_upload_base() { return drive_host() + "/upload/drive/v3"; }

void set_drive_host(std::optional<std::string> host) {
  std::unique_lock lock(settings_mutex);
  host_override = std::move(host);
}

void set_drive_auth(DriveAuth auth) {
  std::unique_lock lock(settings_mutex);
  drive_auth = std::move(auth);
}

std::expected<std::string, std::string> drive_access() {
  // The function is copied under the lock and called after releasing it, so a slow token fetch
  // never holds settings_mutex and set_drive_auth can run meanwhile.
  std::function<std::expected<std::string, std::string>()> token;
  {
    std::shared_lock lock(settings_mutex);
    token = drive_auth.token;
  }
  if (!token) return std::unexpected(std::string(kSignIn));
  return token();
}

std::string drive_error_text(const ErrorKind& kind) {
  if (kind == "net") return "인터넷에 닿지 않습니다.";
  if (kind == "auth") {
    // forget is copied and run outside the lock, as in drive_access; the auth sentence is returned
    // whether or not a forget function is set.
    std::function<void()> forget;
    {
      std::shared_lock lock(settings_mutex);
      forget = drive_auth.forget;
    }
    if (forget) forget();
    return "드라이브 연결이 끝났습니다(한 시간마다). 다시 눌러 주세요.";
  }
  if (kind == "missing") return "드라이브에서 그 파일을 못 찾았습니다(이미 지웠을 수 있습니다).";
  if (kind == "forbidden") return "드라이브가 거절했습니다(용량이 가득 찼거나 권한이 없습니다).";
  // Any other kind, e.g. "http 500", "json" or "gzip", is shown inside the generic sentence.
  return "드라이브가 답하지 않았습니다(" + kind + "). 잠시 뒤 다시 해 주세요.";
}

// Meant for statuses of 400 and above; e.g. 429 gives "http 429".
ErrorKind classify_status(long status) {
  if (status == 401) return "auth";
  if (status == 403) return "forbidden";
  if (status == 404) return "missing";
  return "http " + std::to_string(status);
}

namespace {

constexpr int kMaxRedirects = 10;

// The outcome of one exchange; a non-empty location tells drive_request to follow a redirect
// instead of returning reply.
struct Hop {
  std::expected<DriveReply, ErrorKind> reply;
  long status = 0;
  std::string location;  // where a redirect answer points
};

#ifdef _WIN32

// Headers carry the bearer token only when one is set, so after a cross-origin redirect clears it
// none is sent. The order of checks matters: an answered error status wins over a cut body, and an
// unanswered or incomplete exchange is "net".
Hop send_once(const DriveRequest& request, long timeout_ms) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (!request.token.empty()) headers.emplace_back("Authorization", "Bearer " + request.token);
  if (!request.content_type.empty()) headers.emplace_back("Content-Type", request.content_type);
  // Only POST and PATCH send a body; other methods send none even when body is set.
  const bool with_body = request.method == "POST" || request.method == "PATCH";
  account::HopResult r = account::send_hop({.method = request.method,
                                            .url = request.url,
                                            .headers = &headers,
                                            .body = with_body ? std::optional(request.body) : std::nullopt,
                                            .max_body = request.max_body,
                                            .user_agent = {},
                                            .decompress = false,
                                            .connect_ms = timeout_ms,
                                            .total_ms = timeout_ms});
  Hop hop;
  hop.status = r.status;
  // A redirect target is taken only from a complete exchange.
  if (r.complete) hop.location = std::move(r.location);
  if (r.answered && r.status >= 400) hop.reply = std::unexpected(classify_status(r.status));
  else if (r.too_long) hop.reply = std::unexpected("too-big");
  else if (!r.answered || !r.complete) hop.reply = std::unexpected("net");
  else hop.reply = DriveReply{r.status, std::move(r.body)};
  return hop;
}

#else

// Each call makes a fresh easy handle and frees it and the header list before returning, on every
// path after it was created.
Hop send_once(const DriveRequest& request, long timeout_ms) {
  init_curl_once();
  CURL* curl = curl_easy_init();
  if (!curl) return {std::unexpected("net"), 0, {}};
  DriveReply reply;
  Sink sink{&reply.body, request.max_body, curl};
  curl_slist* headers = nullptr;
  if (!request.token.empty()) {
    const std::string auth = "Authorization: Bearer " + request.token;
    headers = curl_slist_append(headers, auth.c_str());
  }
  if (!request.content_type.empty()) {
    const std::string type = "Content-Type: " + request.content_type;
    headers = curl_slist_append(headers, type.c_str());
  }
  // An empty Expect header stops libcurl from sending Expect: 100-continue for larger bodies.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
  // NOSIGNAL keeps libcurl from using signals for timeouts, which matters when requests run on
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed by drive_request()
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  if (request.method == "POST" || request.method == "PATCH") {
    if (request.method == "PATCH") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PATCH");
    // PATCH keeps its custom method while the body is sent the way POST sends it; POSTFIELDS
    // points into request.body without copying, and that view stays valid through
    // curl_easy_perform.
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  } else if (request.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode code = curl_easy_perform(curl);
  // The status stays 0 when no answer arrived; that 0 is classified as "net" below.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  Hop hop;
  hop.status = reply.status;
  const char* location = nullptr;
  // The redirect URL is read only after a completed transfer with a redirect status; libcurl gives
  // it already resolved against the request URL.
  if (code == CURLE_OK && account::is_redirect_status(reply.status) &&
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
    hop.location = location;
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  // An error status is checked first; a body stopped by on_body makes perform fail with a write
  // error, so too_big is tested before that failure can turn into "net".
  if (reply.status >= 400) hop.reply = std::unexpected(classify_status(reply.status));
  else if (sink.too_big) hop.reply = std::unexpected("too-big");
  else if (code != CURLE_OK || reply.status == 0) hop.reply = std::unexpected("net");
  else hop.reply = std::move(reply);
  return hop;
}

#endif

}  // namespace

// One deadline covers every hop, so each send gets only the time left: if the first hop takes 45
// s, the redirected one gets 15 s, and with none left the answer is "net" without sending.
std::expected<DriveReply, ErrorKind> drive_request(const DriveRequest& request) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::seconds(DRIVE_TIME_LIMIT_SECONDS);
  DriveRequest current = request;
  for (int hops = 0;; ++hops) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) return std::unexpected("net");
    Hop hop = send_once(current, static_cast<long>(left));
    if (hop.location.empty()) return std::move(hop.reply);
    auto next = account::redirect_hop(request.url, current.method, hop.status, hop.location);
    // hops counts redirects already taken, so 10 redirects are followed and an 11th is refused as
    // "net".
    if (!next || hops == kMaxRedirects) return std::unexpected("net");
    current.url = next->url;
    // A redirect that turns the method into GET drops the body and its content type too.
    if (next->becomes_get) {
      current.method = "GET";
      current.content_type.clear();
      current.body = {};
    }
    // The bearer token goes only to the same origin; once cleared after a cross-origin hop it
    // stays cleared for all later hops.
    if (!next->same_origin) current.token.clear();
  }
}

std::expected<json, ErrorKind> read_drive_json(const DriveReply& reply) {
  // Invalid UTF-8 in the body is replaced before parsing rather than rejecting the answer
  // outright.
  auto value = platform::parse_json_text(replays::utf8_lossy(reply.body));
  if (!value) return std::unexpected("json");
  return std::move(*value);
}

std::expected<json, ErrorKind> drive_json(const DriveRequest& request) {
  auto reply = drive_request(request);
  if (!reply) return std::unexpected(reply.error() == "too-big" ? ErrorKind("net") : reply.error());
  return read_drive_json(*reply);
}

// 12 digest bytes give 24 hex digits, high nibble first, e.g. a digest starting 0xAB 0x01 gives
// "ab01" and 20 more digits.
std::string content_hash(std::span<const std::uint8_t> bytes) {
  const platform::Sha256 digest = platform::sha256(bytes);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(24);
  for (int i = 0; i < 12; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0x0F]);
  }
  return out;
}

std::string strip_gz_suffix(std::string_view name) {
  // e.g. "a.rep.GZ" gives "a.rep" and "a.gz.gz" gives "a.gz"; a name not ending in .gz comes back
  // unchanged.
  const std::string lower = replays::unicode_lower(name);
  if (lower.ends_with(".gz") && name.size() >= 3) {
    // The last three bytes are ".gz" in some letter case (no other character lowers to them).
    const std::string_view tail = name.substr(name.size() - 3);
    if (tail[0] == '.' && (tail[1] == 'g' || tail[1] == 'G') && (tail[2] == 'z' || tail[2] == 'Z'))
      return std::string(name.substr(0, name.size() - 3));
  }
  return std::string(name);
}

namespace {

// Sets len to the byte length of the space starting at position at: 1 for ASCII space and tab
// through carriage return, else the length of a matching multi-byte UTF-8 sequence from the table.
// at must be inside s.
bool is_unicode_space(std::string_view s, std::size_t at, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[at]);
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
    len = 1;
    return true;
  }
  auto starts = [&](std::string_view seq) { return s.substr(at).starts_with(seq); };
  static constexpr std::string_view multi[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
      "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto seq : multi)
    if (starts(seq)) {
      len = seq.size();
      return true;
    }
  return false;
}

// From the front, spaces are cut while they match. From the back, an n-byte cut happens only when
// the match starting n bytes from the end is itself n bytes long, so the tail of a longer sequence
// is never cut as a shorter one.
std::string_view trim_unicode(std::string_view s) {
  std::size_t len = 0;
  while (!s.empty() && is_unicode_space(s, 0, len)) s.remove_prefix(len);
  // From the end: try each known length of a space character.
  for (bool cut = true; cut && !s.empty();) {
    cut = false;
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
      if (is_unicode_space(s, s.size() - n, len) && len == n) {
        s.remove_suffix(n);
        cut = true;
        break;
      }
  }
  return s;
}

}  // namespace

// Text must be only decimal digits after trimming and one optional plus, e.g. " +42 " gives 42,
// while "4.2", "-1" and a 30-digit overflow give 0; a negative or fractional JSON number also
// gives 0.
std::uint64_t json_unsigned(const json* value) {
  if (!value) return 0;
  if (value->is_string()) {
    std::string_view text = trim_unicode(value->get_ref<const std::string&>());
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return 0;
    for (char c : text)
      if (c < '0' || c > '9') return 0;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return n;
  }
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto n = value->get<std::int64_t>();
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
  }
  return 0;
}

// The unreserved characters of RFC 3986 pass through, e.g. "a b/é" gives "a%20b%2F%C3%A9".
std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace qel::drive
