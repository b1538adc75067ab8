// Inside the shell: the state every system's half shares, the request handling written once,
// and the few operations each half provides (gtk/ on Linux, win32/ on Windows).
//
// Each half defines `struct App::Impl : Core` with its own windows, tray and shortcuts. The
// neutral code sees only Core and reaches the half through the functions under "Per system".
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/bridge_script.h"
#include "shell/shell.h"

namespace qel::shell {

// What every half keeps of the running application.
struct Core {
  Config config;
  std::string key;
  CommandHandler handler;
  SetupHook setup;
  WindowEventHandler on_window;
  ShortcutHandler on_shortcut;
  bool dialog_enabled = false;
  bool shortcuts_enabled = false;

  App app{nullptr};  // set by new_core()
  std::thread::id main_thread;
  std::atomic<bool> running{false};
  std::atomic<int> exit_code{0};
  std::optional<std::string> setup_error;

  // Labels of the live windows, for threads other than the main one. The half adds a label when
  // it creates a window and removes it when the window leaves its table.
  std::mutex labels_mutex;
  std::set<std::string, std::less<>> labels;

  // Test hooks: shortcut reports seen (kept only while the test channel is open), and answers
  // for the next pickers (each answers one picker without showing it).
  bool test_channel = false;
  std::vector<std::pair<std::uint32_t, bool>> shortcut_log;
  std::vector<std::optional<std::vector<std::string>>> dialog_answers;

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
  bool has_label(std::string_view label);
  void add_label(std::string label);
  void remove_label(std::string_view label);
};

// Who sent a request, as the half knows it: never taken from the page.
struct Sender {
  std::uint64_t window_id = 0;   // the half's id of the window
  std::uint64_t generation = 0;  // the page now in it
  std::string_view label;
  std::string_view url;  // the top frame's address
};

struct Builder::Parts {
  Core* core = nullptr;
};

struct Reply::State {
  Core* core = nullptr;
  std::uint64_t window_id = 0;
  std::uint64_t generation = 0;
  std::uint64_t call_id = 0;
  std::mutex mutex;
  bool done = false;
};

// One request text from a page (bridge.cpp): checks the key, judges the caller, routes it to
// the shell's own commands or the command handler, and answers through send_answer().
void handle_request(Core& core, const Sender& from, std::string_view text);

// The picker's options as a page passes them to dialog.open.
DialogOptions dialog_options_from_json(const json& options);

// Reports a shortcut press or release to the handler (and to the test log).
void report_shortcut(Core& core, std::uint32_t id, bool pressed);

// Calls the window-event listener; an exception it throws is noted on stderr.
void window_event(Core& core, std::string_view label, WindowEvent& event);

// Runs the setup hook; on failure notes it and keeps it as the run's error. True when it passed.
bool run_setup_hook(Core& core);

// The path of an address of the application origin as it stands there (leading '/', without its
// query or fragment), or nothing for any other address (another scheme, host or port).
std::optional<std::string_view> origin_path(std::string_view url);
inline bool in_origin(std::string_view url) { return origin_path(url).has_value(); }

// The address of the asset page `page` ("index.html" or "/index.html") in the application origin.
std::string page_url(std::string_view page);

// Where the web view keeps local storage and its other data: the configured folder, else
// "<identifier>/webview" in the per-user data folder.
std::filesystem::path webview_data_dir(const Config& config);

// ---- Per system ----

// A new application state of this half (App::Impl), its `app` pointing at it.
Core* new_core();
Core& core_of(App::Impl* impl);

// Runs fn on the main loop. Any thread.
void post_main(std::function<void()> fn);

// Hands the answer of call `call_id` to the page `generation` of the window `window_id`; dropped
// when the window or that page is gone. Main thread.
void send_answer(Core& core, std::uint64_t window_id, std::uint64_t generation, std::uint64_t call_id, bool ok,
                 std::string json_text);

// Hands the event to the page of the window `label`. False when no such window exists. Main thread.
bool send_event(Core& core, std::string_view label, std::string_view name, std::string payload_json);

// Shows the picker over the window `parent` (none when it does not exist). Main thread.
void show_dialog(Core& core, std::string_view parent, const DialogOptions& options, DialogDone done);

// Registers a global shortcut (the accelerator parsed already; fails when another program holds
// it or the id is registered already) and releases every one. Main thread.
Status grab_shortcut(Core& core, const Accelerator& acc, std::string_view text);
void release_shortcuts(Core& core);

}  // namespace qel::shell
