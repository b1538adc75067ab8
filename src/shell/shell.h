// The desktop web-view shell: windows known by label, a page bridge with an invoke key and an
// access judge, events to pages by name, the asset protocol, tray icon, global shortcuts, a file
// picker and a small task runtime. It knows nothing of what the program does.
//
// Threads: GTK and WebKit live on the main thread. Everything here is main-thread only unless it
// says "any thread". Callbacks given to the shell are called on the main thread.
//
// The page bridge. Before any script of a page runs the shell places a frozen object `__SHELL__`:
//   core.invoke(key, args)     -> Promise; resolves with the JSON answer, rejects with a string
//   event.listen(name, fn)     -> Promise<unlisten function>; fn({event, payload}) per event
//   event.unlisten(name, id)   -> Promise
//   dialog.open(options)       -> Promise<string | string[] | null>
//   globalShortcut.*, window.* -> thin requests of the shell's own (judged like the rest)
// Every request carries the invoke key of this run; a request with another key is dropped without
// an answer (a note goes to stderr). The calling window's label is known natively per web view,
// never taken from the page. Each request is then judged by the access judge; a refused one is
// rejected with "Command <key> not allowed by ACL". `plugin:<group>|<name>` keys go to the shell,
// every other key to the command handler; when that handler declines a request the shell rejects
// it with "Command <key> not found".
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/command.h"

namespace qel::shell {

// The application origin every window's page comes from: "qel://localhost/<page>".
inline constexpr std::string_view kScheme = "qel";
inline constexpr std::string_view kOrigin = "qel://localhost";

// A window to create. Sizes are logical pixels of the content area.
struct WindowDef {
  std::string label;
  std::string page = "index.html";  // asset path below the origin
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool resizable = true;
};

// Pixels: RGBA, 4 bytes a pixel, rows from the top.
struct Icon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The answer to one request of the asset protocol. The "Content-Type" header (any letter case)
// also sets the response's content type; every header is sent as given.
struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
// Given the URL path of a request as it stands in the URL (leading '/', percent-encoding intact).
using AssetResolver = std::function<AssetResponse(std::string_view path)>;

// Who sends a request: the window's label (from the shell), the web view's label (equal to the
// window's), whether the page is one of the application origin, and the page's address.
struct Caller {
  std::string_view window;
  std::string_view webview;
  bool local = false;
  std::string_view url;
};
// True lets the request through. Without a judge every request is refused.
using AccessJudge = std::function<bool(const Caller& caller, std::string_view key)>;

// The answer channel of one request. Copies share one channel; the first answer wins and every
// later one is ignored. Any thread: the answer is carried to the main loop and dropped when the
// window (or the page that asked) is gone by then.
class Reply {
 public:
  Reply() = default;  // a channel that goes nowhere
  void ok(const json& value) const;
  void ok(const ordered_json& value) const;
  // Any other value (nullptr, bool, numbers, strings, containers) as an order-keeping JSON value.
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, json> && !std::is_same_v<std::remove_cvref_t<T>, ordered_json>)
  void ok(T&& value) const {
    ok(ordered_json(std::forward<T>(value)));
  }
  void reject(std::string_view message) const;  // the page's promise rejects with this string
  void operator()(const CommandResult& result) const;  // value -> ok, error -> reject
  bool answered() const;

  struct State;
  explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  void send(bool ok, std::string json_text) const;
  std::shared_ptr<State> state_;
};

struct Request {
  std::string window;   // label of the calling window
  std::string command;  // the key as the page sent it
  json args;            // the arguments object ({} when the page passed none)
  Reply reply;
};

class App;

// Returns false when the key is none of the handler's commands (the request must then be left
// unanswered; the shell answers "Command <key> not found").
using CommandHandler = std::function<bool(App& app, Request request)>;

// Window events. A close request (title bar, window manager, Alt+F4) may be cancelled by setting
// `prevent_close`; otherwise the window is destroyed. `Destroyed` comes once per window, after it
// has left the shell's table (so it can no longer be found by its label).
enum class WindowEventKind { CloseRequested, Destroyed };
struct WindowEvent {
  WindowEventKind kind;
  bool prevent_close = false;
};
using WindowEventHandler = std::function<void(App& app, std::string_view label, WindowEvent& event)>;

// The start-up hook: called once on the main thread when the loop is ready and the configured
// windows exist. An error ends the loop at once; run() then answers that error.
using SetupHook = std::function<Status(App& app)>;

