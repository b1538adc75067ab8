// The tuning state: what each setting the tuning can change holds right now.
//
// read_tune_state(): a fresh snapshot; never fails, a source that cannot be read gives its
//     absent value (null, false or an empty cfg). Runs tasklist once and powercfg twice.
// tune_state_json(state): the JSON object with its twelve members in declared order; absent
//     values as null; cfg as an object of texts (members in no particular order).
// read_hkcu_dword(key, name): a DWORD (or big-endian DWORD) value under the user's keys; any
//     other type, a missing key or value, or a refused access gives nothing.
// read_gpu_preference(exe): the string stored under the GPU preference key for the executable
//     path text: SZ and EXPAND_SZ with trailing NULs removed, MULTI_SZ with its strings joined
//     by line feeds (trailing empty strings dropped); nothing for any other type or failure.
// active_scheme_from(output): the first white-space-separated piece of the lower-cased output
//     that is 36 bytes long and holds exactly four "-".
// lists_high_perf(output): the lower-cased output contains HIGH_PERF_GUID.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/command.h"

namespace qel::tune {

inline constexpr std::string_view HIGH_PERF_GUID = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
inline constexpr std::string_view GAME_EXE_NAME = "FreeStyleReboot.exe";
inline constexpr std::string_view BACKUP_FILE = "tune-backup.json";
inline constexpr std::string_view CFG_COPY_FILE = "game.cfg.orig";
// A game.cfg rewrite that has not been seen through yet (see write_cfg_file in tune/writes.h).
inline constexpr std::string_view CFG_PENDING_FILE = "game-cfg.pending";

// Registry places, all under the current user.
inline constexpr std::string_view GAME_BAR_KEY = "Software\\Microsoft\\GameBar";
inline constexpr std::string_view GAME_MODE_VALUE = "AutoGameModeEnabled";
inline constexpr std::string_view GAME_CONFIG_KEY = "System\\GameConfigStore";
inline constexpr std::string_view DVR_VALUE = "GameDVR_Enabled";
inline constexpr std::string_view GAME_DVR_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\GameDVR";
inline constexpr std::string_view APP_CAPTURE_VALUE = "AppCaptureEnabled";
inline constexpr std::string_view GPU_PREF_KEY = "Software\\Microsoft\\DirectX\\UserGpuPreferences";

struct TuneState {
  bool game_running = false;
  std::optional<std::filesystem::path> cfg_path;
  bool cfg_writable = false;
  std::map<std::string, std::string> cfg;
  std::optional<std::uint32_t> game_mode;
  std::optional<std::uint32_t> dvr;
  std::optional<std::uint32_t> app_capture;
  std::optional<std::string> gpu;
  std::optional<std::filesystem::path> game_exe;
  std::optional<std::string> power;
  bool high_perf = false;
  bool backup = false;
};

TuneState read_tune_state();
ordered_json tune_state_json(const TuneState& state);

// A path as text, parts that are not valid Unicode replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

std::optional<std::uint32_t> read_hkcu_dword(std::string_view key, std::string_view name);
std::optional<std::string> read_gpu_preference(std::string_view exe_text);

std::optional<std::string> active_scheme_from(std::string_view output);
bool lists_high_perf(std::string_view output);

}  // namespace qel::tune
