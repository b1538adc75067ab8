/*
 * Parses version text into numbers and suffix views, and supplies the package information and the
 * window icon for the manifest. The icon comes from the compiled-in pixels when there are any,
 * else a drawn 32 x 32 rounded square.
 */
#include "manifest/identity.h"

#include <charconv>

#include "manifest/embedded.h"

namespace qel {
namespace {

bool parse_number(std::string_view s, std::uint64_t& out) {
  // Leading zeros are refused ("01") but "0" alone passes; the whole text must be consumed, so
  // "1x" fails.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  // Build text is split off first, then the pre-release tag: "1.2.3-rc.1+abc" gives pre "rc.1" and
  // build "abc", both views into `text`.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = text.substr(plus + 1);
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = text.substr(dash + 1);
    text = text.substr(0, dash);
  }
  auto d1 = text.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  auto d2 = text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  if (!parse_number(text.substr(0, d1), v.major) ||
      !parse_number(text.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parse_number(text.substr(d2 + 1), v.patch))
    return std::nullopt;
  return v;
}

PackageInfo package_info() {
  PackageInfo info;
  info.version = *parse_version(kVersionText);
  return info;
}

std::optional<WindowIcon> load_default_window_icon() {
  EmbeddedIcon e = embedded_icon();
  WindowIcon icon;
  if (!e.rgba.empty()) {
    // The pixel data must match exactly, four bytes a pixel: a 16 x 16 icon needs 1024 bytes.
    if (e.width == 0 || e.height == 0 || e.rgba.size() != std::size_t{e.width} * e.height * 4)
      return std::nullopt;
    icon.width = e.width;
    icon.height = e.height;
    icon.rgba.assign(e.rgba.begin(), e.rgba.end());
    return icon;
  }
  // No icon in this build: a plain rounded square in the program's blue.
  icon.width = icon.height = 32;
  icon.rgba.resize(32 * 32 * 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      auto* p = &icon.rgba[static_cast<std::size_t>((y * 32 + x) * 4)];
      // dx and dy measure how far a pixel lies beyond the 4-pixel inset; it stays opaque within
      // radius 4: (0,4) gives 16 and is kept, (1,1) gives 18 and is clear.
      int dx = x < 4 ? 4 - x : x > 27 ? x - 27 : 0, dy = y < 4 ? 4 - y : y > 27 ? y - 27 : 0;
      bool inside = dx * dx + dy * dy <= 16;
      p[0] = 0x25, p[1] = 0x63, p[2] = 0xeb, p[3] = inside ? 0xff : 0x00;
    }
  return icon;
}

}  // namespace qel
