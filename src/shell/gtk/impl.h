// Inside the GTK/WebKit half: the state behind App and the pieces its source files share.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/internal.h"

namespace qel::shell {

struct WindowRec {
  std::uint64_t id = 0;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::uint64_t generation = 0;  // bumped when a new page is committed
  bool loaded = false;           // the current page has finished loading
  bool hidden_minimized = false; // it was minimised when it was hidden
};

struct TrayRec {
  App::Impl* impl = nullptr;
  TrayDef def;
  GtkStatusIcon* icon = nullptr;
  GtkWidget* menu = nullptr;
};

struct Grab {
  Accelerator acc;
  int keycode = 0;
  unsigned int x_mods = 0;
};

struct App::Impl : Core {
  GMainLoop* loop = nullptr;
  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<WindowRec>> windows;
  std::uint64_t next_window_id = 1;
  std::vector<std::unique_ptr<TrayRec>> trays;
  std::vector<Grab> grabs;
  std::vector<std::pair<int, std::uint32_t>> held;  // key code and id of shortcuts pressed, not yet released
  bool key_filter_installed = false;

  WindowRec* find(std::string_view label);
  WindowRec* find_id(std::uint64_t id);

  // webview.cpp: the web view of the window `window_id`, its page script and handlers in place
  // (the page is not loaded yet).
  WebKitWebView* make_webview(std::uint64_t window_id);

  // tray.cpp
  Status tray(TrayDef def);
  TrayRec* find_tray(std::string_view id);

  // test_channel.cpp
  void start_test_channel(const char* path);
  // Requests the driver sent (call id → its connection); their answers go back to the driver.
  std::map<std::uint64_t, int> test_requests;
  bool answer_test_request(std::uint64_t call_id, bool ok, const std::string& json_text);
};

inline App::Impl& impl_of(Core& core) { return static_cast<App::Impl&>(core); }

// A new pixbuf of the icon's pixels, or nullptr when their size does not fit.
GdkPixbuf* pixbuf_from(const Icon& icon);

// The web context: one for all windows, its data kept on disk between runs, the application
// scheme registered on it.
WebKitWebContext* make_context(const Config& config);

// The application whose loop runs now (nullptr when none).
App::Impl* running_impl();

}  // namespace qel::shell
