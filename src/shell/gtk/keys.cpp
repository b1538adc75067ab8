// The X key symbol of each physical-key code: its unshifted US layout position.
#include <X11/keysym.h>

#include "shell/gtk/keys.h"

namespace qel::shell {
namespace {

// One table row: a physical-key code name and the X key symbol it maps to.
struct KeyRow {
  std::string_view code;
  unsigned long keysym;
};

// Letters map to their lower-case symbols and the digit row to XK_0–XK_9. The keypad digits map to
// the keypad symbols, so "Numpad1" and "Digit1" are different keys. Modifier keys have no rows, so
// they can never be an accelerator's main key.
constexpr KeyRow kKeysyms[] = {
    {"KeyA", XK_a},
    {"KeyB", XK_b},
    {"KeyC", XK_c},
    {"KeyD", XK_d},
    {"KeyE", XK_e},
    {"KeyF", XK_f},
    {"KeyG", XK_g},
    {"KeyH", XK_h},
    {"KeyI", XK_i},
    {"KeyJ", XK_j},
    {"KeyK", XK_k},
    {"KeyL", XK_l},
    {"KeyM", XK_m},
    {"KeyN", XK_n},
    {"KeyO", XK_o},
    {"KeyP", XK_p},
    {"KeyQ", XK_q},
    {"KeyR", XK_r},
    {"KeyS", XK_s},
    {"KeyT", XK_t},
    {"KeyU", XK_u},
    {"KeyV", XK_v},
    {"KeyW", XK_w},
    {"KeyX", XK_x},
    {"KeyY", XK_y},
    {"KeyZ", XK_z},
    {"Digit0", XK_0},
    {"Digit1", XK_1},
    {"Digit2", XK_2},
    {"Digit3", XK_3},
    {"Digit4", XK_4},
    {"Digit5", XK_5},
    {"Digit6", XK_6},
    {"Digit7", XK_7},
    {"Digit8", XK_8},
    {"Digit9", XK_9},
    {"Comma", XK_comma},
    {"Period", XK_period},
    {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright},
    {"Semicolon", XK_semicolon},
    {"Quote", XK_apostrophe},
    {"Backquote", XK_grave},
    {"Slash", XK_slash},
    {"Backslash", XK_backslash},
    {"Minus", XK_minus},
    {"Equal", XK_equal},
    {"Space", XK_space},
    {"Enter", XK_Return},
    {"Tab", XK_Tab},
    {"Escape", XK_Escape},
    {"Backspace", XK_BackSpace},
    {"Insert", XK_Insert},
    {"Delete", XK_Delete},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Page_Up},
    {"PageDown", XK_Page_Down},
    {"ArrowUp", XK_Up},
    {"ArrowDown", XK_Down},
    {"ArrowLeft", XK_Left},
    {"ArrowRight", XK_Right},
    {"F1", XK_F1},
    {"F2", XK_F2},
    {"F3", XK_F3},
    {"F4", XK_F4},
    {"F5", XK_F5},
    {"F6", XK_F6},
    {"F7", XK_F7},
    {"F8", XK_F8},
    {"F9", XK_F9},
    {"F10", XK_F10},
    {"F11", XK_F11},
    {"F12", XK_F12},
    {"Numpad0", XK_KP_0},
    {"Numpad1", XK_KP_1},
    {"Numpad2", XK_KP_2},
    {"Numpad3", XK_KP_3},
    {"Numpad4", XK_KP_4},
    {"Numpad5", XK_KP_5},
    {"Numpad6", XK_KP_6},
    {"Numpad7", XK_KP_7},
    {"Numpad8", XK_KP_8},
    {"Numpad9", XK_KP_9},
};

}  // namespace

// Scans the table in order and compares the codes exactly, case included, so "keya" finds no row.
// Any code that is not in the table gives 0, the "no key" value.
unsigned long accelerator_keysym(const Accelerator& acc) {
  for (const auto& row : kKeysyms)
    if (row.code == acc.code) return row.keysym;
  return 0;
}

}  // namespace qel::shell
