// A private world for the replay library's tests: data folder, user profile, registry file,
// Wine-style drive letters and the stand-in tools (first on PATH; on Windows through the
// platform's test setting), all in one temporary folder.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/paths.h"

#include "support/test_support.h"

namespace qel::replays::test {

namespace fs = std::filesystem;
using nlohmann::json;
using qel::test::EnvGuard;
using qel::test::TempDir;

#ifdef _WIN32
inline std::string standins_dir() { return QEL_STANDINS_DIR; }
inline constexpr char kPathSeparator = ';';
#else
inline std::string standins_dir() { return std::string(QEL_SOURCE_DIR) + "/tools/standins"; }
inline constexpr char kPathSeparator = ':';
#endif

struct ReplayEnv {
  TempDir root;
  fs::path app = root / "appdata";
  fs::path profile = root / "profile";
  fs::path wine = root / "wine";
  fs::path registry = root / "registry.json";
  fs::path log = root / "standins.log";
  EnvGuard e1{"LOCALAPPDATA", app.string()};
  EnvGuard e2{"USERPROFILE", profile.string()};
  EnvGuard e3{"QEL_REGISTRY", registry.string()};
  EnvGuard e4{"WINEPREFIX", wine.string()};
  EnvGuard e5{"QEL_STANDIN_LOG", log.string()};
#ifdef _WIN32
  qel::test::ToolFolderGuard e6{fs::path(standins_dir())};
#else
  EnvGuard e6{"PATH", standins_dir() + kPathSeparator + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
#endif
  EnvGuard e7{"QEL_TASKLIST_STATE", (root / "tasklist.json").string()};
  EnvGuard e8{"QEL_WHOAMI_STATE", (root / "whoami.json").string()};
  EnvGuard e9{"QEL_ICACLS_STATE", (root / "icacls.json").string()};
  EnvGuard e10{"QEL_POWERSHELL_STATE", (root / "powershell.json").string()};

  ReplayEnv() {
    fs::create_directories(app);
    fs::create_directories(profile);
    for (char c : {'c', 'd', 'e', 'f'}) fs::create_directories(drive(c));
    // The stand-ins log here also when a test runs them as the unprivileged user.
    qel::test::write_file(log, "");
    fs::permissions(log, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  }

#ifdef _WIN32
  // The real drives cannot be redirected: a folder that stands in for one, which the program
  // does not search (tests of the default folders are Linux's only).
  static constexpr bool kDriveFolders = false;
  fs::path drive(char lower) const { return root / (std::string("drive-") + lower); }
#else
  static constexpr bool kDriveFolders = true;
  fs::path drive(char lower) const { return wine / "dosdevices" / (std::string(1, lower) + ":"); }
#endif
  fs::path data() const { return app / "QEL-Helper"; }

  // A game folder with its executable, and optionally its replay folder and game.cfg.
  static fs::path make_game(const fs::path& folder, bool with_replay = true, bool with_cfg = false) {
    fs::create_directories(folder);
    std::ofstream(folder / "FreeStyleReboot.exe") << "MZ";
    if (with_replay) fs::create_directories(folder / "replay");
    if (with_cfg) std::ofstream(folder / "game.cfg") << "<fpstype>1</fpstype>";
    return folder;
  }

  // Picks a folder as the replay folder through config.json.
  void pick(const fs::path& folder) const {
    fs::create_directories(data());
    qel::test::write_file(data() / "config.json", json{{"replay_dir", folder.string()}}.dump());
  }

  // A replay folder that is picked; the usual start of a test.
  fs::path replay_folder() const {
    fs::path dir = root / "game" / "replay";
    make_game(root / "game");
    pick(dir);
    return dir;
  }

#ifdef _WIN32
  // Sets a registry value in the system's registry, under HKLM or HKCU, creating the key path;
  // the keys made are removed again when the test ends.
  std::vector<std::pair<HKEY, std::wstring>> made_keys;
  void reg_set(const std::string& hive, const std::string& key, const std::string& name, const json& value) {
    HKEY root_key = hive == "HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    std::wstring wkey = platform::path_from_utf8(key).native(), wname = platform::path_from_utf8(name).native();
    HKEY h = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(root_key, wkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
    made_keys.emplace_back(root_key, wkey);
    if (!value.is_null()) {
      const std::string type = value["type"];
      std::vector<std::uint8_t> data;
      DWORD kind = REG_SZ;
      if (type == "SZ" || type == "EXPAND_SZ") {
        kind = type == "SZ" ? REG_SZ : REG_EXPAND_SZ;
        std::wstring text = platform::path_from_utf8(value["data"].get<std::string>()).native();
        auto* p = reinterpret_cast<const std::uint8_t*>(text.c_str());
        data.assign(p, p + (text.size() + 1) * sizeof(wchar_t));
      } else if (type == "DWORD") {
        kind = REG_DWORD;
        auto n = value["data"].get<std::uint32_t>();
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
      } else {
        FAIL() << "value type " << type << " is not made here";
      }
      EXPECT_EQ(::RegSetValueExW(h, wname.c_str(), 0, kind, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    }
    ::RegCloseKey(h);
  }
  ~ReplayEnv() {
    for (auto it = made_keys.rbegin(); it != made_keys.rend(); ++it) ::RegDeleteTreeW(it->first, it->second.c_str());
  }
#else
  // Sets a registry value in the file, under HKLM or HKCU, creating the key path.
  void reg_set(const std::string& hive, const std::string& key, const std::string& name, const json& value) const {
    json doc = fs::exists(registry) ? json::parse(qel::test::read_file(registry)) : json::object();
    json* node = &doc[hive];
    std::string rest = key;
    while (!rest.empty()) {
      auto cut = rest.find('\\');
      std::string part = rest.substr(0, cut);
      node = &(*node)["keys"][part];
      rest = cut == std::string::npos ? "" : rest.substr(cut + 1);
    }
    if (!name.empty() || !value.is_null()) (*node)["values"][name] = value;
    if (!node->contains("values")) (*node)["values"] = json::object();
    qel::test::write_file(registry, doc.dump());
  }
#endif

  void state(const std::string& tool, const json& value) const {
    qel::test::write_file(root / (tool + ".json"), value.dump());
  }

  // The stand-ins' calls, one JSON object each, of one tool.
  std::vector<json> calls(const std::string& tool) const {
    std::vector<json> out;
    if (!fs::exists(log)) return out;  // (a test may remove it to start afresh)
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      json j = json::parse(line);
      if (j["tool"] == tool) out.push_back(j);
    }
    return out;
  }
};

inline json sz(const std::string& text) { return {{"type", "SZ"}, {"data", text}}; }

// Bytes that pass as a replay: "Replay" at offset 12, the game's start time at 108 and the
// match number at 136; `salt` makes contents differ.
inline std::vector<std::uint8_t> replay_bytes(std::size_t size = 200, std::uint32_t salt = 0,
                                              std::vector<std::uint16_t> time = {2025, 3, 1, 4, 5, 6, 7, 8},
                                              std::uint64_t match = 0) {
  std::vector<std::uint8_t> b(size, 0);
  const char* magic = "Replay";
  for (int i = 0; i < 6 && 12 + i < static_cast<int>(size); ++i) b[12 + i] = static_cast<std::uint8_t>(magic[i]);
  for (std::size_t i = 0; i < time.size() && 108 + 2 * i + 1 < size; ++i) {
    b[108 + 2 * i] = static_cast<std::uint8_t>(time[i] & 0xFF);
    b[109 + 2 * i] = static_cast<std::uint8_t>(time[i] >> 8);
  }
  for (int i = 0; i < 8 && 136 + i < static_cast<int>(size); ++i) b[136 + i] = static_cast<std::uint8_t>(match >> (8 * i));
  for (int i = 0; i < 4 && 150 + i < static_cast<int>(size); ++i) b[150 + i] = static_cast<std::uint8_t>(salt >> (8 * i));
  return b;
}

inline std::string as_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

inline std::span<const std::uint8_t> platform_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline void put(const fs::path& p, const std::vector<std::uint8_t>& b) { qel::test::write_file(p, as_text(b)); }

}  // namespace qel::replays::test
