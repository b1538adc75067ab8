// The tray icon: a notification-area icon with a tooltip, a menu on the right click and click
// reports. It is added again whenever the taskbar (re)starts.
#include <windows.h>

#include <shellapi.h>
#include <windowsx.h>

#include <cstdio>

#include "platform/win32/text.h"
#include "shell/win32/impl.h"

namespace qel::shell {
namespace {

using platform::win32::narrow;
using platform::win32::widen;

// An icon of the pixels (RGBA, rows from the top), or nullptr when their size does not fit.
HICON icon_from(const Icon& icon) {
  // Four bytes per pixel, computed in size_t; with the 1024 caps the largest is 1024*1024*4 bytes,
  // and a 16x16 icon needs 1024.
  const std::size_t need = std::size_t{icon.width} * icon.height * 4;
  if (icon.width == 0 || icon.height == 0 || icon.width > 1024 || icon.height > 1024 || icon.rgba.size() != need)
    return nullptr;
  BITMAPV5HEADER h{};
  h.bV5Size = sizeof h;
  h.bV5Width = static_cast<LONG>(icon.width);
  h.bV5Height = -static_cast<LONG>(icon.height);  // rows from the top
  h.bV5Planes = 1;
  h.bV5BitCount = 32;
  // The masks declare 32-bit pixels stored B,G,R,A in memory (0xAARRGGBB little-endian), which is
  // why the loop below swaps red and blue.
  h.bV5Compression = BI_BITFIELDS;
  h.bV5RedMask = 0x00FF0000;
  h.bV5GreenMask = 0x0000FF00;
  h.bV5BlueMask = 0x000000FF;
  h.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC dc = ::GetDC(nullptr);
  HBITMAP color = ::CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, dc);
  if (!color) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  // Per pixel, bytes 0 and 2 trade places: rgba {R,G,B,A} becomes {B,G,R,A} in the section.
  for (std::size_t i = 0; i < need; i += 4) {  // RGBA -> BGRA
    out[i] = icon.rgba[i + 2];
    out[i + 1] = icon.rgba[i + 1];
    out[i + 2] = icon.rgba[i];
    out[i + 3] = icon.rgba[i + 3];
  }
  HBITMAP mask = ::CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON result = mask ? ::CreateIconIndirect(&info) : nullptr;
  ::DeleteObject(color);
  if (mask) ::DeleteObject(mask);
  return result;
}

// Shell_NotifyIconW identifies an icon by owner window plus uid; each add or delete rebuilds this
// record from the TrayRec.
NOTIFYICONDATAW notify_data(HWND owner, const TrayRec& t) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = owner;
  d.uID = t.uid;
  d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  d.uCallbackMessage = kTrayMessage;
  d.hIcon = t.icon;
  // The tooltip is cut to leave room for the terminating zero: szTip holds 128 wide characters, so
  // at most 127 are copied into the zeroed array.
  const std::wstring tip = widen(t.def.tooltip).substr(0, std::size(d.szTip) - 1);
  tip.copy(d.szTip, tip.size());
  return d;
}

// Returns false when the notification area refuses the icon, e.g. before the taskbar exists;
// callers store the result in shown.
bool add_icon(HWND owner, TrayRec& t) {
  NOTIFYICONDATAW d = notify_data(owner, t);
  if (!::Shell_NotifyIconW(NIM_ADD, &d)) return false;
  // The version request comes only after a successful add, since it names an icon that must
  // already exist.
  d.uVersion = NOTIFYICON_VERSION_4;  // notifications name the event in the low word
  ::Shell_NotifyIconW(NIM_SETVERSION, &d);
  return true;
}

// TPM_RETURNCMD makes the chosen item's id the return value instead of a WM_COMMAND, and
// TPM_NONOTIFY keeps notification messages from the window while the menu is up.
void show_menu(App::Impl& impl, TrayRec& t, int x, int y) {
  // The menu closes when the user clicks elsewhere only if our window is in the foreground.
  ::SetForegroundWindow(impl.tray_window);
  const UINT cmd = static_cast<UINT>(::TrackPopupMenu(t.menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, x, y, 0,
                                                      impl.tray_window, nullptr));
  ::PostMessageW(impl.tray_window, WM_NULL, 0, 0);
  // tray() numbered items from 1 in def.menu order, so id n is def.menu[n-1]; 0 means the menu was
  // dismissed.
  if (cmd == 0 || cmd > t.def.menu.size() || !t.def.on_menu) return;
  const std::string item = t.def.menu[cmd - 1].id;
  t.def.on_menu(impl.app, item);
}

}  // namespace

