// The virtual key of each physical-key code: its unshifted US layout position.
#include "shell/win32/keys.h"

namespace qel::shell {
namespace {

// One row of the lookup: a physical-key code as an Accelerator carries it, and the virtual key
// that RegisterHotKey takes for it.
struct KeyRow {
  std::string_view code;
  UINT vk;
};

// Letters and digits map to their own uppercase ASCII characters, which equal their virtual-key
// codes. Punctuation maps to the VK_OEM_* key at that US position, so "Equal" is VK_OEM_PLUS, the
// key that types '=' unshifted.
constexpr KeyRow kVirtualKeys[] = {
    {"KeyA", 'A'}, {"KeyB", 'B'}, {"KeyC", 'C'}, {"KeyD", 'D'}, {"KeyE", 'E'}, {"KeyF", 'F'}, {"KeyG", 'G'},
    {"KeyH", 'H'}, {"KeyI", 'I'}, {"KeyJ", 'J'}, {"KeyK", 'K'}, {"KeyL", 'L'}, {"KeyM", 'M'}, {"KeyN", 'N'},
    {"KeyO", 'O'}, {"KeyP", 'P'}, {"KeyQ", 'Q'}, {"KeyR", 'R'}, {"KeyS", 'S'}, {"KeyT", 'T'}, {"KeyU", 'U'},
    {"KeyV", 'V'}, {"KeyW", 'W'}, {"KeyX", 'X'}, {"KeyY", 'Y'}, {"KeyZ", 'Z'},
    {"Digit0", '0'}, {"Digit1", '1'}, {"Digit2", '2'}, {"Digit3", '3'}, {"Digit4", '4'},
    {"Digit5", '5'}, {"Digit6", '6'}, {"Digit7", '7'}, {"Digit8", '8'}, {"Digit9", '9'},
    {"Comma", VK_OEM_COMMA}, {"Period", VK_OEM_PERIOD}, {"BracketLeft", VK_OEM_4}, {"BracketRight", VK_OEM_6},
    {"Semicolon", VK_OEM_1}, {"Quote", VK_OEM_7}, {"Backquote", VK_OEM_3}, {"Slash", VK_OEM_2},
    {"Backslash", VK_OEM_5}, {"Minus", VK_OEM_MINUS}, {"Equal", VK_OEM_PLUS}, {"Space", VK_SPACE},
    {"Enter", VK_RETURN}, {"Tab", VK_TAB}, {"Escape", VK_ESCAPE}, {"Backspace", VK_BACK},
    {"Insert", VK_INSERT}, {"Delete", VK_DELETE}, {"Home", VK_HOME}, {"End", VK_END},
    {"PageUp", VK_PRIOR}, {"PageDown", VK_NEXT},
    {"ArrowUp", VK_UP}, {"ArrowDown", VK_DOWN}, {"ArrowLeft", VK_LEFT}, {"ArrowRight", VK_RIGHT},
    {"F1", VK_F1}, {"F2", VK_F2}, {"F3", VK_F3}, {"F4", VK_F4}, {"F5", VK_F5}, {"F6", VK_F6},
    {"F7", VK_F7}, {"F8", VK_F8}, {"F9", VK_F9}, {"F10", VK_F10}, {"F11", VK_F11}, {"F12", VK_F12},
    {"Numpad0", VK_NUMPAD0}, {"Numpad1", VK_NUMPAD1}, {"Numpad2", VK_NUMPAD2}, {"Numpad3", VK_NUMPAD3},
    {"Numpad4", VK_NUMPAD4}, {"Numpad5", VK_NUMPAD5}, {"Numpad6", VK_NUMPAD6}, {"Numpad7", VK_NUMPAD7},
    {"Numpad8", VK_NUMPAD8}, {"Numpad9", VK_NUMPAD9},
};

}  // namespace

// Linear search by exact, case-sensitive code; e.g. "Digit5" yields '5'. A code missing from the
// table, such as "F13", yields 0, which grab_shortcut reports as a key not on this keyboard.
UINT accelerator_virtual_key(const Accelerator& acc) {
  for (const auto& row : kVirtualKeys)
    if (row.code == acc.code) return row.vk;
  return 0;
}

}  // namespace qel::shell
