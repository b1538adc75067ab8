/*
 * Turns the raw bytes of one browser request into a verdict for the sign-in's wait, and builds the
 * small HTML page sent back. The listener's socket code calls judge_redirect on what it read and
 * sends login_page_response of that verdict. Query strings are split on '&' and '=' and
 * percent-decoded, and each decoded text goes through utf8_lossy so that later comparisons see
 * valid UTF-8.
 */
#include "account/redirect.h"

#include "account/service.h"

namespace qel::account {
namespace {

constexpr const char* kSignedInPage = "로그인했습니다. 이 창을 닫고 QEL 도우미로 돌아가세요.";
constexpr const char* kNotSignedInPage = "로그인을 하지 않았습니다. 이 창을 닫고 QEL 도우미에서 다시 눌러 주세요.";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Empty pieces are kept: "a&&b" gives "a", "", "b", and text without the separator gives one
// piece.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto pos = text.find(sep, start);
    out.push_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return out;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A '%' followed by two hex digits becomes that byte, so "%41" gives 'A'; a '%' without them
    // is copied unchanged.
    if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else if (c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return utf8_lossy(out);
}

std::pair<std::string, std::string> split_query_pair(std::string_view piece) {
  auto eq = piece.find('=');
  if (eq == std::string_view::npos) return {percent_decode(piece), std::string()};
  return {percent_decode(piece.substr(0, eq)), percent_decode(piece.substr(eq + 1))};
}

std::optional<std::string> query_value(const QueryPairs& pairs, std::string_view key) {
  // The first pair with the key wins, so a repeated state or code is judged by its first value.
  for (const auto& [k, v] : pairs)
    if (k == key) return v;
  return std::nullopt;
}

// Only the request line is read. With expected state s, "GET /?state=s&code=c HTTP/1.1" ends the
// wait with code c, and the same line with an empty or absent code ends it cancelled. "GET
// /favicon.ico", or a wrong state, gets 404 and the wait goes on.
RedirectVerdict judge_redirect(std::string_view request_bytes, std::string_view expected_state) {
  std::string text = utf8_lossy(request_bytes);
  std::string_view line(text);
  if (auto lf = line.find('\n'); lf != std::string_view::npos) {
    line = line.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  auto pieces = split(line, ' ');
  // Anything but a GET line with a target, an empty request included, gets 400.
  if (pieces.size() < 2 || pieces[0] != "GET") return {"400 Bad Request", kNotSignedInPage, false, std::nullopt};
  std::string_view target = pieces[1];
  std::string_view path = target, query;
  if (auto q = target.find('?'); q != std::string_view::npos) {
    path = target.substr(0, q);
    query = target.substr(q + 1);
  }
  QueryPairs pairs;
  if (!query.empty())
    for (auto piece : split(query, '&'))
      if (!piece.empty()) pairs.push_back(split_query_pair(piece));
  auto state = query_value(pairs, "state");
  if (path == "/" && state && *state == expected_state) {
    auto code = query_value(pairs, "code");
    if (code && !code->empty()) return {"200 OK", kSignedInPage, true, *code};
    return {"200 OK", kNotSignedInPage, true, std::nullopt};
  }
  return {"404 Not Found", kNotSignedInPage, false, std::nullopt};
}

std::string login_page_response(std::string_view status, std::string_view sentence) {
  std::string body =
      "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>QEL 도우미</title></head>"
      "<body style=\"font-family:'Malgun Gothic',sans-serif;background:#0f141c;color:#eef2f8;display:flex;"
      "min-height:90vh;align-items:center;justify-content:center\"><p style=\"font-size:18px\">";
  body += sentence;
  body += "</p></body></html>";
  // Content-Length counts the body's bytes, so the UTF-8 length of the Korean sentence is
  // included. Connection: close matches the listener closing after each answer.
  std::string head = "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  return head + body;
}

}  // namespace qel::account
