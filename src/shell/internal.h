// Inside the shell: the state behind App and the pieces that the shell's source files share.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/bridge_script.h"
#include "shell/shell.h"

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

class TaskPool;

struct Reply::State {
  App::Impl* impl = nullptr;
  std::uint64_t window_id = 0;
  std::uint64_t generation = 0;
  std::uint64_t call_id = 0;
  std::mutex mutex;
  bool done = false;
};

struct App::Impl {
  Config config;
  std::string key;
  CommandHandler handler;
  SetupHook setup;
  WindowEventHandler on_window;
  ShortcutHandler on_shortcut;
  bool dialog_enabled = false;
  bool shortcuts_enabled = false;

  App app{this};
  std::thread::id main_thread;
  GMainLoop* loop = nullptr;
  std::atomic<bool> running{false};
  std::atomic<int> exit_code{0};
  std::optional<std::string> setup_error;

  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<WindowRec>> windows;
  std::uint64_t next_window_id = 1;
  std::vector<std::unique_ptr<TrayRec>> trays;
  std::vector<Grab> grabs;
  std::vector<std::pair<int, std::uint32_t>> held;  // key code and id of shortcuts pressed, not yet released
  bool key_filter_installed = false;
  TaskPool* pool = nullptr;  // made on first use, lives as long as the process

  // Test hook: shortcut reports seen, kept only while the test channel is open.
  bool test_channel = false;
  std::vector<std::pair<std::uint32_t, bool>> shortcut_log;
  std::vector<std::optional<std::vector<std::string>>> dialog_answers;  // answer the next pickers

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
  WindowRec* find(std::string_view label);
  WindowRec* find_id(std::uint64_t id);

  // bridge.cpp
  void on_message(WindowRec& w, std::string_view text);
  // Both hand the JSON text to the page as a string, which the page reads with JSON.parse.
  void answer(std::uint64_t window_id, std::uint64_t generation, std::uint64_t call_id, bool ok,
              std::string json_text);
  void deliver_event(WindowRec& w, std::string_view name, std::string payload_json);
  void plugin_command(Request request, const Caller& caller);

  // shortcuts.cpp
  std::expected<std::uint32_t, std::string> grab(std::string_view accelerator);
  void ungrab_all();

  // dialog.cpp
  void dialog(WindowRec* parent, const DialogOptions& options, DialogDone done);

  // tray.cpp
  Status tray(TrayDef def);
  TrayRec* find_tray(std::string_view id);

  // test_channel.cpp
  void start_test_channel(const char* path);
};

// Runs fn on the main loop (at once when already on the main thread with `inline_ok`).
void post_main(std::function<void()> fn);

DialogOptions dialog_options_from_json(const json& options);

// A new pixbuf of the icon's pixels, or nullptr when their size does not fit.
GdkPixbuf* pixbuf_from(const Icon& icon);

}  // namespace qel::shell
