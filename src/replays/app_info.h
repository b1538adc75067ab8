// The replay folder's state as the folder card shows it.
//
// read_app_info(version): finds the folders, counts the ".rep" entries of the replay folder
//     (folders and links included), probes writing with ".qel-helper-probe" (written, then
//     removed within the call whatever happened; a probe created but refused its byte for lack
//     of space counts as writable), tests game.cfg for appending, asks whether the game runs and whether the
//     program starts with the system. Never fails: what cannot be told is null, false or 0.
// app_info_json(info): the record with its keys in the declared order, absent paths as null.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/command.h"

namespace qel::replays {

struct AppInfo {
  std::string version;
  std::optional<std::string> replay_dir;
  std::optional<std::string> game_root;
  std::optional<std::string> cfg_path;
  bool picked = false;
  bool writable = false;
  bool cfg_writable = false;
  bool game_running = false;
  bool autostart = false;
  std::uint64_t rep_count = 0;
};

AppInfo read_app_info(std::string_view version);
ordered_json app_info_json(const AppInfo& info);

}  // namespace qel::replays
