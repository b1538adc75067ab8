// The nickname folder: Korean names as second names (hard links, or copies) of the replays.
//
// link_batch counts a pair whose name is present as skipped (and done) only when that entry is
// the replay itself or a copy of it; a name held by anything else (another match of the same
// teams and minute) counts as failed and is left untouched, so that the page plans that
// replay again under the next free name.
#include "common/data_folder.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/regular_files.h"
#include "platform/shell_open.h"
#include "replays/commands.h"
#include "replays/game_folders.h"
#include "replays/names.h"
#include "replays/text.h"
#include "platform/whole_files.h"
#include "replays/whole_files.h"

namespace qel::replays {
namespace {

namespace fs = std::filesystem;

bool usable_name(const std::string& name) {
  return check_replay_name(name).has_value() && name.find('\0') == std::string::npos;
}

// A name the nickname folder may get: also not one that Windows keeps for a device.
bool usable_link_name(const std::string& name) { return usable_name(name) && !is_reserved_device_name(name); }

bool names_regular_file(const fs::path& p) {
  auto info = platform::file_info(p, true);
  return info && info->kind == platform::FileKind::File;
}

// Whether the nickname folder's entry already holds this replay: a second name of the very
// file, or a copy of it (where no hard link could be made) with the same bytes.
bool holds_same_replay(const fs::path& source, const fs::path& target) {
  if (auto same = platform::same_file(source, target); same && *same) return true;
  auto a = platform::file_info(source, true), b = platform::file_info(target, true);
  if (!a || !b || b->kind != platform::FileKind::File || a->size != b->size || a->size > MAX_REPLAY_BYTES) return false;
  auto x = platform::read_regular_file(source, MAX_REPLAY_BYTES, false);
  auto y = platform::read_regular_file(target, MAX_REPLAY_BYTES, false);
  return x && y && *x == *y;
}

}  // namespace

CommandResult link_batch(const std::vector<NamePair>& pairs) {
  auto replay_dir = require_replay_dir();
  if (!replay_dir) return std::unexpected(replay_dir.error());
  const fs::path nick = nick_dir();
  if (auto made = platform::create_dirs(nick); !made) return std::unexpected(made.error().sentence);

  std::uint64_t linked = 0, copied = 0, skipped = 0, failed = 0;
  ordered_json names = ordered_json::array();
  bool swept = false;
  for (const auto& [name, link_name] : pairs) {
    if (!usable_name(name) || !usable_link_name(link_name)) {
      ++failed;
      continue;
    }
    const fs::path source = *replay_dir / platform::path_from_utf8(name), target = nick / platform::path_from_utf8(link_name);
    if (!names_regular_file(source)) {
      ++failed;
      continue;
    }
    if (platform::file_info(target, false)) {
      // Already there; or the name holds another match, which is not this pair's place.
      if (holds_same_replay(source, target)) {
        ++skipped;
        names.push_back(name);
      } else {
        ++failed;
      }
      continue;
    }
    if (platform::hard_link(source, target)) {
      ++linked;
      names.push_back(name);
      continue;
    }
    if (!swept) {  // copies of a killed run, once per call and only when copying at all
      if (auto entries = platform::list_dir(nick)) platform::remove_stale_temporaries(nick, *entries);
      swept = true;
    }
    if (copy_new_file(source, nick, link_name)) {
      ++copied;
      names.push_back(name);
    } else {
      ++failed;
    }
  }
  ordered_json j;
  j["linked"] = linked;
  j["copied"] = copied;
  j["skipped"] = skipped;
  j["failed"] = failed;
  j["dir"] = path_text(nick);
  j["names"] = std::move(names);
  return j;
}

CommandResult nick_list() {
  const fs::path nick = nick_dir();
  ordered_json out = ordered_json::array();
  auto entries = platform::list_dir(nick);
  if (!entries) return out;
  for (const auto& e : *entries) {
    if (!e.ok) continue;
    std::string text = utf8_lossy(e.name);
    if (!has_rep_extension(text)) continue;
    bool file = e.info.kind == platform::FileKind::File ||
                (e.info.kind == platform::FileKind::Symlink && names_regular_file(nick / platform::path_from_utf8(e.name)));
    if (file) out.push_back(text);
  }
  return out;
}

CommandResult open_nick_dir() {
  const fs::path nick = nick_dir();
  if (auto made = platform::create_dirs(nick); !made) return std::unexpected(made.error().sentence);
  if (auto started = platform::open_folder(nick); !started) return std::unexpected(started.error().sentence);
  return ordered_json();
}

}  // namespace qel::replays
