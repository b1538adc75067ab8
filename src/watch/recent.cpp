// The newest replays of the replay folder, for the watch tab's list.
#include "platform/files.h"
#include "platform/paths.h"
#include "replays/entries.h"
#include "replays/game_folders.h"
#include "replays/names.h"
#include "replays/text.h"
#include "watch/watch.h"

namespace qel::watch {

CommandResult watch_recent() {
  auto dir = replays::require_replay_dir();
  if (!dir) return std::unexpected(dir.error());
  std::vector<replays::ReplayEntry> found;
  if (auto entries = platform::list_dir(*dir)) {
    for (const auto& e : *entries) {
      // Names that are not valid text or not replay names are left out silently.
      if (!e.ok) continue;
      if (replays::utf8_lossy(e.name) != e.name || !replays::is_rep_file_name(e.name)) continue;
      // A link counts as what it points to: a link to a replay file is listed with its target's
      // size and time; a dangling link or a link to a folder is left out.
      platform::FileInfo info = e.info;
      if (info.kind == platform::FileKind::Symlink) {
        auto target = platform::file_info(*dir / platform::path_from_utf8(e.name), true);
        if (!target) continue;
        info = *target;
      }
      if (info.kind != platform::FileKind::File) continue;
      found.push_back({e.name, info.size, info.mtime_ms});
    }
  }
  replays::replay_newest_first(found);
  if (found.size() > kRecentMax) found.resize(kRecentMax);
  ordered_json out = ordered_json::array();
  for (const auto& e : found) out.push_back(replays::replay_entry_json(e));
  return out;
}

}  // namespace qel::watch
