// A small program on the shell alone, with pages of its own, so that the shell's behaviour can
// be checked end to end without the rest of the application.
//   windows: "main" (shown unless --hidden) and any opened through the test channel
//   commands: echo (answers its args), fail (rejects with args.message), slow (answers from the
//             task pool after args.ms), boom (the task throws), quit (ends with args.code),
//             watch_only (allowed only from "watch"), emit (sends args.event to args.to),
//             repeat (answers args.text repeated args.times times), ill_formed (answers, or with
//             args.reject rejects with, a text holding a lone surrogate's bytes)
//   access:   the commands above, plugin:event|listen/unlisten for both windows,
//             plugin:dialog|open for "main" only; nothing for other labels or remote pages
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/random.h"
#include "shell/shell.h"

using namespace qel;
using namespace qel::shell;

namespace {

// script-src 'self' admits probe.js but not the page's inline script, so tests can tell which of
// probeLoaded and inlineRan got set.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

// @NONCE@ is replaced on every response with a fresh nonce that the style-src policy names.
std::string page(std::string_view title) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + std::string(title) +
         "</title><style nonce=\"@NONCE@\">body{margin:0}</style></head><body><p id=\"t\">" +
         std::string(title) + "</p><script>window.inlineRan = true;</script><script src=\"probe.js\"></script></body></html>";
}

// "/" and "" map to index.html; any path not matched below gets the main page.
AssetResponse resolve(std::string_view path) {
  AssetResponse r;
  std::string p(path);
  if (p == "/" || p.empty()) p = "/index.html";
  if (p == "/probe.js") {
    r.headers.emplace_back("Content-Type", "text/javascript");
    r.body = "window.probeLoaded = true;";
    return r;
  }
  if (p.starts_with("/echo-path/")) {  // the path exactly as the shell handed it over
    r.headers.emplace_back("Content-Type", "text/plain");
    r.body = p;
    return r;
  }
  if (p == "/data.json") {
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = "{\"a\":1}";
    return r;
  }
  // Only /watch.html gets the title watch; every other page path gets main.
  std::string body = page(p == "/watch.html" ? "watch" : "main");
  auto bytes = platform::random_bytes(8);
  std::uint64_t n = 0;
  // The 8 random bytes are folded big-endian into one uint64, and its decimal form is the nonce.
  for (auto b : *bytes) n = (n << 8) | b;
  const std::string nonce = std::to_string(n);
  // 7 and 15 are the lengths of "@NONCE@" and "'unsafe-inline'", the texts being replaced.
  body.replace(body.find("@NONCE@"), 7, nonce);
  std::string policy(kPolicy);
  policy.replace(policy.find("'unsafe-inline'"), 15, "'unsafe-inline' 'nonce-" + nonce + "'");
  r.headers.emplace_back("Content-Type", "text/html");
  r.headers.emplace_back("Content-Security-Policy", policy);
  r.body = body;
  return r;
}

bool judge(const Caller& c, std::string_view key) {
  // A caller that is not local is refused every key; unknown keys fall through to false.
  if (!c.local) return false;
  const bool main = c.window == "main", watch = c.window == "watch";
  if (key == "plugin:event|listen" || key == "plugin:event|unlisten") return main || watch;
  if (key == "plugin:dialog|open") return main;
  if (key == "watch_only") return watch;
  if (key == "echo" || key == "fail" || key == "slow" || key == "boom" || key == "quit" || key == "emit" ||
      key == "repeat" || key == "ill_formed")
    return main || watch;
  return false;
}

