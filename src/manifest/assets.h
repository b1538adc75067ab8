// The embedded asset table: every file of the front-end folder as one brotli stream, looked up
// by its exact key (the path below the folder with one leading `/`, e.g. `/fonts/a/b.css`).
//
// Pages (`.html`) are stored with kStyleNoncePlaceholder as the nonce of their <style>
// elements. answer_asset_request() turns a request path into the answer a window gets:
//   - one trailing `/` dropped, percent-decoded, `\` read as `/`; empty means `index.html`;
//   - the first entry of: key, key + ".html", key + "/index.html", "/index.html";
//   - content type: "application/font-woff" for bytes starting `wOF2`, else by the extension
//     of the request path (html, js, css, json, txt), else by that of the key found, else
//     "application/octet-stream";
//   - a page gets a fresh nonce for every placeholder and a Content-Security-Policy built from
//     the policy: the script hashes (then the page's own) after `script-src`, each nonce as
//     `'nonce-<n>'` after `style-src`, `'self'` first where a directive gains sources
//     without having it. Other files are answered unchanged without a policy.
// Nothing is cached: every answer decompresses its entry anew. The table is read-only and may
// be read from any thread.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

inline constexpr std::string_view kStyleNoncePlaceholder = "__QEL_STYLE_NONCE__";

struct AssetEntry {
  std::string_view key;
  std::span<const unsigned char> data;  // one brotli stream
};

struct PageHashList {
  std::string_view key;  // `/index.html`
  std::span<const std::string_view> hashes;
};

struct AssetSet {
  std::span<const AssetEntry> entries;              // ascending by key, byte order
  std::span<const std::string_view> script_hashes;  // `'sha256-…'`, ascending
  std::span<const PageHashList> page_hashes;
};

// The table compiled into the program.
const AssetSet& embedded_assets();

const AssetEntry* find_asset(const AssetSet& set, std::string_view key);

// The decompressed bytes of `key`, or nothing when there is no such entry.
std::optional<std::string> asset_bytes(const AssetSet& set, std::string_view key);

// Decompresses one brotli stream; nothing when it is not a whole, valid stream.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream);

struct AssetAnswer {
  std::string key;           // the entry that answered
  std::string content_type;  // empty when no rule names one
  std::string body;
  std::optional<std::string> policy;  // Content-Security-Policy, pages only
};

using NonceSource = std::function<std::uint64_t()>;

// Nothing only when the set lacks `/index.html` (or an entry is damaged).
std::optional<AssetAnswer> answer_asset_request(const AssetSet& set, std::string_view path,
                                                std::string_view policy, const NonceSource& nonce);

// The policy with `sources` appended to `directive` (created at the end when missing).
std::string add_policy_sources(std::string_view policy, std::string_view directive,
                               const std::vector<std::string>& sources);

}  // namespace qel
