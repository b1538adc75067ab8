// The browser process ending while the program runs, through the real App and the stand-in loader:
// every window gets a new web view from a new environment once; when that cannot be done, or the
// browser ends a second time, the run ends with the reason (the program's exit code 101).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/paths.h"
#include "shell/shell.h"
#include "standin/standin.h"
#include "support/test_support.h"
#include "webview_support.h"

namespace {

using namespace qel::shell;

// The test's steps, run on the loop's thread by a timer (the stand-in raises events on the
// calling thread, as the browser raises them on the loop's).
std::function<void()> g_tick;
void CALLBACK on_tick(HWND, UINT, UINT_PTR, DWORD) {
  if (g_tick) g_tick();
}

int environments(const std::vector<qel::standin::Call>& calls) {
  return static_cast<int>(std::ranges::count_if(
      calls, [](const auto& c) { return c.what == "CreateCoreWebView2EnvironmentWithOptions"; }));
}

TEST(BrowserRestart, WindowsGetNewWebViewsOnceThenTheRunEnds) {
  struct Case {
    bool restart_fails;
    std::string error;
  };
  const Case cases[] = {
      {false, "the browser process ended again after it was restarted"},
      {true, "the browser could not be started again: "},
  };
  qel::standin::Control& standin = qel::standin::control();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    qel::test::TempDir dir;
    qel::test::EnvGuard data("LOCALAPPDATA", qel::platform::path_to_utf8(dir / "local"));
    const std::size_t first_call = standin.calls().size();
    const int first_view = standin.views() + 1;
    int step = 0, ticks = 0, recreated_views = 0;
    bool first_views_released = false;

    Builder builder;
    builder.setup([&](App& app) -> qel::Status {
      g_tick = [&] {
        if (++ticks > 1000) return app.exit(0);  // ten seconds: the test fails below
        if (step == 0 && standin.views() == first_view + 1) {  // both windows have their pages
          if (c.restart_fails) standin.fail_environment(E_FAIL, false);
          standin.browser_exited();
          step = 1;
        } else if (step == 1 && standin.views() == first_view + 3) {
          recreated_views = 2;
          first_views_released = standin.handlers(first_view) == 0 && standin.handlers(first_view + 1) == 0;
          standin.browser_exited();
          step = 2;
        }
      };
      ::SetTimer(nullptr, 0, 10, on_tick);
      return {};
    });
    Config config;
    config.name = "test";
    config.identifier = "test.shell.restart";
    config.windows = {
        WindowDef{.label = "main", .page = "index.html", .title = "main", .width = 400, .height = 300, .visible = false},
        WindowDef{.label = "watch", .page = "watch.html", .title = "watch", .width = 300, .height = 400},
    };
    config.assets = qel::test::real_assets();
    config.judge = [](const Caller&, std::string_view) { return true; };
    auto result = builder.run(std::move(config));
    g_tick = nullptr;

    ASSERT_FALSE(result) << "the run ended with " << *result << " at step " << step;
    EXPECT_EQ(result.error().substr(0, c.error.size()), c.error);
    auto calls = standin.calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(first_call));
    EXPECT_EQ(environments(calls), 2);  // the first, and one more after the browser ended
    if (c.restart_fails) {
      EXPECT_EQ(step, 1);
      EXPECT_EQ(standin.views(), first_view + 1);
    } else {
      EXPECT_EQ(recreated_views, 2);
      EXPECT_TRUE(first_views_released);
    }
  }
}

}  // namespace
