// The application's parts that every system shares: the builder and its invoke key, answers,
// events to pages, shortcuts and the picker as the App sees them.
#include <cstdio>
#include <cstdlib>

#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "shell/internal.h"
#include "shell/z85.h"

namespace qel::shell {
namespace {

Status not_found(std::string_view label) {
  return std::unexpected("no window labelled \"" + std::string(label) + "\"");
}

// value.dump() with its default strict handling throws on invalid UTF-8 in a string. That error is
// returned here as text instead of thrown.
template <class J>
std::expected<std::string, std::string> dump(const J& value) {
  try {
    return value.dump();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Uses the replace error handler, so this never throws; invalid UTF-8 bytes become U+FFFD.
std::string string_json(std::string_view s) {
  return json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// ---- Core ----

bool Core::has_label(std::string_view label) {
  // The label set has its own mutex because App::emit checks it from threads other than the main
  // one.
  std::lock_guard lk(labels_mutex);
  return labels.contains(label);
}

void Core::add_label(std::string label) {
  std::lock_guard lk(labels_mutex);
  labels.insert(std::move(label));
}

void Core::remove_label(std::string_view label) {
  std::lock_guard lk(labels_mutex);
  // Removing a label that is absent does nothing.
  if (auto it = labels.find(label); it != labels.end()) labels.erase(it);
}

// Presses are logged for the test channel even when no handler is set. An exception from the
// handler is printed and goes no further.
void report_shortcut(Core& core, std::uint32_t id, bool pressed) {
  if (core.test_channel) core.shortcut_log.emplace_back(id, pressed);
  if (!core.on_shortcut) return;
  try {
    core.on_shortcut(core.app, id, pressed ? ShortcutState::Pressed : ShortcutState::Released);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "shell: shortcut handler failed: %s\n", ex.what());
  }
}

// The event is passed by reference so the handler can set prevent_close, which the GTK delete
// handler reads back.
void window_event(Core& core, std::string_view label, WindowEvent& event) {
  if (!core.on_window) return;
  try {
    core.on_window(core.app, label, event);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "shell: window event listener failed: %s\n", e.what());
  }
}

// With no hook this returns true. A failed or throwing hook prints its error and stores it in
// setup_error, which Builder::run returns.
bool run_setup_hook(Core& core) {
  if (!core.setup) return true;
  Status st;
  try {
    st = core.setup(core.app);
  } catch (const std::exception& e) {
    st = std::unexpected(std::string(e.what()));
  }
  if (st) return true;
  std::fprintf(stderr, "shell: start-up failed: %s\n", st.error().c_str());
  core.setup_error = st.error();
  return false;
}

// The URL must start with kOrigin followed by '/'. kOrigin + "/a/b?x=1#top" gives "/a/b", while
// kOrigin alone gives nullopt. The result points into `url`, which must outlive it.
std::optional<std::string_view> origin_path(std::string_view url) {
  if (!url.starts_with(kOrigin) || url.size() == kOrigin.size() || url[kOrigin.size()] != '/') return std::nullopt;
  const std::string_view path = url.substr(kOrigin.size());
  return path.substr(0, path.find_first_of("?#"));
}

// All leading slashes are dropped before one is added, so "//index.html" and "index.html" both
// give kOrigin + "/index.html". An empty page gives kOrigin + "/".
std::string page_url(std::string_view page) {
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  return std::string(kOrigin) + "/" + std::string(page);
}

// A configured directory wins. Otherwise the path is the local app-data folder, then the
// identifier (or "shell" when it is empty), then "webview".
std::filesystem::path webview_data_dir(const Config& config) {
  if (!config.webview_data_dir.empty()) return platform::path_from_utf8(config.webview_data_dir);
  return platform::local_app_data_dir() / (config.identifier.empty() ? "shell" : config.identifier) / "webview";
}

// ---- App ----

Status App::emit(std::string_view label, std::string_view name, const json& payload) {
  Core& core = core_of(impl_);
  // The payload is serialised on the caller's thread first, so a bad payload is reported to the
  // caller on any thread.
  auto text = dump(payload);
  if (!text) return std::unexpected(text.error());
  // On the main thread the event is sent at once, and a missing window is reported.
  if (core.on_main_thread()) {
    if (!send_event(core, label, name, std::move(*text))) return not_found(label);
    return {};
  }
  // Off the main thread, only the label is checked now. The window may still close before the
  // posted task runs; the result of that later send is dropped.
  if (!core.has_label(label)) return not_found(label);
  post_main([c = &core, l = std::string(label), n = std::string(name), t = std::move(*text)]() mutable {
    (void)send_event(*c, l, n, std::move(t));
  });
  return {};
}

std::expected<std::uint32_t, std::string> App::register_shortcut(std::string_view accelerator) {
  Core& core = core_of(impl_);
  if (!core.shortcuts_enabled) return std::unexpected(std::string("the global-shortcut facility is not registered"));
  auto acc = parse_accelerator(accelerator);
  if (!acc) return std::unexpected(acc.error());
  // The id handed back is the Accelerator id, (key index + 1) << 8 ORed with the modifier bits.
  if (auto st = grab_shortcut(core, *acc, accelerator); !st) return std::unexpected(st.error());
  return acc->id;
}

Status App::unregister_all_shortcuts() {
  Core& core = core_of(impl_);
  if (!core.shortcuts_enabled) return std::unexpected(std::string("the global-shortcut facility is not registered"));
  release_shortcuts(core);
  return {};
}

void App::open_dialog(std::string_view parent, const DialogOptions& options, DialogDone done) {
  Core& core = core_of(impl_);
  // Queued test answers are used first in, first out. Each is posted rather than called at once,
  // so `done` always runs after open_dialog returns, as it would with the real picker.
  if (!core.dialog_answers.empty()) {  // test hook: answer without showing the picker
    auto answer = std::move(core.dialog_answers.front());
    core.dialog_answers.erase(core.dialog_answers.begin());
    post([done = std::move(done), answer = std::move(answer)](App&) mutable { done(std::move(answer)); });
    return;
  }
  show_dialog(core, parent, options, std::move(done));
}

const std::optional<Icon>& App::default_icon() const { return core_of(impl_).config.icon; }
const Config& App::config() const { return core_of(impl_).config; }

// ---- Builder ----

Builder::Builder() : parts_(std::make_unique<Parts>()) {
  // The application state lives until the process ends: tasks and replies may still refer to it.
  parts_->core = new_core();
  // 16 random bytes encode to a 20-character Z85 key, since Z85 writes 5 characters for each 4
  // bytes. Without a random source there can be no key, so the process aborts.
  std::vector<std::uint8_t> bytes(16);
  if (auto r = platform::fill_random(bytes); !r) {
    std::fprintf(stderr, "shell: no random source: %s\n", r.error().sentence.c_str());
    std::abort();
  }
  parts_->core->key = *z85_encode(bytes);
}

Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::dialog() {
  parts_->core->dialog_enabled = true;
  return *this;
}
// Enables the facility and stores the handler together; App::register_shortcut refuses while the
// facility is off.
Builder& Builder::global_shortcut(ShortcutHandler handler) {
  parts_->core->shortcuts_enabled = true;
  parts_->core->on_shortcut = std::move(handler);
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  parts_->core->handler = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  parts_->core->setup = std::move(hook);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
  parts_->core->on_window = std::move(handler);
  return *this;
}
const std::string& Builder::invoke_key() const { return parts_->core->key; }

// ---- Reply ----

void Reply::send(bool ok, std::string json_text) const {
  // A Reply without state answers nothing; answered() treats it as already answered.
  if (!state_) return;
  {
    std::lock_guard lk(state_->mutex);
    // The done flag is tested and set under the mutex, so the first answer from any thread wins
    // and every later one is dropped.
    if (state_->done) return;
    state_->done = true;
  }
  // The shared state goes into the task, so the call's window, generation and id outlive this
  // Reply. The answer itself is sent on the main thread.
  post_main([st = state_, ok, text = std::move(json_text)]() mutable {
    send_answer(*st->core, st->window_id, st->generation, st->call_id, ok, std::move(text));
  });
}

// A value that cannot be serialised turns the answer into a rejection carrying the error text as a
// JSON string.
void Reply::ok(const json& value) const {
  auto text = dump(value);
  if (text) send(true, std::move(*text));
  else send(false, string_json(text.error()));
}

void Reply::ok(const ordered_json& value) const {
  auto text = dump(value);
  if (text) send(true, std::move(*text));
  else send(false, string_json(text.error()));
}

void Reply::reject(std::string_view message) const { send(false, string_json(message)); }

void Reply::operator()(const CommandResult& result) const {
  if (result) ok(*result);
  else reject(result.error());
}

// A stateless Reply counts as answered, so handle_request never rejects through it.
bool Reply::answered() const {
  if (!state_) return true;
  std::lock_guard lk(state_->mutex);
  return state_->done;
}

}  // namespace qel::shell
