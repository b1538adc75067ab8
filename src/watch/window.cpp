// Opening the watch window and keeping it on top.
#include "watch/watch.h"

namespace qel::watch {
namespace {

constexpr std::string_view kLabel = "watch";

// Fixed label, page and sizes. kLabel is what has_window, emit and watch_pin use to find this
// window again.
WindowSpec watch_window() {
  WindowSpec window;
  window.label = std::string(kLabel);
  window.page = "watch.html";
  window.title = "QEL 같이 보기";
  window.width = 460;
  window.height = 820;
  window.min_width = 340;
  window.min_height = 420;
  return window;
}

}  // namespace

CommandResult watch_open(const WatchSrc& src) {
  auto replay = fetch_watch_replay(src);
  if (!replay) return std::unexpected(replay.error());
  // The name is copied before the replay is moved into the slot, since the move empties it.
  ordered_json answer;
  answer["name"] = replay->name;
  // If storing fails, the caller gets the slot's error and no name, even though the fetch
  // succeeded.
  if (auto stored = store_watch_replay(std::move(*replay)); !stored) return std::unexpected(stored.error());
  return answer;
}

CommandResult show_watch_window(AppContext& app, ordered_json answer) {
  if (app.has_window(kLabel)) {
    // Bringing the window forward is best effort; the page must hear of the new replay.
    (void)app.unminimize(kLabel);
    (void)app.show(kLabel);
    (void)app.focus(kLabel);
    if (auto sent = app.emit(kLabel, "watch-new", nullptr); !sent) return std::unexpected(sent.error());
  } else if (auto made = app.create_window(watch_window()); !made) {
    return std::unexpected(std::string(kOpenFailed) + made.error());
  }
  // The answer passes through unchanged.
  return answer;
}

CommandResult watch_pin(AppContext& app, bool on) {
  // Without a window the call fails with kNoWindow and set_always_on_top is never called.
  if (!app.has_window(kLabel)) return std::unexpected(std::string(kNoWindow));
  if (auto set = app.set_always_on_top(kLabel, on); !set) return std::unexpected(set.error());
  return nullptr;
}

}  // namespace qel::watch
