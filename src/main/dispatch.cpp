// The command table: one row per command. Arguments are read here, in the order listed, with
// the kinds of main/args.h; each row then calls its room's command.
#include "main/dispatch.h"

#include <algorithm>

#include "account/commands.h"
#include "drive/commands.h"
#include "main/args.h"
#include "main/route.h"
#include "main/shell_commands.h"
#include "replays/commands.h"
#include "tune/commands.h"
#include "watch/watch.h"
#include "shell/shell.h"

namespace qel {
namespace {

using route::async;
using route::keys;
using route::Route;
using route::sync;
using Strings = std::vector<std::string>;
using Pairs = std::vector<TextPair>;

// The table is a function-local static, built once on first use, and its construction runs only
// once even if two threads reach it first. Each row's keys must match its lambda's parameters
// after the AppContext, one key per parameter and in the same order; route.h checks only the count
// at compile time, so a misspelled key shows up only as a missing-key error when the page calls.
// watch_open's second lambda captures nothing, so it converts to the Finish pointer and runs
// show_watch_window on the main loop with a successful answer.
const std::vector<Route>& routes() {
  // clang-format off
  static const std::vector<Route> table{
    // replay library
    sync("info",            keys(),                  [](AppContext& app) { return replays::info(app.version()); }),
    sync("list_names",      keys(),                  [](AppContext&) { return replays::list_names(); }),
    sync("read_heads",      keys("names"),           [](AppContext&, Strings names) { return replays::read_heads(names); }),
    sync("rename_batch",    keys("pairs"),           [](AppContext&, Pairs pairs) { return replays::rename_batch(pairs); }),
    sync("undo_last",       keys(),                  [](AppContext&) { return replays::undo_last(); }),
    sync("link_batch",      keys("pairs"),           [](AppContext&, Pairs pairs) { return replays::link_batch(pairs); }),
    sync("nick_list",       keys(),                  [](AppContext&) { return replays::nick_list(); }),
    sync("open_nick_dir",   keys(),                  [](AppContext&) { return replays::open_nick_dir(); }),
    sync("set_replay_dir",  keys("dir"),             [](AppContext& app, std::optional<std::string> dir) { return replays::set_replay_dir(app.version(), dir); }),
    sync("grant_access",    keys(),                  [](AppContext& app) { return replays::grant_access(app.version()); }),
    sync("import_zip",      keys("path"),            [](AppContext&, std::string path) { return replays::import_zip(path); }),
    sync("find_zips",       keys(),                  [](AppContext&) { return replays::find_zips(); }),
    // the application itself
    sync("open_link",       keys("which"),           [](AppContext&, std::string which) { return open_link(which); }),
    sync("set_autostart",   keys("on"),              [](AppContext&, bool on) { return set_autostart_command(on); }),
    sync("quit_app",        keys(),                  [](AppContext& app) { return quit_app(app); }),
    // account and Drive
    sync("account_state",   keys(),                  [](AppContext&) { return account::account_state(); }),
    async("account_refresh", keys(),                 [](AppContext&) { return account::account_refresh(); }),
    async("account_login",  keys(),                  [](AppContext&) { return account::account_login(); }),
    async("account_logout", keys(),                  [](AppContext&) { return account::account_logout(); }),
    async("drive_list",     keys(),                  [](AppContext&) { return drive::drive_list(); }),
    async("drive_upload",   keys("items", "have"),   [](AppContext&, Pairs items, Strings have) { return drive::drive_upload(items, have); }),
    async("drive_download", keys("items", "trashAfter"), [](AppContext&, std::vector<TextTriple> items, bool trash) { return drive::drive_download(items, trash); }),
    // watch window
    sync("watch_recent",    keys(),                  [](AppContext&) { return watch::watch_recent(); }),
    sync("watch_take",      keys(),                  [](AppContext&) { return watch::watch_take(); }),
    async("watch_open",     keys("src"),             [](AppContext&, WatchSrc src) { return watch::watch_open(src); },
          [](AppContext& app, ordered_json answer) { return watch::show_watch_window(app, std::move(answer)); }),
    sync("watch_pin",       keys("on"),              [](AppContext& app, bool on) { return watch::watch_pin(app, on); }),
    sync("watch_keys",      keys("on"),              [](AppContext& app, bool on) { return watch::watch_keys(app, on); }),
    // game-PC tuning
    sync("tune_state",      keys(),                  [](AppContext&) { return tune::tune_state(); }),
    sync("tune_apply",      keys("changes"),         [](AppContext&, std::vector<TuneChange> changes) { return tune::tune_apply(changes); }),
    sync("tune_undo",       keys(),                  [](AppContext&) { return tune::tune_undo(); }),
  };
  // clang-format on
  return table;
}

// Linear search by exact name; the returned pointer stays valid for the program's life because the
// static table is never changed.
const Route* find_route(std::string_view name) {
  const auto& table = routes();
  auto it = std::ranges::find(table, name, &Route::name);
  return it == table.end() ? nullptr : &*it;
}

// The application as the shell runs it, seen from one request.
class ShellContext final : public AppContext {
 public:
  // Holds a reference to the shell App, so the App must outlive every context, including those
  // kept alive by async tasks still running on the pool.
  ShellContext(shell::App& app, std::string window) : app_(app), window_(std::move(window)) {}

