/*
 * Checks how asset requests are answered from a compressed in-memory asset set, and the helpers
 * that build such a set. Fixture builds the set the way the generator does: each HTML page gets
 * nonce placeholders in its style tags and a page entry, each script is hashed, and every file is
 * Brotli-compressed into strings the Fixture owns and its entries point into. The answer tests
 * then trace lookup fallbacks, content types, per-answer nonces and the policy header. The last
 * tests compare the compiled-in table with the front-end folder, after applying the same
 * transformations to the folder's files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

#include "build/asset_build.h"
#include "manifest/assets.h"
#include "manifest/identity.h"
#include "support/test_support.h"

namespace qel {
namespace {

using assetgen::add_style_nonces;
using assetgen::brotli_compress;
using assetgen::fill_page_settings;
using assetgen::script_hash;

// An asset set built in memory the way the generator builds the real one.
class Fixture {
 public:
  using Files = std::map<std::string, std::string>;
  // Files are moved in first and then edited in place, so the compressed page is the version
  // carrying placeholders; keys are visited in sorted map order.
  explicit Fixture(Files files) : files_(std::move(files)) {
    // Reserving up front keeps every compressed string in place while more are added; entries_
    // holds raw pointers to their data, which a reallocation could leave dangling.
    streams_.reserve(files_.size());
    for (auto& [key, bytes] : files_) {
      if (key.ends_with(".html")) {
        // The placeholder goes into the stored page before compression, so each answer can swap in
        // a fresh nonce; the page's hash list starts empty, as EmbeddedAssets expects of real
        // pages.
        bytes = add_style_nonces(bytes, kStyleNoncePlaceholder);
        pages_.push_back({key, {}});
      }
      // Hashes come from the uncompressed bytes, the same bytes an answer returns as its body.
      if (key.ends_with(".js")) hash_store_.push_back(script_hash(bytes));
      const auto& s = streams_.emplace_back(brotli_compress(bytes));
      // The entry only views the compressed bytes; streams_ owns them.
      entries_.push_back({key, {reinterpret_cast<const unsigned char*>(s.data()), s.size()}});
    }
    // Sorted so binary_search works and the policy lists hashes in a fixed order; the policy test
    // rebuilds its expected text from hashes() in this same order.
    std::ranges::sort(hash_store_);
    // The views point at hash_store_'s strings, which are not changed after this.
    hashes_.assign(hash_store_.begin(), hash_store_.end());
    // Built last, once every vector it refers to is complete.
    set_ = {entries_, hashes_, pages_};
  }
  const AssetSet& set() const { return set_; }
  const std::vector<std::string>& hashes() const { return hash_store_; }

 private:
  Files files_;
  // streams_ owns each compressed file; hash_store_ owns the sorted script hashes that hashes_
  // views.
  std::vector<std::string> streams_, hash_store_;
  std::vector<AssetEntry> entries_;
  std::vector<std::string_view> hashes_;
  std::vector<PageHashList> pages_;
  AssetSet set_;
};

// Holds one style element for the nonce, plus non-ASCII title text that must pass through
// compression and placeholder replacement unchanged.
const std::string kIndex =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>QEL 도우미</title>"
    "<style>body{margin:0}</style></head><body><script src=\"app.js\"></script></body></html>";

// Covers a nested index page, a CRLF script, a font whose name has a space, and a text file that
// starts with the font signature.
Fixture sample() {
  return Fixture({
      {"/index.html", kIndex},
      {"/watch.html", "<html><head><style>p{}</style></head><body></body></html>"},
      {"/docs/index.html", "<p>docs</p>"},
      {"/app.js", "console.log(1)\n"},
      {"/calc.js", "a = 1;\r\nb = 2;\r\n"},
      {"/statdb.json", "{}"},
      {"/fonts/x/x.css", "@font-face{}"},
      {"/fonts/x/OFL.txt", "licence"},
      {"/fonts/x/a b.woff2", std::string("wOF2\0\1\2", 7)},
      {"/fonts/x/odd.txt", std::string("wOF2 but text")},
  });
}

// A process-wide counter starting at 1000, so nonces run 1001, 1002 and on across all tests; they
// are distinct, but no test may expect a particular value.
std::uint64_t counter_nonce() {
  static std::uint64_t n = 1000;
  return ++n;
}

// Empty or "/" means the index; an extensionless path reaches "name.html" or "name/index.html";
// leading, doubled and back slashes are normalised and percent escapes decoded; any other path
// falls back to "/index.html" rather than failing.
TEST(AssetAnswer, LookupOrder) {
  Fixture f = sample();
  const std::pair<const char*, const char*> cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"watch", "/watch.html"},
      {"/watch/", "/watch.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/app.js", "/app.js"},
      {"app.js", "/app.js"},
      {"/nothing.css", "/index.html"},
      {"/App.js", "/index.html"},  // letter case counts
      {"/fonts/x/a%20b.woff2", "/fonts/x/a b.woff2"},
      {"%2Fapp.js", "/app.js"},
      {"\\fonts\\x\\x.css", "/fonts/x/x.css"},
      {"//app.js", "/app.js"},
  };
  for (auto [path, key] : cases) {
    auto a = answer_asset_request(f.set(), path, kSecurityPolicy, counter_nonce);
    ASSERT_TRUE(a) << path;
    EXPECT_EQ(a->key, key) << path;
  }
}

// The stored bytes' signature outranks the name ("odd.txt" starts with "wOF2"), and a fallback
// answer serves the index page's bytes with the type the request's extension implies.
TEST(AssetAnswer, ContentTypes) {
  Fixture f = sample();
  const std::pair<const char*, const char*> cases[] = {
      {"/", "text/html"},
      {"/watch", "text/html"},
      {"/app.js", "text/javascript"},
      {"/fonts/x/x.css", "text/css"},
      {"/statdb.json", "application/json"},
      {"/fonts/x/OFL.txt", "text/plain"},
      {"/fonts/x/a%20b.woff2", "application/font-woff"},
      {"/fonts/x/odd.txt", "application/font-woff"},  // the signature wins over the name
      {"/missing.js", "text/javascript"},             // the request's extension, page bytes
  };
  for (auto [path, type] : cases) {
    auto a = answer_asset_request(f.set(), path, kSecurityPolicy, counter_nonce);
    ASSERT_TRUE(a) << path;
    EXPECT_EQ(a->content_type, type) << path;
  }
}

// A script keeps its CRLF line ends byte for byte and gets no policy; the font is compared as a
// 7-byte string so its NUL byte counts.
TEST(AssetAnswer, NonPagesAreAnsweredUnchangedWithoutPolicy) {
  Fixture f = sample();
  auto calc = answer_asset_request(f.set(), "/calc.js", kSecurityPolicy, counter_nonce);
  ASSERT_TRUE(calc);
  EXPECT_EQ(calc->body, "a = 1;\r\nb = 2;\r\n");
  EXPECT_FALSE(calc->policy);
  auto font = answer_asset_request(f.set(), "/fonts/x/a b.woff2", kSecurityPolicy, counter_nonce);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->body, std::string("wOF2\0\1\2", 7));
}

TEST(AssetAnswer, EveryPageAnswerHasAFreshNonceInStyleAndPolicy) {
  Fixture f = sample();
  std::uint64_t next = 41;
  // Each call adds 1000000007: from 41 the first answer gets 1000000048 and the second 2000000055,
  // so a reused nonce would show as equal captures.
  auto nonce = [&] { return next += 1000000007; };
  auto a = answer_asset_request(f.set(), "/", kSecurityPolicy, nonce);
  auto b = answer_asset_request(f.set(), "/index.html", kSecurityPolicy, nonce);
  ASSERT_TRUE(a && b && a->policy && b->policy);

  // Captures the decimal nonce written into the first style tag of each answer.
  std::regex style_nonce("<style nonce=\"([0-9]+)\">");
  std::smatch ma, mb;
  ASSERT_TRUE(std::regex_search(a->body, ma, style_nonce)) << a->body;
  ASSERT_TRUE(std::regex_search(b->body, mb, style_nonce));
  EXPECT_NE(ma[1].str(), mb[1].str());
  EXPECT_EQ(a->body.find(kStyleNoncePlaceholder), std::string::npos);

  std::string hashes;
  // Builds " h1 h2" from the two sorted script hashes (app.js and calc.js), the exact text
  // expected after script-src 'self'.
  for (const auto& h : f.hashes()) hashes += " " + h;
  EXPECT_EQ(*a->policy, "default-src 'self'; script-src 'self'" + hashes +
                            "; style-src 'self' 'unsafe-inline' 'nonce-" + ma[1].str() +
                            "'; img-src 'self' data:");
  EXPECT_NE(b->policy->find("'nonce-" + mb[1].str() + "'"), std::string::npos);
}

// With two style tags the counter gives 1, then 2, in document order, and both nonces appear in
// style-src in that order.
TEST(AssetAnswer, EachPlaceholderGetsItsOwnNonce) {
  Fixture f(Fixture::Files{{"/index.html", "<style>a{}</style><style>b{}</style>"}});
  std::uint64_t next = 0;
  auto a = answer_asset_request(f.set(), "/", kSecurityPolicy, [&] { return ++next; });
  ASSERT_TRUE(a);
  EXPECT_EQ(a->body, "<style nonce=\"1\">a{}</style><style nonce=\"2\">b{}</style>");
  EXPECT_NE(a->policy->find("style-src 'self' 'unsafe-inline' 'nonce-1' 'nonce-2';"), std::string::npos);
}

// Without "/index.html" an unknown path gets no answer, while a stored file still does.
TEST(AssetAnswer, NoIndexNoAnswer) {
  Fixture f(Fixture::Files{{"/app.js", "x"}});
  EXPECT_FALSE(answer_asset_request(f.set(), "/nothing", kSecurityPolicy, counter_nonce));
  EXPECT_TRUE(answer_asset_request(f.set(), "/app.js", kSecurityPolicy, counter_nonce));
}

// CRLF pairs hash as LF, but a lone CR stays; 32 digest bytes make 44 Base64 characters, which
// with "'sha256-" and a closing quote give 53.
TEST(ScriptHash, CountsCrLfAsLf) {
  EXPECT_EQ(script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(script_hash("a\r\nb\r\n"), script_hash("a\nb\n"));
  EXPECT_NE(script_hash("a\rb"), script_hash("a\nb"));  // a lone CR stays
  EXPECT_EQ(script_hash("x").size(), 53u);
}

// A directive lacking 'self' gets it first; a missing directive is appended with 'self' ahead of
// the new sources; no sources leave the policy unchanged.
TEST(PolicySources, SelfAddedWhereMissing) {
  EXPECT_EQ(add_policy_sources("default-src 'self'; style-src 'unsafe-inline'", "style-src", {"'nonce-1'"}),
            "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-1'");
  EXPECT_EQ(add_policy_sources("default-src 'self'", "script-src", {"'sha256-x'"}),
            "default-src 'self'; script-src 'self' 'sha256-x'");
  EXPECT_EQ(add_policy_sources(kSecurityPolicy, "script-src", {}), kSecurityPolicy);
}

// Only a real style start tag, in any letter case, gets the nonce right after its name; a longer
// tag name, or a tag inside a comment or inside script text, is left alone.
TEST(StyleNonces, OnlyStyleElementsGetThePlaceholder) {
  const std::pair<const char*, const char*> cases[] = {
      {"<style>x</style>", "<style nonce=\"N\">x</style>"},
      {"<STYLE media=\"all\">", "<STYLE nonce=\"N\" media=\"all\">"},
      {"<stylesheet>", "<stylesheet>"},
      {"<!-- <style> -->", "<!-- <style> -->"},
      {"<script>'<style>'</script><style>", "<script>'<style>'</script><style nonce=\"N\">"},
      {"<p>no style</p>", "<p>no style</p>"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(add_style_nonces(in, "N"), out) << in;
}

// The table compiled into the program holds every file of the front-end folder.
TEST(AssetBuild, PagesNameTheWebServiceWithoutItsScheme) {
  // The host is whatever follows "://" in the service base; every @SERVICE_HOST@ in a page is
  // replaced, and the embedded index must keep none.
  std::string base = QEL_SERVICE_BASE;
  std::string host = base.substr(base.find("://") + 3);
  EXPECT_EQ(fill_page_settings("<p>@SERVICE_HOST@ 보기 · @SERVICE_HOST@</p>"), "<p>" + host + " 보기 · " + host + "</p>");
  auto page = asset_bytes(embedded_assets(), "/index.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find(host + " 리플레이 보기"), std::string::npos);
  EXPECT_EQ(page->find("@SERVICE_HOST@"), std::string::npos);
}

// Every front-end file must be in the table. Pages must equal their source after settings fill,
// then nonce placeholders. Each script's hash must be found by binary search. The hash list must
// be sorted and exactly as long as the script count, and every page's hash list must be empty.
TEST(EmbeddedAssets, MatchTheFrontEndFolder) {
  const AssetSet& set = embedded_assets();
  auto files = assetgen::list_front_end(QEL_UI_DIR);
  ASSERT_EQ(set.entries.size(), files.size());
  size_t scripts = 0;
  for (const auto& f : files) {
    auto bytes = asset_bytes(set, f.key);
    ASSERT_TRUE(bytes) << f.key;
    std::string source = test::read_file(f.path);
    if (f.key.ends_with(".html")) source = add_style_nonces(fill_page_settings(source), kStyleNoncePlaceholder);
    EXPECT_EQ(*bytes, source) << f.key;
    if (f.key.ends_with(".js")) {
      ++scripts;
      EXPECT_TRUE(std::ranges::binary_search(set.script_hashes, script_hash(source))) << f.key;
    }
  }
  EXPECT_EQ(set.script_hashes.size(), scripts);
  EXPECT_TRUE(std::ranges::is_sorted(set.script_hashes));
  for (const auto& p : set.page_hashes) EXPECT_TRUE(p.hashes.empty()) << p.key;
}

}  // namespace
}  // namespace qel
