// tune_undo: puts back every value the backup holds, then deletes the backup. game.cfg is only
// touched while the game is closed; otherwise its entries stay in the backup for a later undo.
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
void restore_dword(const json* saved, std::string_view key, std::string_view name) {
  const bool whole = saved && (saved->is_number_unsigned() ||
                               (saved->is_number_integer() && saved->get<std::int64_t>() >= 0));
  if (whole) {
    (void)write_hkcu_dword(key, name, static_cast<std::uint32_t>(saved->get<std::uint64_t>() & 0xFFFFFFFFu));
  } else {
    delete_hkcu_value(key, name);
  }
}

const json* find(const json& backup, const char* id) {
  const auto it = backup.find(id);
  return it == backup.end() ? nullptr : &*it;
}

std::vector<BackupEntry> cfg_entries(const json& backup) {
  std::vector<BackupEntry> entries;
  auto it = backup.cbegin();
  while (auto entry = next_cfg_backup_entry(it, backup.cend())) entries.push_back(std::move(*entry));
  backup_key_order(entries);
  return entries;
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
      std::string text = std::move(*bytes);
      for (const auto& [id, value] : cfg) {
        if (!value.is_string()) continue;
        if (auto next = set_cfg_value(text, std::string_view(id).substr(4), value.get_ref<const std::string&>())) {
          text = std::move(*next);
        }
      }
      if (auto written = write_cfg_file(*state.cfg_path, text); !written) {
        return std::unexpected(written.error().sentence);
      }
    }
  }

  if (const json* mode = find(backup, "win:gamemode")) restore_dword(mode, GAME_BAR_KEY, GAME_MODE_VALUE);
  if (const json* dvr = find(backup, "win:dvr")) {
    restore_dword(dvr, GAME_CONFIG_KEY, DVR_VALUE);
    restore_dword(find(backup, "win:appcapture"), GAME_DVR_KEY, APP_CAPTURE_VALUE);
  }
  if (const json* gpu = find(backup, "win:gpu"); gpu && state.game_exe) {
    const std::string exe = path_text(*state.game_exe);
    if (gpu->is_string()) {
      (void)write_gpu_preference(exe, gpu->get_ref<const std::string&>());
    } else {
      delete_hkcu_value(GPU_PREF_KEY, exe);
    }
  }
  if (const json* power = find(backup, "win:power"); power && power->is_string()) {
    (void)set_power_scheme(power->get_ref<const std::string&>());
  }

  if (cfg_left) {
    json rest = json::object();
    for (const auto& [id, value] : cfg) rest[id] = value;
    if (auto saved = write_json_file(BACKUP_FILE, rest); !saved) return std::unexpected(saved.error());
    return std::unexpected(std::string(kGameRunning));
  }
  (void)platform::remove_file(data_dir() / std::string(BACKUP_FILE));
  return tune_state_json(read_tune_state());
}

}  // namespace qel::tune
