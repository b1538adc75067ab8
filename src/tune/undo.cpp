// tune_undo: puts back every value the backup holds. game.cfg is only touched while the game is
// closed; otherwise its entries stay in the backup for a later undo. An entry whose restore
// failed (a refused registry change, a power plan that could not be set) stays in the backup
// too, so the original is never lost; the file goes once nothing is left in it.
#include <string>
#include <vector>

#include "common/data_folder.h"
#include "platform/files.h"
#include "tune/backup.h"
#include "tune/cfg.h"
#include "tune/commands.h"
#include "tune/state.h"
#include "tune/writes.h"

namespace qel::tune {
namespace {

constexpr std::string_view kGameRunning =
    "게임이 켜져 있어 게임 설정은 아직 안 되돌렸습니다. 게임을 끈 뒤 다시 눌러 주세요.";

// A non-negative whole number is written back (its low 32 bits); anything else, null for a
// value that was absent included, removes the value so Windows falls back to its default.
// Answers whether the value is now as the backup asks.
bool restore_dword(const json* saved, std::string_view key, std::string_view name) {
  const bool whole = saved && (saved->is_number_unsigned() ||
                               (saved->is_number_integer() && saved->get<std::int64_t>() >= 0));
  if (whole) {
    return write_hkcu_dword(key, name, static_cast<std::uint32_t>(saved->get<std::uint64_t>() & 0xFFFFFFFFu))
        .has_value();
  }
  return delete_hkcu_value(key, name).has_value();
}

bool restore_gpu(const json& saved, const std::string& exe) {
  if (saved.is_string()) return write_gpu_preference(exe, saved.get_ref<const std::string&>()).has_value();
  return delete_hkcu_value(GPU_PREF_KEY, exe).has_value();
}

bool restore_power(const std::string& guid) {
  const auto run = set_power_scheme(guid);
  return run && *run == 0;
}

std::vector<BackupEntry> cfg_entries(const json& backup) {
  std::vector<BackupEntry> entries;
  auto it = backup.cbegin();
  while (auto entry = next_cfg_backup_entry(it, backup.cend())) entries.push_back(std::move(*entry));
  backup_key_order(entries);
  return entries;
}

// Restores the Windows values and answers the backup entries that could not be restored.
// Entries passed over on purpose (a GPU preference without a known executable, a power plan
// that was not readable, keys of another form) are not kept.
json restore_windows(const json& backup, const TuneState& state) {
  json kept = json::object();
  auto keep = [&](const char* id) {
    if (auto it = backup.find(id); it != backup.end()) kept[id] = *it;
  };
  auto find = [&](const char* id) -> const json* {
    const auto it = backup.find(id);
    return it == backup.end() ? nullptr : &*it;
  };
  if (const json* mode = find("win:gamemode")) {
    if (!restore_dword(mode, GAME_BAR_KEY, GAME_MODE_VALUE)) keep("win:gamemode");
  }
  if (const json* dvr = find("win:dvr")) {
    // Both values were saved by one change; they stay together for the next try.
    const bool dvr_back = restore_dword(dvr, GAME_CONFIG_KEY, DVR_VALUE);
    const bool capture_back = restore_dword(find("win:appcapture"), GAME_DVR_KEY, APP_CAPTURE_VALUE);
    if (!dvr_back || !capture_back) {
      keep("win:dvr");
      keep("win:appcapture");
    }
  }
  if (const json* gpu = find("win:gpu"); gpu && state.game_exe) {
    if (!restore_gpu(*gpu, path_text(*state.game_exe))) keep("win:gpu");
  }
  if (const json* power = find("win:power"); power && power->is_string()) {
    if (!restore_power(power->get_ref<const std::string&>())) keep("win:power");
  }
  return kept;
}

}  // namespace

CommandResult tune_undo() {
  const json backup = read_json_file(BACKUP_FILE);
  if (!backup.is_object()) return tune_state_json(read_tune_state());
  const TuneState state = read_tune_state();

  const std::vector<BackupEntry> cfg = cfg_entries(backup);
  bool cfg_left = false;
  if (!cfg.empty()) {
    if (state.game_running) {
      cfg_left = true;
    } else if (state.cfg_path) {
      auto bytes = read_cfg_file(*state.cfg_path);
      if (!bytes) return std::unexpected(bytes.error().sentence);
      const std::string old = *bytes;
      std::string text = std::move(*bytes);
      for (const auto& [id, value] : cfg) {
        if (!value.is_string()) continue;
        if (auto next = set_cfg_value(text, std::string_view(id).substr(4), value.get_ref<const std::string&>())) {
          text = std::move(*next);
        }
      }
      if (auto written = write_cfg_file(*state.cfg_path, old, text); !written) {
        return std::unexpected(written.error().read_only ? std::string(CFG_READ_ONLY) : written.error().error.sentence);
      }
    }
  }

  json rest = restore_windows(backup, state);
  if (cfg_left) {
    for (const auto& [id, value] : cfg) rest[id] = value;
  }
  if (rest.empty()) {
    (void)platform::remove_file(data_dir() / std::string(BACKUP_FILE));
    return tune_state_json(read_tune_state());
  }
  if (auto saved = write_json_file(BACKUP_FILE, rest); !saved) return std::unexpected(saved.error());
  if (cfg_left) return std::unexpected(std::string(kGameRunning));
  return tune_state_json(read_tune_state());
}

}  // namespace qel::tune
