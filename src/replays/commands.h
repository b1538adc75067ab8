// The replay library's commands, as the dispatcher calls them once it has decoded their
// arguments. Each answers the command's JSON value (records in their declared key order) or
// the one error sentence the page shows.
//
//   info()                      AppInfo of the replay folder (never an error)
//   set_replay_dir(dir)         stores (string) or forgets (nullopt) the picked folder; AppInfo
//   list_names()                [ReplayEntry] of the replay folder, in listing order
//   read_heads(names)           [Base64 of the first 64 KiB of each named file]
//   rename_batch(pairs)         BatchResult; remembers the renames for undo_last
//   undo_last()                 BatchResult of reversing the last recorded batch
//   link_batch(pairs)           LinkResult; Korean names in the nickname folder
//   nick_list()                 [names of the .rep files in the nickname folder]
//   open_nick_dir()             null; shows the nickname folder in the file manager
//   grant_access()              AppInfo after the elevated --grant run
//   import_zip(path)            ImportResult of storing an archive's replays
//   find_zips()                 [FoundZip] from the user's download folders, newest first
//
// `version` is the application's version as its manifest declares it.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/command.h"

namespace qel::replays {

using NamePair = std::pair<std::string, std::string>;

CommandResult info(std::string_view version);
CommandResult set_replay_dir(std::string_view version, const std::optional<std::string>& dir);
CommandResult list_names();
CommandResult read_heads(const std::vector<std::string>& names);
CommandResult rename_batch(const std::vector<NamePair>& pairs);
CommandResult undo_last();
CommandResult link_batch(const std::vector<NamePair>& pairs);
CommandResult nick_list();
CommandResult open_nick_dir();
CommandResult grant_access(std::string_view version);
CommandResult import_zip(const std::string& path);
CommandResult find_zips();

}  // namespace qel::replays
