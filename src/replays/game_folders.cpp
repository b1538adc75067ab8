/*
 * Finds the game's install folder and its replay folder, and stores the user's own choice of
 * replay folder in config.json. find_game_folders tries three sources in order: the stored choice,
 * the Windows uninstall entries in the registry, then the fixed default folders. A game root found
 * by either of the last two goes through from_game_root, which adds the "replay" subfolder only
 * when it exists. clean_location turns a registry value (a bare path, a quoted command line or an
 * icon reference) into a path that the uninstall search then tests for the executable.
 */
#include "replays/game_folders.h"

#include <array>

#include "common/data_folder.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "replays/text.h"

namespace qel::replays {
namespace {

namespace fs = std::filesystem;

// The six ASCII blanks that std::isspace knows in the C locale, tested directly so neither the
// locale nor the sign of char matters.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Removes every leading and every trailing double quote, however many there are; quotes inside
// stay, so "a"b" becomes a"b.
std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// A registry value read as text: the string kinds only, environment references left as they are.
std::optional<std::string> reg_text(platform::RegRoot root, const std::string& key, std::string_view name) {
  auto v = platform::reg_read(root, key, name);
  if (!v) return std::nullopt;
  // A multi-string value is joined with newlines so that a search of DisplayName sees all its
  // strings; numeric and binary kinds give nullopt, as if the value were absent.
  switch (v->type) {
    case platform::RegType::Sz:
    case platform::RegType::ExpandSz:
      return v->text;
    case platform::RegType::MultiSz: {
      std::string joined;
      for (std::size_t i = 0; i < v->strings.size(); ++i) {
        if (i) joined += '\n';
        joined += v->strings[i];
      }
      return joined;
    }
    default:
      return std::nullopt;
  }
}

// The game root is kept even without a replay subfolder; replay_dir then stays empty, and
// require_replay_dir reports the folder as not found.
GameFolders from_game_root(const fs::path& root) {
  GameFolders g;
  g.game_root = root;
  if (fs::path replay = root / "replay"; names_folder(replay)) g.replay_dir = replay;
  return g;
}

// Only entries whose lower-cased DisplayName contains the game's name, Latin or Korean, are read
// further; their three location values are then tried in the listed order, and the first candidate
// holding the executable wins.
std::optional<fs::path> game_root_from_uninstall_entries() {
  struct Root {
    platform::RegRoot root;
    const char* key;
  };
  // The 64-bit machine view, the WOW6432Node view where 32-bit installers write, then the per-user
  // entries; the first match in this order wins.
  static constexpr std::array<Root, 3> kRoots{{
      {platform::RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
      {platform::RegRoot::LocalMachine, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
      {platform::RegRoot::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
  }};
  for (const auto& r : kRoots) {
    auto subkeys = platform::reg_subkeys(r.root, r.key);
    if (!subkeys) continue;
    for (const auto& sub : *subkeys) {
      const std::string key = std::string(r.key) + "\\" + sub;
      // A subkey that cannot be opened, for instance one removed since the listing, is passed
      // over.
      if (!platform::reg_open_key(r.root, key)) continue;
      std::string display = unicode_lower(reg_text(r.root, key, "DisplayName").value_or(""));
      if (display.find("freestyle") == std::string::npos && display.find("프리스타일") == std::string::npos)
        continue;
      for (const char* name : {"InstallLocation", "DisplayIcon", "UninstallString"}) {
        auto value = reg_text(r.root, key, name);
        if (!value) continue;
        std::string cleaned = clean_location(*value);
        if (cleaned.empty()) continue;
        fs::path p = platform::native_path(cleaned);
        // A value naming a file gives its folder: "C:\G\x.exe,0" is cleaned to C:\G\x.exe, which
        // is no folder, so C:\G and then its game subfolder are tested.
        fs::path folder = names_folder(p) ? p : p.parent_path();
        // A value without a folder part names no folder; it is not looked up in the working folder.
        if (folder.empty()) continue;
        for (const fs::path& candidate : {folder, folder / "FreeStyleReboot"})
          if (has_game_exe(candidate)) return candidate;
      }
    }
  }
  return std::nullopt;
}

// Reached only when no uninstall entry led to the executable; the order is that of
// default_game_folders.
std::optional<fs::path> game_root_from_default_folders() {
  for (const fs::path& candidate : default_game_folders())
    if (has_game_exe(candidate)) return candidate;
  return std::nullopt;
}

}  // namespace

std::vector<fs::path> default_game_folders() {
  std::vector<fs::path> folders;
  // A drive for which drive_root gives nothing adds no folders, so the list holds three per drive
  // it gives, at most twelve.
  for (char letter : {'C', 'D', 'E', 'F'}) {
    auto drive = platform::drive_root(letter);
    if (!drive) continue;
    // Joined name by name, so every separator is the system's own: the text is shown to the
    // player and names the game's GPU preference, which Windows looks up by its exact path.
    folders.push_back(*drive / "Program Files" / "JOYCITY" / "FreeStyleReboot");
    folders.push_back(*drive / "Program Files (x86)" / "JOYCITY" / "FreeStyleReboot");
    folders.push_back(*drive / "JOYCITY" / "FreeStyleReboot");
  }
  return folders;
}

bool has_game_exe(const fs::path& folder) {
  // Without this, folder / GAME_EXE would be the bare file name, looked up in the working folder.
  if (folder.empty()) return false;
  auto info = platform::file_info(folder / GAME_EXE, true);
  return info && info->kind == platform::FileKind::File;
}

std::string clean_location(std::string_view value) {
  while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
  if (value.starts_with('"')) {
    // A quoted path may be followed by switches ("C:\x\unins000.exe" /S): the quoted part is the path.
    std::string_view rest = strip_quotes(value);
    // An opening quote that is never closed falls through to the unquoted handling below.
    if (auto close = rest.find('"'); close != std::string_view::npos) return std::string(rest.substr(0, close));
  }
  value = strip_quotes(value);
  // Cuts an icon index such as ",0"; with no comma, find gives npos and substr keeps the whole
  // value.
  value = value.substr(0, value.find(','));
  return std::string(strip_quotes(value));
}

// A stored folder wins only while it still exists; a stale or non-string entry is ignored and the
// search goes on. For a stored folder, game_root is set only when its parent holds the executable.
GameFolders find_game_folders() {
  json settings = read_json_file("config.json");
  if (settings.is_object()) {
    auto it = settings.find("replay_dir");
    if (it != settings.end() && it->is_string()) {
      fs::path picked = platform::path_from_utf8(it->get<std::string>());
      if (names_folder(picked)) {
        GameFolders g;
        g.replay_dir = picked;
        g.picked = true;
        if (fs::path parent = picked.parent_path(); has_game_exe(parent)) g.game_root = parent;
        return g;
      }
    }
  }
  if (auto root = game_root_from_uninstall_entries()) return from_game_root(*root);
  if (auto root = game_root_from_default_folders()) return from_game_root(*root);
  return {};
}

std::expected<fs::path, std::string> require_replay_dir() {
  auto g = find_game_folders();
  if (!g.replay_dir) return std::unexpected("리플레이 폴더를 못 찾았습니다. 「폴더 직접 고르기」로 골라 주세요.");
  return *g.replay_dir;
}

Status store_replay_dir(const std::optional<std::string>& dir) {
  json settings = read_json_file("config.json");
  if (dir) {
    // The folder is checked before anything is written, so a wrong folder leaves config.json as it
    // was.
    if (!names_folder(platform::path_from_utf8(*dir))) return std::unexpected("그 폴더가 없습니다.");
    // Settings that are not an object (null, or another JSON value no version ever wrote)
    // cannot hold the key; they start over as an object.
    if (!settings.is_object()) settings = json::object();
    settings["replay_dir"] = *dir;
  } else if (settings.is_object()) {
    settings.erase("replay_dir");
  }
  return write_json_file("config.json", settings);
}

bool names_folder(const fs::path& p) {
  auto info = platform::file_info(p, true);
  return info && info->kind == platform::FileKind::Directory;
}

}  // namespace qel::replays
