// The ten global shortcuts of the watch window.
#include "watch/watch.h"

namespace qel::watch {

CommandResult watch_keys(AppContext& app, bool on) {
  // Only these ten are ever registered, so clearing everything clears exactly them.
  (void)app.unregister_all_shortcuts();
  ordered_json failed = ordered_json::array();
  if (on) {
    for (const auto& key : WATCH_KEYS) {
      if (!app.parse_shortcut(key.accelerator) || !app.register_shortcut(key.accelerator))
        failed.push_back(key.label);
    }
  }
  ordered_json out;
  out["on"] = on;
  out["failed"] = std::move(failed);
  return out;
}

void send_watch_key(AppContext& app, std::uint32_t id) {
  for (const auto& key : WATCH_KEYS) {
    auto parsed = app.parse_shortcut(key.accelerator);
    if (!parsed || *parsed != id) continue;
    // With no watch window the press simply has no effect.
    (void)app.emit("watch", "watch-key", std::string(key.action));
    return;
  }
}

void on_global_shortcut(AppContext& app, std::uint32_t id, bool pressed) {
  if (pressed) send_watch_key(app, id);
}

}  // namespace qel::watch
