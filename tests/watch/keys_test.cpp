// The watch window's global shortcuts.
#include <gtest/gtest.h>

#include <set>

#include "fake_app.h"
#include "watch/watch.h"

namespace qel::watch {
namespace {

using test::FakeApp;

// Dereferences without a check, so it is only for accelerators that are known to parse.
std::uint32_t id_of(const FakeApp& app, std::string_view accelerator) { return *app.parse_shortcut(accelerator); }

TEST(WatchKeys, TenDistinctShortcutsAllHoldingCtrlAndAlt) {
  FakeApp app;
  std::set<std::uint32_t> ids;
  for (const auto& k : WATCH_KEYS) {
    auto id = app.parse_shortcut(k.accelerator);
    ASSERT_TRUE(id) << k.accelerator;
    ids.insert(*id);
    EXPECT_TRUE(k.label.starts_with("Ctrl+Alt+")) << k.label;
  }
  // Ten distinct ids means no two rows of WATCH_KEYS share a key.
  EXPECT_EQ(ids.size(), 10u);
}

TEST(WatchKeys, OnRegistersInOrderAndReportsHeldKeys) {
  FakeApp app;
  app.held = {"ctrl+alt+KeyP"};
  // A held key is reported by its label, "Ctrl+Alt+P", not by its accelerator, and the other keys
  // are still registered.
  EXPECT_EQ(watch_keys(app, true)->dump(), R"({"on":true,"failed":["Ctrl+Alt+P"]})");
  EXPECT_EQ(app.registered.size(), 9u);
  // Registration follows WATCH_KEYS order, which starts with Comma.
  EXPECT_EQ(app.registered.front(), "ctrl+alt+Comma");

  app.held.clear();
  EXPECT_EQ(watch_keys(app, true)->dump(), R"({"on":true,"failed":[]})");
  EXPECT_EQ(watch_keys(app, true)->dump(), R"({"on":true,"failed":[]})");
  EXPECT_EQ(app.registered.size(), 10u);  // each call first clears the last one's shortcuts

  EXPECT_EQ(watch_keys(app, false)->dump(), R"({"on":false,"failed":[]})");
  EXPECT_TRUE(app.registered.empty());
  // Four calls to watch_keys, three on and one off, each cleared all shortcuts once.
  EXPECT_EQ(app.unregistered, 4);
}

TEST(SendWatchKey, PressesSendTheirRowsActionReleasesNothing) {
  FakeApp app;
  app.window = true;
  // With shift, Period sends fwd5; plain Period sends fwd. The release of G and the unlisted X
  // send nothing.
  on_global_shortcut(app, id_of(app, "ctrl+alt+shift+Period"), true);
  on_global_shortcut(app, id_of(app, "ctrl+alt+Period"), true);
  on_global_shortcut(app, id_of(app, "ctrl+alt+KeyG"), false);
  on_global_shortcut(app, id_of(app, "ctrl+alt+KeyX"), true);  // no row
  ASSERT_EQ(app.events.size(), 2u);
  EXPECT_EQ(app.events[0].first, "watch-key");
  EXPECT_EQ(app.events[0].second, "fwd5");
  EXPECT_EQ(app.events[1].second, "fwd");

  FakeApp closed;  // no watch window: the press has no effect and no failure
  send_watch_key(closed, id_of(closed, "ctrl+alt+KeyP"));
  EXPECT_TRUE(closed.events.empty());
}

}  // namespace
}  // namespace qel::watch
