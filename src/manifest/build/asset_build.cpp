/*
 * Prepares front-end files for embedding: two text rewrites of pages, the policy hash token of an
 * inline script, brotli packing, and the sorted list of files with their table keys. The nonce
 * pass scans a page once, stepping over comments and script bodies so that only real <style> tags
 * gain an attribute. The functions share no state and may be called in any order.
 */
#include "build/asset_build.h"

#include <brotli/encode.h>

#include <algorithm>
#include <stdexcept>

#include "common/base64.h"
#include "platform/digest.h"

namespace qel::assetgen {
namespace {

// Compares ASCII letters without regard to case; `word` must already be lower case, so "STYLE" at
// `at` matches "style".
bool starts_with_icase(std::string_view s, size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = s[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// A tag name ends at the end of input, at `>`, `/` or HTML white space, so "<styles" or
// "<scripted" is not taken for either tag.
bool ends_tag_name(std::string_view s, size_t at) {
  if (at >= s.size()) return true;
  char c = s[at];
  return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

}  // namespace

std::string fill_page_settings(std::string_view html) {
  constexpr std::string_view kHost = "@SERVICE_HOST@";
  std::string_view base = QEL_SERVICE_BASE;
  if (auto scheme = base.find("://"); scheme != std::string_view::npos) base.remove_prefix(scheme + 3);
  std::string out(html);
  // Each next search starts past the inserted text, so a base that itself contains the placeholder
  // is not replaced again.
  for (size_t at = out.find(kHost); at != std::string::npos; at = out.find(kHost, at + base.size()))
    out.replace(at, kHost.size(), base);
  return out;
}

std::string add_style_nonces(std::string_view html, std::string_view placeholder) {
  std::string out;
  out.reserve(html.size() + 64);
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      out += html[i++];
      continue;
    }
    if (html.substr(i).starts_with("<!--")) {
      auto end = html.find("-->", i + 4);
      end = end == std::string_view::npos ? html.size() : end + 3;
      out.append(html.substr(i, end - i));
      i = end;
    } else if (starts_with_icase(html, i + 1, "script") && ends_tag_name(html, i + 7)) {
      // Script contents are raw text up to the closing tag.
      size_t end = html.size();
      // The closing tag is matched without regard to case; the outer loop then copies it character
      // by character, since "</" never matches a tag name.
      for (size_t j = i + 7; j + 8 < html.size(); ++j)
        if (html[j] == '<' && html[j + 1] == '/' && starts_with_icase(html, j + 2, "script") &&
            ends_tag_name(html, j + 8)) {
          end = j;
          break;
        }
      out.append(html.substr(i, end - i));
      i = end;
    } else if (starts_with_icase(html, i + 1, "style") && ends_tag_name(html, i + 6)) {
      // The tag name keeps its own case and the attribute goes right after it: "<STYLE media=x>"
      // becomes "<STYLE nonce="P" media=x>" for placeholder P.
      out.append(html.substr(i, 6));
      out += " nonce=\"";
      out += placeholder;
      out += '"';
      i += 6;
    } else {
      out += html[i++];
    }
  }
  return out;
}

std::string script_hash(std::string_view script) {
  std::string lf;
  lf.reserve(script.size());
  for (size_t i = 0; i < script.size(); ++i)
    if (!(script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n')) lf += script[i];
  auto digest = platform::sha256({reinterpret_cast<const std::uint8_t*>(lf.data()), lf.size()});
  return "'sha256-" + base64_encode(digest) + "'";
}

std::string brotli_compress(std::string_view bytes, int quality) {
  // Sized for the encoder's worst case; `size` goes in as the capacity and comes back as the
  // number of bytes written.
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

std::vector<SourceFile> list_front_end(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::vector<SourceFile> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto name = it->path().filename().string();
    // A dot entry is skipped and a dot folder is not entered, so nothing below it is listed
    // either.
    if (name.starts_with(".")) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    files.push_back({"/" + fs::relative(it->path(), root).generic_string(), it->path()});
  }
  // Sorted by key alone, in byte order: root/css/a.css has the key "/css/a.css".
  std::ranges::sort(files, {}, &SourceFile::key);
  return files;
}

}  // namespace qel::assetgen
