// Who the application is, its one declared window and the policy its pages run under.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qel {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string_view pre;    // after `-`
  std::string_view build;  // after `+`
};

// "1.2.3", "1.2.3-rc.1+abc"; nothing when a number is missing or not decimal.
std::optional<Version> parse_version(std::string_view text);

struct PackageInfo {
  std::string_view product_name = "QEL 도우미";
  Version version;
  std::string_view version_text = "0.1.13";
  std::string_view authors = "";
  std::string_view description =
      "QEL 도우미 — 리플레이 이름 정리 · 구글 드라이브 넣고 빼기 · 같이 보기 · 게임 PC 최적화";
  std::string_view package_name = "qel-helper";
};

struct Size {
  std::uint32_t width, height;
};

// A window the shell creates at start-up.
struct WindowDefinition {
  std::string_view label;
  std::string_view page;  // key of the asset table without the leading `/`
  std::string_view title;
  Size size;
  Size min_size;
  bool visible = false;
  bool focus = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool skip_taskbar = false;
  bool always_on_top = false;
  bool private_browsing = false;
  bool zoom_hotkeys = false;
  bool drag_drop = true;
};

struct WindowIcon {
  std::vector<unsigned char> rgba;  // 4 bytes a pixel, rows from the top
  std::uint32_t width = 0, height = 0;
};

inline constexpr std::string_view kProductName = "QEL 도우미";
inline constexpr std::string_view kVersionText = "0.1.13";
inline constexpr std::string_view kIdentifier = "kr.molvi.qel.helper";
inline constexpr std::string_view kExecutableName = "qel-helper";

inline constexpr std::string_view kSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

inline constexpr WindowDefinition kMainWindow{
    .label = "main",
    .page = "index.html",
    .title = "QEL 도우미",
    .size = {760, 700},
    .min_size = {380, 480},
};

// Installer icons, in this order.
inline constexpr std::string_view kInstallerIcons[] = {"icons/32x32.png", "icons/128x128.png",
                                                       "icons/icon.ico"};

PackageInfo package_info();

// The compiled-in icon, or a plain 32 x 32 square when the build had none; nothing when the
// compiled-in pixels are unusable.
std::optional<WindowIcon> load_default_window_icon();

}  // namespace qel
