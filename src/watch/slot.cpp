// The WatchSlot: one lock around the replay last opened for the watch window. Written only by
// watch_open, read (copied, never emptied) by watch_take. A failure while the lock is held
// marks the slot broken for the rest of the process, and both sides then answer kSlotBroken.
#include <mutex>
#include <optional>

#include "common/base64.h"
#include "watch/watch.h"

namespace qel::watch {
namespace {

struct WatchSlot {
  std::mutex lock;
  bool broken = false;
  std::optional<WatchReplay> replay;
};

WatchSlot& slot() {
  static WatchSlot s;
  return s;
}

}  // namespace

Status store_watch_replay(WatchReplay replay) {
  auto& s = slot();
  std::lock_guard hold(s.lock);
  if (s.broken) return std::unexpected(std::string(kSlotBroken));
  try {
    s.replay = std::move(replay);
  } catch (...) {
    s.broken = true;
    return std::unexpected(std::string(kSlotBroken));
  }
  return {};
}

CommandResult watch_take() {
  auto& s = slot();
  std::lock_guard hold(s.lock);
  if (s.broken) return std::unexpected(std::string(kSlotBroken));
  if (!s.replay) return std::unexpected(std::string(kSlotEmpty));
  try {
    ordered_json out;
    out["name"] = s.replay->name;
    out["b64"] = base64_encode(s.replay->bytes);
    return out;
  } catch (...) {
    s.broken = true;
    return std::unexpected(std::string(kSlotBroken));
  }
}

}  // namespace qel::watch
