// Global shortcuts: passive key grabs on the X root window, one per lock-key combination.
#include <cstdio>

#include "shell/gtk/impl.h"
#include "shell/gtk/keys.h"

// Xlib defines Status as a macro; it is undone so that our own Status can be used below.
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#undef Status

namespace qel::shell {
namespace {

unsigned int x_modifiers(std::uint32_t mods) {
  unsigned int x = 0;
  if (mods & kShift) x |= ShiftMask;
  if (mods & kCtrl) x |= ControlMask;
  if (mods & kAlt) x |= Mod1Mask;
  if (mods & kSuper) x |= Mod4Mask;
  return x;
}

// The modifier bit that a lock key sets (0 when it has none).
unsigned int lock_mask(Display* d, KeySym lock) {
  const KeyCode code = XKeysymToKeycode(d, lock);
  if (code == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(d);
  unsigned int mask = 0;
  for (int m = 0; m < 8 && !mask; ++m)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[m * map->max_keypermod + k] == code) {
        mask = 1u << m;
        break;
      }
  XFreeModifiermap(map);
  return mask;
}

// Every combination of Caps Lock, Num Lock and Scroll Lock, so that a lit lock key never hides a
// shortcut.
std::vector<unsigned int> lock_combinations(Display* d) {
  std::vector<unsigned int> locks{LockMask};
  for (KeySym ks : {KeySym{XK_Num_Lock}, KeySym{XK_Scroll_Lock}})
    if (unsigned int m = lock_mask(d, ks); m && m != LockMask) locks.push_back(m);
  std::vector<unsigned int> combos;
  for (unsigned int bits = 0; bits < (1u << locks.size()); ++bits) {
    unsigned int m = 0;
    for (std::size_t i = 0; i < locks.size(); ++i)
      if (bits & (1u << i)) m |= locks[i];
    combos.push_back(m);
  }
  return combos;
}

Display* x_display() {
  GdkDisplay* gd = gdk_display_get_default();
  if (!gd || !GDK_IS_X11_DISPLAY(gd)) return nullptr;
  return GDK_DISPLAY_XDISPLAY(gd);
}

GdkFilterReturn key_filter(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  auto* e = static_cast<XEvent*>(native);
  if (e->type != KeyPress && e->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const int keycode = static_cast<int>(e->xkey.keycode);
  if (e->type == KeyRelease) {
    // The modifiers may be let go before the key: a release belongs to the press of its key.
    for (auto it = impl->held.begin(); it != impl->held.end(); ++it) {
      if (it->first != keycode) continue;
      const std::uint32_t id = it->second;
      impl->held.erase(it);
      report_shortcut(*impl, id, false);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }
  const unsigned int state = e->xkey.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
  for (const Grab& g : impl->grabs) {
    if (g.keycode != keycode || g.x_mods != state) continue;
    const std::uint32_t id = g.acc.id;
    bool repeat = false;
    for (auto& h : impl->held) repeat = repeat || h.first == keycode;
    if (!repeat) impl->held.emplace_back(keycode, id);
    report_shortcut(*impl, id, true);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

void ungrab(Display* d, const Grab& g) {
  const Window root = DefaultRootWindow(d);
  for (unsigned int combo : lock_combinations(d)) XUngrabKey(d, g.keycode, g.x_mods | combo, root);
}

}  // namespace

Status grab_shortcut(Core& core, const Accelerator& acc, std::string_view accelerator) {
  App::Impl& impl = impl_of(core);
  for (const Grab& g : impl.grabs)
    if (g.acc.id == acc.id) return std::unexpected("\"" + std::string(accelerator) + "\" is registered already");
  Display* d = x_display();
  if (!d) return std::unexpected(std::string("global shortcuts need an X11 display"));
  const KeyCode code = XKeysymToKeycode(d, accelerator_keysym(acc));
  if (code == 0) return std::unexpected("the key " + acc.code + " is not on this keyboard");
  Grab g{acc, code, x_modifiers(acc.modifiers)};

  GdkDisplay* gd = gdk_display_get_default();
  const Window root = DefaultRootWindow(d);
  gdk_x11_display_error_trap_push(gd);
  for (unsigned int combo : lock_combinations(d))
    XGrabKey(d, g.keycode, g.x_mods | combo, root, False, GrabModeAsync, GrabModeAsync);
  if (gdk_x11_display_error_trap_pop(gd) != 0) {
    // Another client holds the key (in at least one lock state): release what we got.
    gdk_x11_display_error_trap_push(gd);
    ungrab(d, g);
    gdk_x11_display_error_trap_pop_ignored(gd);
    return std::unexpected("\"" + std::string(accelerator) + "\" is held by another program");
  }
  if (!impl.key_filter_installed) {
    gdk_window_add_filter(nullptr, key_filter, &impl);
    impl.key_filter_installed = true;
  }
  impl.grabs.push_back(g);
  return {};
}

void release_shortcuts(Core& core) {
  App::Impl& impl = impl_of(core);
  Display* d = x_display();
  if (d) {
    GdkDisplay* gd = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gd);
    for (const Grab& g : impl.grabs) ungrab(d, g);
    gdk_x11_display_error_trap_pop_ignored(gd);
  }
  impl.grabs.clear();
  impl.held.clear();
}

}  // namespace qel::shell
