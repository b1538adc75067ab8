/*
 * Builds a TuneState snapshot from game.cfg, the user's registry values and powercfg output, then
 * turns it into JSON for the page. read_tune_state locates the game folder first, because the cfg
 * values and the GPU preference both depend on the paths found there. Each other source is read on
 * its own, and a failure leaves its field at the default.
 */
#include "tune/state.h"

#include <algorithm>
#include <limits>

#include "common/data_folder.h"
#include "common/system_checks.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "replays/game_folders.h"
#include "tune/cfg.h"
#include "tune/text.h"
#include "tune/writes.h"

namespace qel::tune {
namespace {

namespace pf = qel::platform;

bool names_regular_file(const std::filesystem::path& path) {
  // Only a path whose info reports FileKind::File counts; a folder or a path with no info gives
  // false.
  const auto info = pf::file_info(path, true);
  return info && info->kind == pf::FileKind::File;
}

ordered_json optional_number(const std::optional<std::uint32_t>& n) { return n ? ordered_json(*n) : ordered_json(nullptr); }
ordered_json optional_text(const std::optional<std::string>& s) { return s ? ordered_json(*s) : ordered_json(nullptr); }

}  // namespace

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(pf::path_to_utf8(path)); }

std::optional<std::uint32_t> read_hkcu_dword(std::string_view key, std::string_view name) {
  const auto value = pf::reg_read(pf::RegRoot::CurrentUser, key, name);
  if (!value) return std::nullopt;
  // A value wider than 32 bits is refused even when its type says DWORD, so the cast below never
  // truncates.
  const bool four_bytes = value->number <= std::numeric_limits<std::uint32_t>::max();
  if ((value->type == pf::RegType::Dword || value->type == pf::RegType::DwordBigEndian) && four_bytes) {
    return static_cast<std::uint32_t>(value->number);
  }
  return std::nullopt;
}

std::optional<std::string> read_gpu_preference(std::string_view exe_text) {
  const auto value = pf::reg_read(pf::RegRoot::CurrentUser, GPU_PREF_KEY, exe_text);
  if (!value) return std::nullopt;
  std::string text;
  switch (value->type) {
    case pf::RegType::Sz:
    case pf::RegType::ExpandSz:
      text = value->text;
      break;
    case pf::RegType::MultiSz:
      // As stored: each string followed by a NUL. Trailing NULs go, inner ones become line feeds.
      for (const auto& s : value->strings) {
        text += s;
        text += '\0';
      }
      break;
    default:
      return std::nullopt;
  }
  while (!text.empty() && text.back() == '\0') text.pop_back();
  if (value->type == pf::RegType::MultiSz) {
    for (char& c : text) {
      if (c == '\0') c = '\n';
    }
  }
  return lossy_utf8(text);
}

std::optional<std::string> active_scheme_from(std::string_view output) {
  // Lower-casing first makes the answer lower case whatever the tool printed. A word in
  // parentheses fails the 36-byte test, and so does a hyphenated word of another length.
  const std::string text = ascii_lower(lossy_utf8(output));
  for (const std::string_view piece : split_white(text)) {
    if (piece.size() == 36 && std::ranges::count(piece, '-') == 4) return std::string(piece);
  }
  return std::nullopt;
}

bool lists_high_perf(std::string_view output) {
  return ascii_lower(lossy_utf8(output)).find(HIGH_PERF_GUID) != std::string::npos;
}

TuneState read_tune_state() {
  TuneState state;
  const auto folders = replays::find_game_folders();
  if (folders.game_root) {
    const auto cfg = *folders.game_root / "game.cfg";
    // A cfg or exe path is kept only when it names a regular file, so later reads never start from
    // a folder of that name.
    if (names_regular_file(cfg)) state.cfg_path = cfg;
    const auto exe = *folders.game_root / std::string(GAME_EXE_NAME);
    if (names_regular_file(exe)) state.game_exe = exe;
  }
  // cfg stays empty when game.cfg cannot be read, and a key whose tags are missing is simply not
  // stored.
  if (state.cfg_path) {
    if (const auto text = read_cfg_file(*state.cfg_path)) {
      for (const std::string_view key : TUNE_CFG_KEYS) {
        if (auto value = get_cfg_value(*text, key)) state.cfg.emplace(key, std::move(*value));
      }
    }
  }
  state.game_running = is_game_running();
  state.cfg_writable = state.cfg_path && can_write_file(*state.cfg_path);
  state.game_mode = read_hkcu_dword(GAME_BAR_KEY, GAME_MODE_VALUE);
  state.dvr = read_hkcu_dword(GAME_CONFIG_KEY, DVR_VALUE);
  state.app_capture = read_hkcu_dword(GAME_DVR_KEY, APP_CAPTURE_VALUE);
  // The GPU preference is keyed by the exe's path text, so it is read only when the executable was
  // found.
  if (state.game_exe) state.gpu = read_gpu_preference(path_text(*state.game_exe));
  // A tool that fails to run leaves power absent and high_perf false.
  if (const auto out = pf::run_tool("powercfg", {"/getactivescheme"})) state.power = active_scheme_from(out->out);
  if (const auto out = pf::run_tool("powercfg", {"/list"})) state.high_perf = lists_high_perf(out->out);
  state.backup = names_regular_file(data_dir() / std::string(BACKUP_FILE));
  return state;
}

ordered_json tune_state_json(const TuneState& state) {
  ordered_json cfg = ordered_json::object();
  // state.cfg is a std::map, so members come out in its sorted key order.
  for (const auto& [key, value] : state.cfg) cfg[key] = value;
  ordered_json out = ordered_json::object();
  out["game_running"] = state.game_running;
  out["cfg_path"] = state.cfg_path ? ordered_json(path_text(*state.cfg_path)) : ordered_json(nullptr);
  out["cfg_writable"] = state.cfg_writable;
  out["cfg"] = std::move(cfg);
  out["game_mode"] = optional_number(state.game_mode);
  out["dvr"] = optional_number(state.dvr);
  out["app_capture"] = optional_number(state.app_capture);
  out["gpu"] = optional_text(state.gpu);
  out["game_exe"] = state.game_exe ? ordered_json(path_text(*state.game_exe)) : ordered_json(nullptr);
  out["power"] = optional_text(state.power);
  out["high_perf"] = state.high_perf;
  out["backup"] = state.backup;
  return out;
}

}  // namespace qel::tune
