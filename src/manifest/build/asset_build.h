// Build-time half of the asset table: what the generator does to each file of the front-end
// folder before it is compiled into the program.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qel::assetgen {

// The page with the style-nonce placeholder as the `nonce` attribute of every <style>
// element (comments and script contents are left alone); everything else byte for byte.
std::string add_style_nonces(std::string_view html, std::string_view placeholder);

// The page with the build's settings filled in: "@SERVICE_HOST@" becomes the web service's
// base address without its scheme.
std::string fill_page_settings(std::string_view html);

// `'sha256-<base64>'` of the script's text with every CR LF counted as LF.
std::string script_hash(std::string_view script);

// One brotli stream of the bytes.
std::string brotli_compress(std::string_view bytes, int quality = 11);

struct SourceFile {
  std::string key;  // `/dir/name.ext`
  std::filesystem::path path;
};

// Every regular file below `root` (names beginning with `.` skipped), ascending by key.
std::vector<SourceFile> list_front_end(const std::filesystem::path& root);

}  // namespace qel::assetgen
