#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "shell/keys.h"
#include "shell/shell.h"

namespace qel::shell {
namespace {

struct KeyRow {
  std::string_view code;
  unsigned long keysym;
};

// Physical-key codes and the X key symbol of their unshifted US layout position. The row's index
// is part of a shortcut's id, so rows are only ever appended.
constexpr KeyRow kKeys[] = {
    {"KeyA", XK_a}, {"KeyB", XK_b}, {"KeyC", XK_c}, {"KeyD", XK_d}, {"KeyE", XK_e},
    {"KeyF", XK_f}, {"KeyG", XK_g}, {"KeyH", XK_h}, {"KeyI", XK_i}, {"KeyJ", XK_j},
    {"KeyK", XK_k}, {"KeyL", XK_l}, {"KeyM", XK_m}, {"KeyN", XK_n}, {"KeyO", XK_o},
    {"KeyP", XK_p}, {"KeyQ", XK_q}, {"KeyR", XK_r}, {"KeyS", XK_s}, {"KeyT", XK_t},
    {"KeyU", XK_u}, {"KeyV", XK_v}, {"KeyW", XK_w}, {"KeyX", XK_x}, {"KeyY", XK_y},
    {"KeyZ", XK_z},
    {"Digit0", XK_0}, {"Digit1", XK_1}, {"Digit2", XK_2}, {"Digit3", XK_3}, {"Digit4", XK_4},
    {"Digit5", XK_5}, {"Digit6", XK_6}, {"Digit7", XK_7}, {"Digit8", XK_8}, {"Digit9", XK_9},
    {"Comma", XK_comma}, {"Period", XK_period}, {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright}, {"Semicolon", XK_semicolon}, {"Quote", XK_apostrophe},
    {"Backquote", XK_grave}, {"Slash", XK_slash}, {"Backslash", XK_backslash},
    {"Minus", XK_minus}, {"Equal", XK_equal}, {"Space", XK_space}, {"Enter", XK_Return},
    {"Tab", XK_Tab}, {"Escape", XK_Escape}, {"Backspace", XK_BackSpace},
    {"Insert", XK_Insert}, {"Delete", XK_Delete}, {"Home", XK_Home}, {"End", XK_End},
    {"PageUp", XK_Page_Up}, {"PageDown", XK_Page_Down},
    {"ArrowUp", XK_Up}, {"ArrowDown", XK_Down}, {"ArrowLeft", XK_Left}, {"ArrowRight", XK_Right},
    {"F1", XK_F1}, {"F2", XK_F2}, {"F3", XK_F3}, {"F4", XK_F4}, {"F5", XK_F5}, {"F6", XK_F6},
    {"F7", XK_F7}, {"F8", XK_F8}, {"F9", XK_F9}, {"F10", XK_F10}, {"F11", XK_F11}, {"F12", XK_F12},
    {"Numpad0", XK_KP_0}, {"Numpad1", XK_KP_1}, {"Numpad2", XK_KP_2}, {"Numpad3", XK_KP_3},
    {"Numpad4", XK_KP_4}, {"Numpad5", XK_KP_5}, {"Numpad6", XK_KP_6}, {"Numpad7", XK_KP_7},
    {"Numpad8", XK_KP_8}, {"Numpad9", XK_KP_9},
};

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<std::uint32_t> modifier_bit(std::string_view word) {
  const std::string w = lower(word);
  if (w == "ctrl" || w == "control") return kCtrl;
  if (w == "alt") return kAlt;
  if (w == "shift") return kShift;
  if (w == "super" || w == "meta") return kSuper;
  return std::nullopt;
}

std::optional<std::size_t> key_index(std::string_view word) {
  std::string code(word);
  if (word.size() == 1) {
    const auto c = static_cast<unsigned char>(word[0]);
    if (std::isalpha(c)) code = std::string("Key") + static_cast<char>(std::toupper(c));
    else if (std::isdigit(c)) code = std::string("Digit") + static_cast<char>(c);
  }
  for (std::size_t i = 0; i < std::size(kKeys); ++i)
    if (kKeys[i].code == code) return i;
  return std::nullopt;
}

}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  Accelerator acc;
  std::optional<std::size_t> key;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('+', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    if (word.empty()) return std::unexpected("malformed shortcut: \"" + std::string(text) + "\"");
    if (auto bit = modifier_bit(word)) {
      if (key) return std::unexpected("the key must come last in \"" + std::string(text) + "\"");
      acc.modifiers |= *bit;
    } else if (auto k = key_index(word)) {
      if (key) return std::unexpected("more than one key in \"" + std::string(text) + "\"");
      key = k;
    } else {
      return std::unexpected("unknown key \"" + std::string(word) + "\"");
    }
    start = end + 1;
  }
  if (!key) return std::unexpected("no key in \"" + std::string(text) + "\"");
  acc.code = std::string(kKeys[*key].code);
  acc.id = (static_cast<std::uint32_t>(*key + 1) << 8) | acc.modifiers;
  return acc;
}

unsigned long accelerator_keysym(const Accelerator& acc) {
  for (const auto& row : kKeys)
    if (row.code == acc.code) return row.keysym;
  return 0;
}

}  // namespace qel::shell
