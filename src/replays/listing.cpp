// The folder commands: state, picking, listing and reading heads.
#include "common/base64.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/regular_files.h"
#include "replays/app_info.h"
#include "replays/commands.h"
#include "replays/entries.h"
#include "replays/game_folders.h"
#include "replays/names.h"
#include "replays/text.h"

namespace qel::replays {

CommandResult info(std::string_view version) { return app_info_json(read_app_info(version)); }

// The setting is written first and the info read after it, so the answer already shows the new
// folder.
CommandResult set_replay_dir(std::string_view version, const std::optional<std::string>& dir) {
  if (auto stored = store_replay_dir(dir); !stored) return std::unexpected(stored.error());
  return app_info_json(read_app_info(version));
}

CommandResult list_names() {
  auto dir = require_replay_dir();
  if (!dir) return std::unexpected(dir.error());
  auto entries = platform::list_dir(*dir);
  if (!entries) return std::unexpected(entries.error().sentence);
  ordered_json out = ordered_json::array();
  for (const auto& e : *entries) {
    // Folders, links and entries that could not be read are dropped; only regular files ending in
    // .rep in any letter case are listed.
    if (!e.ok || e.info.kind != platform::FileKind::File) continue;
    std::string name = utf8_lossy(e.name);
    if (!has_rep_extension(name)) continue;
    out.push_back(replay_entry_json({name, e.info.size, e.info.mtime_ms}));
  }
  return out;
}

CommandResult read_heads(const std::vector<std::string>& names) {
  auto dir = require_replay_dir();
  if (!dir) return std::unexpected(dir.error());
  // Every name is checked before any file is read, so one bad name fails the whole call with
  // nothing read.
  for (const auto& name : names)
    if (auto ok = check_replay_name(name); !ok) return std::unexpected(ok.error());
  ordered_json out = ordered_json::array();
  // One buffer is reused for every file; *got is the count read, so a file shorter than HEAD_BYTES
  // gives only its own bytes.
  std::vector<std::uint8_t> buffer(HEAD_BYTES);
  for (const auto& name : names) {
    // Regular files only, one read request: a pipe or a device of that name gives "".
    auto got = platform::read_regular_head(*dir / platform::path_from_utf8(name), buffer);
    // A failed read leaves "" in its place, so the answers stay in the same order as the names.
    out.push_back(got ? base64_encode(std::span(buffer).first(*got)) : std::string());
  }
  return out;
}

}  // namespace qel::replays
