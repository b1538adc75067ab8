// Accelerator texts: modifier names and one physical-key code.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "shell/shell.h"

namespace qel::shell {
namespace {

// Physical-key codes of the UI Events standard. The row's index is part of a shortcut's id, so
// rows are only ever appended.
constexpr std::string_view kKeys[] = {
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL",
    "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX",
    "KeyY", "KeyZ", "Digit0", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7",
    "Digit8", "Digit9", "Comma", "Period", "BracketLeft", "BracketRight", "Semicolon", "Quote",
    "Backquote", "Slash", "Backslash", "Minus", "Equal", "Space", "Enter", "Tab", "Escape",
    "Backspace", "Insert", "Delete", "Home", "End", "PageUp", "PageDown", "ArrowUp", "ArrowDown",
    "ArrowLeft", "ArrowRight", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11",
    "F12", "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7",
    "Numpad8", "Numpad9",
};

// Lower-cases ASCII letters only; each byte goes through unsigned char because std::tolower on a
// negative char is undefined.
std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Modifier names match in any case, so "CTRL", "Control" and "ctrl" all give kCtrl. A word that is
// no modifier gives nullopt, and the caller then tries it as a key.
std::optional<std::uint32_t> modifier_bit(std::string_view word) {
  const std::string w = lower(word);
  if (w == "ctrl" || w == "control") return kCtrl;
  if (w == "alt") return kAlt;
  if (w == "shift") return kShift;
  if (w == "super" || w == "meta") return kSuper;
  return std::nullopt;
}

// A single letter or digit is widened to its code, so "a" becomes "KeyA" (index 0) and "7" becomes
// "Digit7" (index 33). Longer words must match a code exactly and in case: "F5" is index 66, but
// "f5" is unknown.
std::optional<std::size_t> key_index(std::string_view word) {
  std::string code(word);
  if (word.size() == 1) {
    const auto c = static_cast<unsigned char>(word[0]);
    if (std::isalpha(c)) code = std::string("Key") + static_cast<char>(std::toupper(c));
    else if (std::isdigit(c)) code = std::string("Digit") + static_cast<char>(c);
  }
  for (std::size_t i = 0; i < std::size(kKeys); ++i)
    if (kKeys[i] == code) return i;
  return std::nullopt;
}

}  // namespace

// Splits the text at '+'. Modifiers may come in any order and may repeat, since their bits are
// ORed. Exactly one key is required, and it must come after every modifier.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  Accelerator acc;
  std::optional<std::size_t> key;
  std::size_t start = 0;
  // The loop runs while start <= size, so the word after the last '+' is read too. An empty text
  // therefore yields one empty word and is malformed.
  while (start <= text.size()) {
    std::size_t end = text.find('+', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    // Rejects an empty word from a leading, trailing or doubled '+', for example "Ctrl+" or
    // "Ctrl++A".
    if (word.empty()) return std::unexpected("malformed shortcut: \"" + std::string(text) + "\"");
    // Modifier names are tried first, so a word that names a modifier is never taken as a key.
    if (auto bit = modifier_bit(word)) {
      if (key) return std::unexpected("the key must come last in \"" + std::string(text) + "\"");
      acc.modifiers |= *bit;
    } else if (auto k = key_index(word)) {
      if (key) return std::unexpected("more than one key in \"" + std::string(text) + "\"");
      key = k;
    } else {
      return std::unexpected("unknown key \"" + std::string(word) + "\"");
    }
    // After the last word, end is text.size(), so start becomes size + 1 and the loop stops.
    start = end + 1;
  }
  if (!key) return std::unexpected("no key in \"" + std::string(text) + "\"");
  acc.code = std::string(kKeys[*key]);
  // The key index plus one is shifted left by 8 and the modifier bits are ORed in. "Ctrl+A" gives
  // (0 + 1) << 8 = 256, ORed with kCtrl. This ties the id to the row order of kKeys.
  acc.id = (static_cast<std::uint32_t>(*key + 1) << 8) | acc.modifiers;
  return acc;
}

}  // namespace qel::shell
