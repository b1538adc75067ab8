// Global shortcuts: system hot keys of the message window. A press arrives as WM_HOTKEY; the
// system does not report the release, so a pressed key is polled until it is let go.
#include <cstdio>

#include "platform/sys_error.h"
#include "shell/win32/impl.h"
#include "shell/win32/keys.h"

namespace qel::shell {
namespace {

UINT hotkey_modifiers(std::uint32_t mods) {
  UINT m = MOD_NOREPEAT;  // holding a shortcut down presses it once
  if (mods & kShift) m |= MOD_SHIFT;
  if (mods & kCtrl) m |= MOD_CONTROL;
  if (mods & kAlt) m |= MOD_ALT;
  if (mods & kSuper) m |= MOD_WIN;
  return m;
}

bool key_down(UINT vk) { return (::GetAsyncKeyState(static_cast<int>(vk)) & 0x8000) != 0; }

// The accelerator's text between quotes. (Built by appending: GCC 12 at -O3 warns falsely on a
// literal put before a temporary string.)
std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out.append(text).push_back('"');
  return out;
}

}  // namespace

Status grab_shortcut(Core& core, const Accelerator& acc, std::string_view text) {
  App::Impl& impl = impl_of(core);
  for (const HotKey& k : impl.hotkeys)
    if (k.acc.id == acc.id) return std::unexpected(quoted(text) + " is registered already");
  const UINT vk = accelerator_virtual_key(acc);
  if (vk == 0) return std::unexpected(std::string("the key ").append(acc.code).append(" is not on this keyboard"));
  const HotKey key{acc, vk, hotkey_modifiers(acc.modifiers)};
  // The id of a shortcut (below 0x6000) is a valid application hot-key id.
  if (!::RegisterHotKey(impl.message_window, static_cast<int>(acc.id), key.mods, vk)) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_HOTKEY_ALREADY_REGISTERED)
      return std::unexpected(quoted(text) + " is held by another program");
    return std::unexpected(quoted(text) + " cannot be registered: " + platform::system_error_sentence(static_cast<int>(err)));
  }
  impl.hotkeys.push_back(key);
  return {};
}

void release_shortcuts(Core& core) {
  App::Impl& impl = impl_of(core);
  for (const HotKey& k : impl.hotkeys) ::UnregisterHotKey(impl.message_window, static_cast<int>(k.acc.id));
  impl.hotkeys.clear();
  impl.held.clear();
  if (impl.message_window) ::KillTimer(impl.message_window, kReleaseTimer);
}

void App::Impl::hotkey_pressed(WPARAM id) {
  for (const HotKey& k : hotkeys) {
    if (k.acc.id != id) continue;
    bool repeat = false;
    for (const HotKey& h : held) repeat = repeat || h.vk == k.vk;
    if (!repeat) {
      held.push_back(k);
      ::SetTimer(message_window, kReleaseTimer, 30, nullptr);
    }
    report_shortcut(*this, k.acc.id, true);
    return;
  }
}

void App::Impl::poll_released() {
  // The modifiers may be let go before the key: a release belongs to the press of its key.
  std::vector<std::uint32_t> released;
  for (auto it = held.begin(); it != held.end();) {
    if (key_down(it->vk)) {
      ++it;
      continue;
    }
    released.push_back(it->acc.id);
    it = held.erase(it);
  }
  if (held.empty()) ::KillTimer(message_window, kReleaseTimer);
  for (std::uint32_t id : released) report_shortcut(*this, id, false);
}

}  // namespace qel::shell
