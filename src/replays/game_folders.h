// Where the game and its replay folder are: searched anew on every call, never cached.
//
// find_game_folders(): the folder stored in config.json when it exists (picked), else the
//     first game folder named by the game's uninstall entries (HKLM, HKLM WOW6432Node, HKCU),
//     else the first of the twelve usual install folders (drives C to F); the replay folder is
//     the game folder's "replay" subfolder when that exists. Never fails.
// require_replay_dir(): the replay folder, or the sentence that asks the user to pick one.
// store_replay_dir(dir): config.json with `replay_dir` set to dir (which must be an existing
//     folder) or removed (nullopt), the other keys kept; nothing or the error sentence.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command.h"

namespace qel::replays {

inline constexpr const char* GAME_EXE = "FreeStyleReboot.exe";

struct GameFolders {
  std::optional<std::filesystem::path> replay_dir;
  std::optional<std::filesystem::path> game_root;
  bool picked = false;
};

GameFolders find_game_folders();
std::expected<std::filesystem::path, std::string> require_replay_dir();
Status store_replay_dir(const std::optional<std::string>& dir);

// The twelve usual install folders in search order: for each of the drives C to F,
// "<drive>\Program Files\JOYCITY\FreeStyleReboot",
// "<drive>\Program Files (x86)\JOYCITY\FreeStyleReboot" and "<drive>\JOYCITY\FreeStyleReboot",
// with the system's separator only.
std::vector<std::filesystem::path> default_game_folders();

// The path names a folder (links followed).
bool names_folder(const std::filesystem::path& p);

// The folder holds FreeStyleReboot.exe as a regular file (links followed); false for an
// empty path.
bool has_game_exe(const std::filesystem::path& folder);

// An uninstall entry's location value made into a path: trimmed; then the part in double
// quotes when the value begins with one that is closed (what follows the path is the command's
// switches or an icon index); otherwise stripped of double quotes, cut before the first comma,
// stripped of double quotes again.
std::string clean_location(std::string_view value);

}  // namespace qel::replays
