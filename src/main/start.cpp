/*
 * Starts the program. run_program assembles the shell builder, builds the manifest on a thread
 * with a large stack, and converts the manifest into a shell::Config whose asset and access
 * callbacks point into it. Because those callbacks hold raw pointers into the manifest, it is kept
 * in a static that outlives the event loop. Every start-up failure goes through startup_failed,
 * which reports one line and answers 101.
 */
#include "main/start.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <random>

#include "main/dispatch.h"
#include "main/shell_events.h"
#include "platform/random.h"
#include "platform/sys_error.h"
#include "replays/grant.h"
#include "tune/writes.h"
#include "watch/watch.h"

namespace qel {
namespace {

shell::Icon shell_icon(const WindowIcon& icon) {
  shell::Icon out;
  out.rgba.assign(icon.rgba.begin(), icon.rgba.end());
  out.width = icon.width;
  out.height = icon.height;
  return out;
}

shell::WindowDef shell_window(const WindowDefinition& w) {
  shell::WindowDef def;
  def.label = std::string(w.label);
  def.page = std::string(w.page);
  def.title = std::string(w.title);
  def.width = static_cast<int>(w.size.width);
  def.height = static_cast<int>(w.size.height);
  def.min_width = static_cast<int>(w.min_size.width);
  def.min_height = static_cast<int>(w.min_size.height);
  def.visible = w.visible;
  def.focus = w.focus;
  def.decorations = w.decorations;
  def.resizable = w.resizable;
  return def;
}

struct ThreadJob {
  std::function<AppManifest()> build;
  // manifest_thread overwrites this on every path, either with the built manifest or with an error
  // line.
  std::expected<AppManifest, std::string> result = std::unexpected(std::string());
};

// Every exception is caught here and stored as an error, so none leaves the thread's start routine
// and the caller gets a line to report.
void* manifest_thread(void* p) {
  auto* job = static_cast<ThreadJob*>(p);
  try {
    job->result = job->build();
  } catch (const std::exception& e) {
    job->result = std::unexpected("failed to create the application manifest: " + std::string(e.what()));
  } catch (...) {
    job->result = std::unexpected(std::string("failed to create the application manifest"));
  }
  return nullptr;
}

// The one handler of every global shortcut: a press drives the watch window; releases are
// ignored.
void on_global_shortcut(shell::App& app, std::uint32_t id, shell::ShortcutState state) {
  if (state != shell::ShortcutState::Pressed) return;
  watch::on_global_shortcut(*app_context(app, "watch"), id, true);
}

// One line on stderr, also shown to the user where stderr reaches nobody; the start-up code.
int startup_failed(const std::string& line) {
  std::cerr << line << "\n";
  shell::show_startup_failure("QEL 도우미", line);
  return 101;
}

}  // namespace

std::uint64_t random_nonce() {
  std::uint8_t b[8];
  std::uint64_t n = 0;
  if (platform::fill_random(b)) {
    // The bytes are packed most significant first; bytes 01 02 … 08 give 0x0102030405060708.
    for (auto byte : b) n = n << 8 | byte;
    return n;
  }
  // Fallback when the platform source fails: two draws from random_device fill the high and low
  // halves.
  std::random_device rd;
  return std::uint64_t{rd()} << 32 | rd();
}

std::expected<AppManifest, std::string> build_on_manifest_thread(std::function<AppManifest()> build) {
  // job lives on this stack frame; this is valid only because the thread is joined before the
  // function returns.
  ThreadJob job{std::move(build)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, kManifestStack);
  pthread_t thread;
  // If setting the stack size fails, no thread is created and that error code is reported instead.
  if (err == 0) err = pthread_create(&thread, &attr, manifest_thread, &job);
  pthread_attr_destroy(&attr);
  if (err != 0)
    return std::unexpected("unable to create thread with 8MiB stack: " + platform::system_error_sentence(err));
  // Joining makes the thread's write to job.result visible here before it is moved out.
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

shell::Config shell_config(const AppManifest& m, NonceSource nonce) {
  shell::Config c;
  c.name = std::string(m.product_name);
  c.version = std::string(m.package.version_text);
  c.identifier = std::string(m.identifier);
  for (const auto& w : m.windows) c.windows.push_back(shell_window(w));
  if (m.default_window_icon) c.icon = shell_icon(*m.default_window_icon);
  const AssetSet* assets = m.assets;
  const std::string policy(m.security_policy);
  // The lambda holds the asset table pointer and a copy of the policy text, so each request is
  // answered from the manifest without rebuilding anything.
  c.assets = [assets, policy, nonce](std::string_view path) {
    shell::AssetResponse r;
    auto a = assets ? answer_asset_request(*assets, path, policy, nonce) : std::nullopt;
    // A missing table, or no entry even at /index.html, gives a 404 with an empty body.
    if (!a) {
      r.status = 404;
      r.headers.emplace_back("Content-Type", "text/plain");
      return r;
    }
    r.headers.emplace_back("Content-Type", a->content_type);
    // Only pages carry a policy; other files get a content type alone.
    if (a->policy) r.headers.emplace_back("Content-Security-Policy", *a->policy);
    r.body = std::move(a->body);
    return r;
  };
  const AccessList* access = &m.access;
  // The access list is consulted by address, so every call from a page is judged against the
  // manifest built at start-up.
  c.judge = [access](const shell::Caller& caller, std::string_view key) {
    return access_allowed(*access, key, caller.window, caller.webview,
                          PageOrigin{caller.local, std::string(caller.url)});
  };
  return c;
}

int run_program(const std::vector<std::string>& args) {
  // Only the first real argument can select grant mode, and that mode runs before anything of the
  // shell is touched.
  if (args.size() >= 2 && args[1] == "--grant") return replays::grant_mode(args);
  (void)tune::finish_pending_cfg_write();  // a game.cfg rewrite cut short by a crash is seen through
  bool start_hidden = false;
  // The check runs over every argument, including the program path, so "--tray" in any position
  // starts hidden.
  for (const auto& a : args) start_hidden |= a == "--tray";

  shell::Builder builder;
  builder.dialog()
      .global_shortcut(on_global_shortcut)
      .invoke_handler(dispatch_command)
      .setup([start_hidden](shell::App& app) { return init_shell(app, start_hidden); })
      .on_window_event(handle_window_event);

  // The manifest lives for the rest of the process; the shell's callbacks point into it.
  static std::optional<AppManifest> manifest;
  // The manifest is built after the builder is configured but before run, so a build failure ends
  // the process before any window exists.
  auto built = build_on_manifest_thread([] { return build_app_manifest(embedded_assets()); });
  if (!built) return startup_failed(built.error());
  manifest = std::move(*built);

  // shell_config is given a pointer into the static manifest, which stays valid for the whole
  // event loop.
  auto ran = builder.run(shell_config(*manifest, random_nonce));
  if (!ran) return startup_failed("error while running QEL helper: " + ran.error());
  return *ran;
}

}  // namespace qel