  std::string_view version() const override { return app_.config().version; }
  std::string_view caller() const override { return window_; }
  bool has_window(std::string_view label) const override { return app_.has_window(label); }
  // Copies the request field by field into the shell's own window definition; a field added to
  // WindowSpec has no effect until it is also copied here.
  Status create_window(const WindowSpec& window) override {
    shell::WindowDef def;
    def.label = window.label;
    def.page = window.page;
    def.title = window.title;
    def.width = window.width;
    def.height = window.height;
    def.min_width = window.min_width;
    def.min_height = window.min_height;
    return app_.create_window(def);
  }
  Status show(std::string_view label) override { return app_.show(label); }
  Status hide(std::string_view label) override { return app_.hide(label); }
  Status focus(std::string_view label) override { return app_.focus(label); }
  Status unminimize(std::string_view label) override { return app_.unminimize(label); }
  Status set_always_on_top(std::string_view label, bool on) override { return app_.set_always_on_top(label, on); }
  Status emit(std::string_view label, std::string_view event, const json& payload) override {
    return app_.emit(label, event, payload);
  }
  std::expected<std::uint32_t, std::string> register_shortcut(std::string_view accelerator) override {
    return app_.register_shortcut(accelerator);
  }
  // Only parses the accelerator and answers the id the parse yields; nothing is registered with
  // the shell.
  std::expected<std::uint32_t, std::string> parse_shortcut(std::string_view accelerator) const override {
    auto acc = shell::parse_accelerator(accelerator);
    if (!acc) return std::unexpected(acc.error());
    return acc->id;
  }
  Status unregister_all_shortcuts() override { return app_.unregister_all_shortcuts(); }
  void spawn_blocking(std::function<CommandResult()> work, std::function<void(CommandResult)> then) override {
    // The shell's continuation also receives the App; this wrapper drops that argument and hands
    // only the result to the context's one-argument continuation.
    app_.spawn_blocking(std::move(work), [then = std::move(then)](shell::App&, CommandResult r) { then(std::move(r)); });
  }
  void exit(int code) override { app_.exit(code); }

 private:
  shell::App& app_;
  std::string window_;
};

}  // namespace

// ctx is moved into the route's runner; for async rows it is then captured by both the task and
// the continuation, which keeps the context alive until the answer is given.
bool dispatch(std::shared_ptr<AppContext> ctx, std::string_view name, const json& args, Answer answer) {
  const Route* r = find_route(name);
  if (!r) return false;
  r->run(std::move(ctx), args, std::move(answer));
  return true;
}

// Each view points at a string literal named in the static table, so the views stay valid after
// this returns.
std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& r : routes()) names.push_back(r.name);
  return names;
}

bool is_async_command(std::string_view name) {
  const Route* r = find_route(name);
  // An unknown name answers false, the same as a synchronous command.
  return r && r->async;
}

std::shared_ptr<AppContext> app_context(shell::App& app, std::string window) {
  return std::make_shared<ShellContext>(app, std::move(window));
}

// The request is taken by value and its reply channel is copied into the answer, so the answer can
// still be given after this returns when an async task finishes later.
bool dispatch_command(shell::App& app, shell::Request request) {
  return dispatch(app_context(app, request.window), request.command, request.args,
                  [reply = request.reply](const CommandResult& r) { reply(r); });
}

}  // namespace qel