// Returning false tells the caller the command was not one of these.
bool handle(App& app, Request req) {
  const json& a = req.args;
  if (req.command == "echo") {
    req.reply.ok(a);
  } else if (req.command == "fail") {
    req.reply.reject(a.value("message", std::string("failed")));
  } else if (req.command == "slow") {
    const int ms = a.value("ms", 10);
    // The task and its completion are separate lambdas; the reply is copied into the completion
    // because req goes out of scope first.
    app.spawn_blocking(
        [ms]() -> CommandResult {
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          return ordered_json(ms);
        },
        [reply = req.reply](App&, CommandResult r) { reply(r); });
  } else if (req.command == "boom") {
    app.spawn_blocking([]() -> CommandResult { throw std::runtime_error("kaput"); },
                       [reply = req.reply](App&, CommandResult r) { reply(r); });
  } else if (req.command == "quit") {
    // The answer is sent before exit is asked for, so the page receives it.
    req.reply.ok(nullptr);
    app.exit(a.value("code", 0));
  } else if (req.command == "repeat") {
    const std::string text = a.value("text", std::string());
    std::string out;
    // A missing times defaults to 0, which answers an empty string.
    const auto times = a.value("times", std::size_t{0});
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    req.reply.ok(out);
  } else if (req.command == "ill_formed") {
    // The literal is split so that "b" is not read as more hex digits of the \x80 escape.
    const std::string text = "a\xED\xA0\x80" "b";
    if (a.value("reject", false)) req.reply.reject(text);
    else req.reply.ok(text);
  } else if (req.command == "watch_only") {
    req.reply.ok(true);
  } else if (req.command == "emit") {
    // Emit's error, such as an unknown label, goes back to the page as the rejection.
    auto st = app.emit(a.value("to", std::string()), a.value("event", std::string()), a.value("payload", json()));
    if (st) req.reply.ok(nullptr);
    else req.reply.reject(st.error());
  } else {
    return false;
  }
  return true;
}

Icon icon() {
  Icon i;
  i.width = i.height = 16;
  i.rgba.assign(16 * 16 * 4, 0xff);
  return i;
}

}  // namespace

int main(int argc, char** argv) {
  bool hidden = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--hidden") hidden = true;

  Builder builder;
  builder.dialog()
      .global_shortcut([](App& app, std::uint32_t id, ShortcutState state) {
        // Only presses are forwarded, to watch as probe-key with the shortcut's id.
        if (state == ShortcutState::Pressed) (void)app.emit("watch", "probe-key", id);
      })
      .invoke_handler(handle)
      .setup([hidden](App& app) -> Status {
        TrayDef tray;
        tray.id = "main";
        tray.icon = icon();
        tray.tooltip = "probe";
        tray.menu = {{"open", "열기"}, {"quit", "끝내기"}};
        tray.on_menu = [](App& a, std::string_view id) {
          if (id == "open") {
            (void)a.show("main");
            (void)a.focus("main");
          } else if (id == "quit") {
            a.exit(0);
          }
        };
        tray.on_event = [](App& a, const TrayEvent& ev) {
          if (ev.kind == TrayEventKind::DoubleClick && ev.button == MouseButton::Left) {
            (void)a.show("main");
            (void)a.focus("main");
          }
        };
        // If the tray cannot be added, setup fails with that status.
        if (auto st = app.add_tray(std::move(tray)); !st) return st;
        // With --hidden, main stays hidden, since its definition has visible = false.
        if (!hidden) (void)app.show("main");
        return {};
      })
      .on_window_event([](App& app, std::string_view label, WindowEvent& ev) {
        if (label == "main" && ev.kind == WindowEventKind::CloseRequested) {
          ev.prevent_close = true;
          (void)app.hide("main");
        }
        if (label == "watch" && ev.kind == WindowEventKind::Destroyed) (void)app.unregister_all_shortcuts();
      });

  Config config;
  config.name = "probe";
  config.version = "1.0.0";
  config.identifier = "test.shell.probe";
  config.windows.push_back(WindowDef{.label = "main", .page = "index.html", .title = "probe", .width = 400,
                                     .height = 300, .min_width = 200, .min_height = 150, .visible = false});
  config.icon = icon();
  config.assets = resolve;
  config.judge = judge;
  auto result = builder.run(std::move(config));
  if (!result) {
    std::fprintf(stderr, "probe failed: %s\n", result.error().c_str());
    // 101 tells a failed run() apart from the codes a quit command asks for.
    return 101;
  }
  return *result;
}
