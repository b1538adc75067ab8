/*
 * Serves the embedded front-end files. A request path is normalised to a table key by request_key,
 * looked up by binary search in find_asset, and decompressed from brotli. For pages,
 * answer_asset_request also replaces style nonce placeholders and extends the
 * Content-Security-Policy through add_policy_sources. Every function reads the table without
 * changing it.
 */
#include "manifest/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace qel {
namespace {

std::string_view trim(std::string_view s) {
  const auto ws = " \t\r\n\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX sequences become their byte; a `%` not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // The bound requires both hex digits to exist, so "a%2Fb" becomes "a/b" while a trailing "%4"
    // is copied as it is.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Only the last path segment is inspected, so "/fonts.v2/x" has no extension and "/a/b.css" has
// "css".
std::string_view extension(std::string_view path) {
  auto slash = path.find_last_of('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot + 1);
}

std::string_view type_for_extension(std::string_view ext) {
  if (ext == "html") return "text/html";
  if (ext == "js") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json") return "application/json";
  if (ext == "txt") return "text/plain";
  return {};
}

std::string request_key(std::string_view path) {
  std::string p(path);
  // The trailing slash is dropped before decoding, so an encoded "%2F" at the end survives as a
  // slash. Examples: "fonts/a.css/" gives "/fonts/a.css", "" gives "/index.html", and "//x" gives
  // "/x".
  if (!p.empty() && p.back() == '/') p.pop_back();
  p = percent_decode(p);
  std::ranges::replace(p, '\\', '/');
  if (p.empty()) p = "index.html";
  auto first = p.find_first_not_of('/');
  return "/" + (first == std::string::npos ? std::string() : p.substr(first));
}

}  // namespace

const AssetEntry* find_asset(const AssetSet& set, std::string_view key) {
  // The binary search depends on entries being sorted by key in byte order.
  auto it = std::ranges::lower_bound(set.entries, key, {}, &AssetEntry::key);
  if (it == set.entries.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  size_t avail_in = stream.size();
  const uint8_t* next_in = stream.data();
  BrotliDecoderResult r;
  // Output is drained in 64 KiB chunks for as long as the decoder reports that it needs more
  // output room.
  do {
    char buf[65536];
    size_t avail_out = sizeof buf;
    uint8_t* next_out = reinterpret_cast<uint8_t*>(buf);
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(buf, sizeof buf - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // A truncated stream ends as needing more input, and bytes left after the end of the stream
  // leave avail_in above zero. Both are rejected.
  bool ok = r == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
  BrotliDecoderDestroyInstance(st);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> asset_bytes(const AssetSet& set, std::string_view key) {
  const AssetEntry* e = find_asset(set, key);
  if (!e) return std::nullopt;
  return brotli_decompress(e->data);
}

std::string add_policy_sources(std::string_view policy, std::string_view directive,
                               const std::vector<std::string>& sources) {
  std::vector<std::string> parts;
  bool found = false;
  size_t start = 0;
  // The `<=` lets the final segment after the last `;` be read. Empty segments are dropped and the
  // kept ones are rejoined with "; ".
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    auto part = trim(policy.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    std::string text(part);
    auto name = part.substr(0, part.find_first_of(" \t"));
    // Every occurrence of the directive is extended. Example: "script-src https:" with
    // {"'sha256-a'"} becomes "script-src 'self' https: 'sha256-a'".
    if (name == directive && !sources.empty()) {
      found = true;
      bool has_self = false;
      for (size_t p = name.size(); p < part.size();) {
        auto b = part.find_first_not_of(" \t", p);
        if (b == std::string_view::npos) break;
        auto e = part.find_first_of(" \t", b);
        if (e == std::string_view::npos) e = part.size();
        has_self |= part.substr(b, e - b) == "'self'";
        p = e;
      }
      if (!has_self) text = std::string(name) + " 'self'" + std::string(part.substr(name.size()));
      for (const auto& s : sources) text += " " + s;
    }
    parts.push_back(std::move(text));
  }
  // With no sources, the directive is neither added nor changed, though the policy is still
  // re-joined.
  if (!found && !sources.empty()) {
    // Example: adding "style-src" with {"'nonce-5'"} to "default-src 'self'" gives "default-src
    // 'self'; style-src 'self' 'nonce-5'".
    std::string text = std::string(directive) + " 'self'";
    for (const auto& s : sources) text += " " + s;
    parts.push_back(std::move(text));
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += "; ";
    out += p;
  }
  return out;
}

std::optional<AssetAnswer> answer_asset_request(const AssetSet& set, std::string_view path,
                                                std::string_view policy, const NonceSource& nonce) {
  const std::string key = request_key(path);
  const AssetEntry* entry = nullptr;
  // The candidates are tried in order, so "/about" is answered by "/about.html" when "/about" is
  // missing, and any unknown path falls back to the index page.
  for (const std::string& k : {key, key + ".html", key + "/index.html", std::string("/index.html")})
    if ((entry = find_asset(set, k))) break;
  if (!entry) return std::nullopt;
  auto bytes = brotli_decompress(entry->data);
  if (!bytes) return std::nullopt;

  AssetAnswer a;
  a.key = std::string(entry->key);
  // The font signature is checked before any extension, so a woff2 file under any name gets the
  // font type.
  if (bytes->starts_with("wOF2")) {
    a.content_type = "application/font-woff";
  } else {
    auto type = type_for_extension(extension(key));
    // The request path is tried first and the answering key second, so "/about" served from
    // "/about.html" is typed text/html.
    if (type.empty()) type = type_for_extension(extension(a.key));
    a.content_type = type.empty() ? "application/octet-stream" : std::string(type);
  }

  if (!a.key.ends_with(".html")) {
    a.body = std::move(*bytes);
    return a;
  }

  // A page: every placeholder gets a nonce of its own, and the policy names them all.
  std::vector<std::string> nonces;
  std::string& body = a.body;
  body.reserve(bytes->size());
  size_t pos = 0;
  for (;;) {
    // Each placeholder calls nonce() once, so two style blocks get two different nonces, each
    // listed in style-src.
    auto hit = bytes->find(kStyleNoncePlaceholder, pos);
    body.append(*bytes, pos, hit == std::string::npos ? std::string::npos : hit - pos);
    if (hit == std::string::npos) break;
    std::string n = std::to_string(nonce());
    body += n;
    nonces.push_back("'nonce-" + n + "'");
    pos = hit + kStyleNoncePlaceholder.size();
  }

  std::vector<std::string> hashes(set.script_hashes.begin(), set.script_hashes.end());
  // Page hashes are selected by the key that answered, not by the request path, so "/" served from
  // /index.html gets index's hashes.
  for (const auto& page : set.page_hashes)
    if (page.key == a.key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  std::string csp = add_policy_sources(policy, "script-src", hashes);
  // A page gets a policy even without nonces or hashes. In that case it is just the normalised
  // input policy.
  a.policy = add_policy_sources(csp, "style-src", nonces);
  return a;
}

}  // namespace qel