// Global shortcuts. An accelerator is modifier names and one key joined by '+': modifiers
// ctrl/control, alt, shift, super/meta (any letter case); the key is a physical-key code of the
// UI Events standard (KeyA..KeyZ, Digit0..Digit9, Comma, Period, BracketLeft, F1.., ArrowUp..) or
// a single letter or digit. The id depends only on the modifiers and the key.
struct Accelerator {
  std::uint32_t modifiers = 0;  // bit set of Modifier
  std::string code;             // the key's code, e.g. "KeyP"
  std::uint32_t id = 0;
};
enum Modifier : std::uint32_t { kShift = 1, kCtrl = 2, kAlt = 4, kSuper = 8 };
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

enum class ShortcutState { Pressed, Released };
using ShortcutHandler = std::function<void(App& app, std::uint32_t id, ShortcutState state)>;

// Tray icon.
struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};
enum class MouseButton { Left, Right, Middle };
enum class TrayEventKind { Click, DoubleClick };
struct TrayEvent {
  TrayEventKind kind;
  MouseButton button;
};
struct TrayDef {
  std::string id;
  Icon icon;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  bool menu_on_left_click = false;  // the menu always opens on a right click
  std::function<void(App& app, std::string_view item_id)> on_menu;
  std::function<void(App& app, const TrayEvent& event)> on_event;
};

// The file picker (also what the page's dialog.open shows).
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; matched in any letter case
};
struct DialogOptions {
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::string default_path;
  std::vector<DialogFilter> filters;
};
// The chosen paths (one unless `multiple`), or nullopt when the user cancelled.
using DialogDone = std::function<void(std::optional<std::vector<std::string>> paths)>;

// What the application is.
struct Config {
  std::string name;        // product name
  std::string version;     // "1.2.3"
  std::string identifier;  // reverse-domain id; names the web view's data folder by default
  std::vector<WindowDef> windows;  // created when the loop starts, before the setup hook
  std::optional<Icon> icon;        // default window icon; also offered to the tray
  AssetResolver assets;            // answers the application origin
  AccessJudge judge;
  // Where the web view keeps local storage and its other data between runs. Empty: the
  // platform's data folder, then "<identifier>/webview".
  std::string webview_data_dir;
};

// The running application, handed to every callback. It lives until the process ends.
class App {
 public:
  // Windows by label. The operations fail with a sentence when no such window exists.
  bool has_window(std::string_view label) const;
  Status create_window(const WindowDef& def);  // fails when the label is taken
  Status show(std::string_view label);         // keeps size, position and minimised state
  Status hide(std::string_view label);         // the page keeps running
  Status focus(std::string_view label);        // only when visible and not minimised
  Status unminimize(std::string_view label);
  Status set_always_on_top(std::string_view label, bool on);
  Status close(std::string_view label);        // as if the user closed it (may be cancelled)

  // Sends the event `name` with `payload` to the page of the window `label`. Any thread; off the
  // main thread it is carried over and the answer says only whether the window existed.
  Status emit(std::string_view label, std::string_view name, const json& payload);

  // Ends the event loop; run() then answers `code`. Any thread.
  void exit(int code);

  // Runs `fn` on the main loop. Any thread.
  void post(std::function<void(App&)> fn);

  // Runs `work` on the pool for blocking work; its result (or the text of an exception that
  // escaped it) is handed to `then` on the main loop. Any thread.
  void spawn_blocking(std::function<CommandResult()> work,
                      std::function<void(App&, CommandResult)> then);

  // Tray icon; one per id.
  Status add_tray(TrayDef def);

  // Global shortcuts (need the global-shortcut facility of the builder). Registering fails when
  // the accelerator does not parse or another client holds the key. Answers the shortcut's id.
  std::expected<std::uint32_t, std::string> register_shortcut(std::string_view accelerator);
  Status unregister_all_shortcuts();

  // Shows the file picker over the window `parent` (or none when it does not exist).
  void open_dialog(std::string_view parent, const DialogOptions& options, DialogDone done);

  const std::optional<Icon>& default_icon() const;
  const Config& config() const;

  struct Impl;
  explicit App(Impl* impl) : impl_(impl) {}

 private:
  Impl* impl_;
};

// Assembles the application. Creating the builder makes this run's invoke key.
class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& dialog();                                  // enables plugin:dialog|open
  Builder& global_shortcut(ShortcutHandler handler);  // enables register_shortcut
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHandler handler);

  const std::string& invoke_key() const;

  // Builds the application, creates the configured windows, calls the setup hook and runs the
  // loop until exit(). Answers the exit code, or the reason the application could not be built
  // or run (no display, the setup hook's error). Call once per process.
  std::expected<int, std::string> run(Config config);

  struct Parts;

 private:
  std::unique_ptr<Parts> parts_;
};

// Shows a start-up failure where the user sees it. A Windows program's standard error reaches
// nobody, so there it is a message box (none when the environment variable QEL_NO_MESSAGE_BOX
// is set, for tests); on Linux standard error is enough and nothing is shown.
void show_startup_failure(std::string_view title, std::string_view text);

}  // namespace qel::shell
