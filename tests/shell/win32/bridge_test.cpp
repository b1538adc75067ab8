// The Win32 shell's page bridge through its web views, against the stand-in loader: what pages
// send is judged by the window it comes from, and what they get back arrives as posted strings.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "main/start.h"
#include "manifest/assets.h"
#include "manifest/manifest.h"
#include "platform/paths.h"
#include "platform/win32/text.h"
#include "shell/envelope.h"
#include "shell/shell.h"
#include "standin/standin.h"
#include "support/test_support.h"
#include "webview_support.h"

namespace {

using qel::platform::win32::narrow;
using qel::platform::win32::widen;

using qel::standin::control;

std::string request(std::string_view key, int id, std::string_view cmd, std::string_view args = "{}") {
  return R"({"key":")" + std::string(key) + R"(","id":)" + std::to_string(id) + R"(,"cmd":")" + std::string(cmd) +
         R"(","args":)" + std::string(args) + "}";
}

// Whether the stand-in's web view `view` was sent to its first page.
int navigated(int view) {
  for (const auto& c : control().calls())
    if (c.view == view && c.what == "Navigate") return 1;
  return 0;
}

struct Sent {
  int view;
  const wchar_t* source;
  std::string text;
};

// Runs the program's shell with `main` and `watch`, the real manifest's access list and pages,
// a command handler that answers every command it is given, and, once both pages have loaded,
// `drive` in the loop. Answers what each window's page was posted, by window.
struct ShellRun {
  std::vector<std::string> dispatched;  // "<window> <command>"
  std::vector<std::string> main_posted, watch_posted;
  std::vector<qel::standin::Call> calls;  // the stand-in's calls during the run
};

ShellRun run_shell(const std::function<std::vector<Sent>(const std::string& key, int main, int watch)>& messages) {
  ShellRun out;
  qel::test::TempDir dir;
  static const qel::AppManifest manifest = qel::build_app_manifest(qel::embedded_assets());
  qel::shell::Config config = qel::shell_config(manifest, [] { return std::uint64_t{7}; });
  config.webview_data_dir = qel::platform::path_to_utf8(dir.path() / "webview");
  for (auto& w : config.windows) w.visible = false;

  qel::shell::Builder builder;
  const std::string key = builder.invoke_key();
  const int before = control().views();
  const auto first_call = control().calls().size();
  builder.invoke_handler([&](qel::shell::App&, qel::shell::Request r) {
    out.dispatched.push_back(r.window + " " + r.command);
    r.reply.ok(qel::ordered_json{{"answer", "리플레이 \u2028\u2029 </script> \"'"}});
    return true;
  });
  builder.setup([&](qel::shell::App& app) -> qel::Status {
    qel::shell::WindowDef watch{.label = "watch", .page = "watch.html", .title = "watch", .visible = false};
    if (auto st = app.create_window(watch); !st) return st;
    // Waits in the loop for both web views, then plays the pages' messages and, once their
    // answers have been posted, collects them and ends.
    auto step = std::make_shared<std::function<void(qel::shell::App&, int)>>();
    *step = [&, step, before](qel::shell::App& a, int round) {
      if (round > 2000) return a.exit(1);
      const int main = before + 1, watch_view = before + 2;
      if (navigated(main) + navigated(watch_view) < 2 || (round >= 0 && round < 10))
        return a.post([step, round](qel::shell::App& b) { (*step)(b, round < 0 ? round : round + 1); });
      if (round >= 0) {
        for (const Sent& m : messages(key, main, watch_view)) control().page_message(m.view, m.source, widen(m.text), true);
        return a.post([step](qel::shell::App& b) { (*step)(b, -200); });
      }
      if (round < -1) return a.post([step, round](qel::shell::App& b) { (*step)(b, round + 1); });
      for (const auto& p : control().posted(main)) out.main_posted.push_back(narrow(p));
      for (const auto& p : control().posted(watch_view)) out.watch_posted.push_back(narrow(p));
      a.exit(0);
    };
    app.post([step](qel::shell::App& a) { (*step)(a, 0); });
    return {};
  });
  auto code = builder.run(std::move(config));
  EXPECT_TRUE(code) << (code ? "" : code.error());
  EXPECT_EQ(code.value_or(-1), 0);
  const auto all = control().calls();
  out.calls.assign(all.begin() + static_cast<std::ptrdiff_t>(first_call), all.end());
  return out;
}

TEST(WebViewBridge, RequestsAreJudgedByTheWindowTheyComeFrom) {
  const wchar_t* index = L"qel://localhost/index.html";
  const wchar_t* watch = L"qel://localhost/watch.html";
  ShellRun r = run_shell([&](const std::string& key, int main, int watch_view) {
    return std::vector<Sent>{
        {main, index, request(key, 1, "info")},                                 // dispatched
        {main, index, request("0123456789abcdefghij", 2, "info")},              // wrong key: dropped
        {watch_view, watch, request(key, 4, "plugin:dialog|open", R"({"options":{}})")},  // watch may not
        {watch_view, watch, request(key, 5, "watch_take")},                    // watch's own command
        {main, index, request(key, 6, "watch_take")},                          // not main's
        {main, L"https://example.com/", request(key, 7, "info")},              // a foreign page in main
        {watch_view, watch, request(key, 8, "plugin:global-shortcut|register")},  // no page may
    };
  });
  EXPECT_EQ(r.dispatched, (std::vector<std::string>{"main info", "watch watch_take"}));
  const std::string answer = R"({"answer":"리플레이 )" "\xE2\x80\xA8\xE2\x80\xA9" R"( </script> \"'"})";
  const auto has = [](const std::vector<std::string>& posted, const std::string& m) {
    return std::find(posted.begin(), posted.end(), m) != posted.end();
  };
  EXPECT_TRUE(has(r.main_posted, qel::shell::answer_envelope(1, true, answer)));
  EXPECT_TRUE(has(r.watch_posted, qel::shell::answer_envelope(4, false, R"("Command plugin:dialog|open not allowed by ACL")")));
  EXPECT_TRUE(has(r.watch_posted, qel::shell::answer_envelope(5, true, answer)));
  EXPECT_TRUE(has(r.main_posted, qel::shell::answer_envelope(6, false, R"("Command watch_take not allowed by ACL")")));
  EXPECT_TRUE(has(r.main_posted, qel::shell::answer_envelope(7, false, R"("Command info not allowed by ACL")")));
  EXPECT_TRUE(has(r.watch_posted,
                  qel::shell::answer_envelope(8, false, R"("Command plugin:global-shortcut|register not allowed by ACL")")));
  // One environment for both windows, and nothing sent to a page as script.
  int environments = 0;
  for (const auto& c : r.calls) {
    environments += c.what == "CreateCoreWebView2EnvironmentWithOptions";
    EXPECT_NE(c.what, "ExecuteScript");
    EXPECT_NE(c.what, "PostWebMessageAsJson");
  }
  EXPECT_EQ(environments, 1);
  for (const auto* posted : {&r.main_posted, &r.watch_posted})
    for (const auto& m : *posted) EXPECT_FALSE(m.starts_with("a2:")) << "the wrong key was answered";
}

}  // namespace