// A duplicate id is refused before anything is created; one hidden tray window is made on first
// use and shared by every icon.
Status App::Impl::tray(TrayDef def) {
  for (auto& t : trays)
    if (t->def.id == def.id) return std::unexpected("a tray icon \"" + def.id + "\" exists already");
  if (!tray_window) tray_window = make_tray_window();
  if (!tray_window)
    return std::unexpected("the tray's window cannot be created (os error " + std::to_string(::GetLastError()) + ")");
  auto rec = std::make_unique<TrayRec>();
  // Converted before def is moved, since icon_from reads def.icon; on failure nothing else has
  // been allocated yet.
  rec->icon = icon_from(def.icon);
  if (!rec->icon) return std::unexpected(std::string("the tray icon's pixels do not match its size"));
  rec->def = std::move(def);
  // The uid is the record's position plus one (the first icon gets 1); tray_notification finds
  // records by it.
  rec->uid = static_cast<UINT>(trays.size() + 1);
  rec->menu = ::CreatePopupMenu();
  if (!rec->menu) {
    ::DestroyIcon(rec->icon);
    return std::unexpected("the tray menu cannot be created (os error " + std::to_string(::GetLastError()) + ")");
  }
  // Item ids run 1, 2, 3 in def.menu order, the mapping show_menu undoes.
  UINT cmd = 1;
  for (const TrayMenuItem& item : rec->def.menu)
    ::AppendMenuW(rec->menu, MF_STRING | (item.enabled ? 0u : MF_GRAYED), cmd++, widen(item.text).c_str());
  // Without a notification area yet (a start at sign-in can come before the taskbar), the icon
  // comes when the taskbar announces itself.
  rec->shown = add_icon(tray_window, *rec);
  // A refused add is not an error: the record is kept with shown false and readd_trays adds it
  // later.
  if (!rec->shown) std::fprintf(stderr, "shell: the notification area is not there yet; the tray icon waits for it\n");
  trays.push_back(std::move(rec));
  return {};
}

// Under version 4, lparam's high word is the icon's uid and its low word the event; wparam holds
// the anchor x and y.
void App::Impl::tray_notification(WPARAM wparam, LPARAM lparam) {
  const UINT uid = HIWORD(lparam);
  TrayRec* t = nullptr;
  for (auto& r : trays)
    if (r->uid == uid) t = r.get();
  if (!t) return;
  const UINT event = LOWORD(lparam);
  const int x = GET_X_LPARAM(wparam), y = GET_Y_LPARAM(wparam);
  // WM_CONTEXTMENU (right click or the keyboard) shows the menu and reports no event.
  if (event == WM_CONTEXTMENU) return show_menu(*this, *t, x, y);
  std::optional<TrayEvent> ev;
  switch (event) {
    case WM_LBUTTONDOWN: ev = TrayEvent{TrayEventKind::Click, MouseButton::Left}; break;
    case WM_RBUTTONDOWN: ev = TrayEvent{TrayEventKind::Click, MouseButton::Right}; break;
    case WM_MBUTTONDOWN: ev = TrayEvent{TrayEventKind::Click, MouseButton::Middle}; break;
    case WM_LBUTTONDBLCLK: ev = TrayEvent{TrayEventKind::DoubleClick, MouseButton::Left}; break;
    case WM_RBUTTONDBLCLK: ev = TrayEvent{TrayEventKind::DoubleClick, MouseButton::Right}; break;
    case WM_MBUTTONDBLCLK: ev = TrayEvent{TrayEventKind::DoubleClick, MouseButton::Middle}; break;
    // Other events, such as button releases and mouse moves, are ignored.
    default: return;
  }
  // With menu_on_left_click, a left click opens the menu at the cursor; the click is still
  // reported afterwards.
  if (ev->kind == TrayEventKind::Click && ev->button == MouseButton::Left && t->def.menu_on_left_click) {
    POINT p{};
    ::GetCursorPos(&p);
    show_menu(*this, *t, p.x, p.y);
  }
  if (t->def.on_event) t->def.on_event(app, *ev);
}

void App::Impl::readd_trays() {
  for (auto& t : trays) t->shown = add_icon(tray_window, *t);
}

// Only icons that were shown are deleted from the notification area, but every menu and icon
// handle is destroyed; the list is emptied, so uids start again at 1.
void App::Impl::remove_trays() {
  for (auto& t : trays) {
    NOTIFYICONDATAW d = notify_data(tray_window, *t);
    if (t->shown) ::Shell_NotifyIconW(NIM_DELETE, &d);
    ::DestroyMenu(t->menu);
    ::DestroyIcon(t->icon);
  }
  trays.clear();
}

// Reads the items back from the Windows menu rather than def, in menu order; an unknown id yields
// an empty list.
std::vector<std::pair<std::string, bool>> tray_menu_items(App::Impl& impl, std::string_view id) {
  std::vector<std::pair<std::string, bool>> items;
  for (auto& t : impl.trays) {
    if (t->def.id != id) continue;
    const int n = ::GetMenuItemCount(t->menu);
    for (int i = 0; i < n; ++i) {
      // A longer item text is truncated to 255 characters by GetMenuStringW.
      wchar_t text[256] = {};
      ::GetMenuStringW(t->menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
      const UINT state = ::GetMenuState(t->menu, static_cast<UINT>(i), MF_BYPOSITION);
      // An item counts as enabled only with neither the grayed nor the disabled bit set.
      items.emplace_back(narrow(text), (state & (MF_GRAYED | MF_DISABLED)) == 0);
    }
  }
  return items;
}

}  // namespace qel::shell
