// Inside the Win32 half: the state behind App and the pieces its source files share.
//
// A message-only window of our own (the message window) receives the work posted to the main
// loop and the hot keys; a hidden top-level one, made with the first tray icon, its notifications
// and the taskbar's restart broadcast (which message-only windows never get). Every window of the
// application is a top-level window holding one web view.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/internal.h"
#include "shell/win32/webview.h"

namespace qel::shell {

// Messages of the message window.
inline constexpr UINT kRunMessage = WM_APP + 1;   // lParam: a heap std::function<void()> to run
inline constexpr UINT kQuitMessage = WM_APP + 2;  // ends the loop
inline constexpr UINT kTrayMessage = WM_APP + 3;  // notifications of a tray icon
inline constexpr UINT_PTR kReleaseTimer = 1;      // polls a pressed hot key until it is let go

struct WindowRec {
  std::uint64_t id = 0;
  WindowDef def;
  HWND hwnd = nullptr;
  std::unique_ptr<win32::WebView> view;  // null until made (and when web views are skipped)
  std::uint64_t generation = 0;          // bumped when a new page starts
  bool hidden_minimized = false;         // it was minimised when it was hidden
};

struct TrayRec {
  TrayDef def;
  UINT uid = 0;
  HICON icon = nullptr;
  HMENU menu = nullptr;
  bool shown = false;  // the notification area has it
};

struct HotKey {
  Accelerator acc;
  UINT vk = 0;
  UINT mods = 0;
};

struct App::Impl : Core {
  DWORD main_thread_id = 0;
  HWND message_window = nullptr;
  HWND tray_window = nullptr;
  UINT taskbar_created = 0;
  bool ending = false;          // the loop has ended: windows go without events
  bool skip_webviews = false;   // test switch: windows without web views
  bool recreated = false;       // the browser was recreated once already
  bool recovering = false;      // the browser died; web views are being made anew
  std::optional<std::string> run_error;  // ends run() with this failure
  std::vector<std::unique_ptr<WindowRec>> windows;
  std::uint64_t next_window_id = 1;
  std::vector<std::unique_ptr<TrayRec>> trays;
  std::vector<HotKey> hotkeys;
  std::vector<HotKey> held;  // pressed, not yet let go

  // Test hook: when set, the picker records its options here instead of showing.
  std::function<void(const struct PickerSetup&)> picker_recorder;

  WindowRec* find(std::string_view label);
  WindowRec* find_id(std::uint64_t id);
  WindowRec* find_hwnd(HWND hwnd);

  // app.cpp: ends the loop; run() then answers `error` (when given) or the exit code.
  void quit(std::optional<std::string> error = std::nullopt);
  void make_webview(WindowRec& w);

  // tray.cpp
  Status tray(TrayDef def);
  void tray_notification(WPARAM wparam, LPARAM lparam);
  void readd_trays();
  void remove_trays();

  // shortcuts.cpp
  void hotkey_pressed(WPARAM id);
  void poll_released();
};

inline App::Impl& impl_of(Core& core) { return static_cast<App::Impl&>(core); }

// Client-area sizes in logical pixels at a display's DPI, and the outer window size that holds
// them with the given styles.
// A hidden top-level window for the tray (handled like the message window).
HWND make_tray_window();

SIZE outer_size(int width, int height, DWORD style, DWORD ex_style, UINT dpi);
DWORD window_style(const WindowDef& def);

// The picker as it is set up for a page's options: the IFileOpenDialog flags, title, folder,
// file name and file types.
struct PickerSetup {
  DWORD options = 0;  // FOS_* added to the dialog's own
  std::wstring title;
  std::wstring folder;     // empty: the dialog's default
  std::wstring file_name;  // empty: none
  std::vector<std::pair<std::wstring, std::wstring>> types;  // shown name, "*.zip;..." pattern
};
PickerSetup picker_setup(const DialogOptions& options);

// For tests: the application whose loop runs now (nullptr when none), and the items of its tray
// icon `id`'s native menu (text, enabled), in order.
App::Impl* running_impl();
std::vector<std::pair<std::string, bool>> tray_menu_items(App::Impl& impl, std::string_view id);

}  // namespace qel::shell
