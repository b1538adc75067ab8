// tune_apply: every original is decided and the backup is written before anything changes,
// so a change can never lose the value it replaced.
#include <string>
#include <vector>

#include "common/data_folder.h"
#include "tune/backup.h"
#include "tune/cfg.h"
#include "tune/commands.h"
#include "tune/state.h"
#include "tune/writes.h"

namespace qel::tune {
namespace {

constexpr std::string_view kGameRunning = "게임이 켜져 있어 게임 설정은 바꾸지 않았습니다.";
constexpr std::string_view kCfgDenied =
    "game.cfg 에 쓸 권한이 없습니다(리플레이 탭의 「쓰기 권한 받기」를 먼저 해 주세요).";
constexpr std::string_view kNoGameExe = "게임 실행 파일을 못 찾았습니다.";
constexpr std::string_view kNoHighPerf = "이 PC 에는 「고성능」 전원 계획이 없습니다(노트북에서 흔합니다).";

json optional_text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

// What the game.cfg part of an apply will do, decided before anything is written.
struct CfgPlan {
  bool blocked_by_game = false;
  std::string old_bytes;                 // game.cfg as read
  std::optional<std::string> new_bytes;  // set when at least one setting was replaced
};

// Decides the new game.cfg and records the originals it replaces. Fails only when game.cfg
// cannot be read.
std::expected<CfgPlan, std::string> plan_cfg(const TuneState& state, const std::vector<TuneChange>& changes,
                                              json& backup) {
  CfgPlan plan;
  std::vector<const TuneChange*> cfg_changes;
  for (const auto& c : changes) {
    if (c.id.starts_with("cfg:")) cfg_changes.push_back(&c);
  }
  if (cfg_changes.empty()) return plan;
  if (state.game_running) {
    plan.blocked_by_game = true;
    return plan;
  }
  if (!state.cfg_path) return plan;
  auto bytes = read_cfg_file(*state.cfg_path);
  if (!bytes) return std::unexpected(bytes.error().sentence);
  plan.old_bytes = *bytes;
  std::string text = std::move(*bytes);
  bool changed = false;
  for (const TuneChange* c : cfg_changes) {
    const std::string_view key = std::string_view(c->id).substr(4);
    if (!accepts_cfg_value(key, c->value)) continue;
    const auto current = get_cfg_value(text, key);
    if (!current) continue;
    remember_original(backup, c->id, json(*current));
    auto next = set_cfg_value(text, key, c->value);
    if (!next) continue;
    text = std::move(*next);
    changed = true;
  }
  if (changed) plan.new_bytes = std::move(text);
  return plan;
}

void plan_windows(const TuneState& state, const TuneChange& c, json& backup) {
  if (c.id == "win:gpu") {
    if (state.game_exe) remember_original(backup, "win:gpu", optional_text(state.gpu));
  } else if (c.id == "win:power") {
    remember_original(backup, "win:power", optional_text(state.power));
  } else if (c.id == "win:dvroff") {
    remember_original(backup, "win:dvr", dword_to_json(state.dvr));
    remember_original(backup, "win:appcapture", dword_to_json(state.app_capture));
  } else if (c.id == "win:gamemode") {
    remember_original(backup, "win:gamemode", dword_to_json(state.game_mode));
  }
}

void write_cfg(const TuneState& state, const CfgPlan& plan, std::vector<std::string>& messages) {
  // The copy is made once, from the bytes the new text was made from, and reaches its name whole.
  if (!path_exists(data_dir() / std::string(CFG_COPY_FILE))) {
    (void)write_data_file(CFG_COPY_FILE, plan.old_bytes, Durability::Crash);
  }
  if (auto written = write_cfg_file(*state.cfg_path, plan.old_bytes, *plan.new_bytes); !written) {
    const CfgWriteFailure& why = written.error();
    messages.emplace_back(why.read_only      ? std::string(CFG_READ_ONLY)
                          : why.error.denied() ? std::string(kCfgDenied)
                                               : why.error.sentence);
  }
}

void apply_windows(const TuneState& state, const TuneChange& c, std::vector<std::string>& messages) {
  const bool on = c.value == "true";
  auto note = [&](const Status& s) {
    if (!s) messages.push_back(s.error());
  };
  if (c.id == "win:gpu") {
    if (!state.game_exe) {
      messages.emplace_back(kNoGameExe);
    } else if (on) {
      note(write_gpu_preference(path_text(*state.game_exe), "GpuPreference=2;"));
    } else {
      (void)delete_hkcu_value(GPU_PREF_KEY, path_text(*state.game_exe));
    }
  } else if (c.id == "win:power") {
    if (!on) return;
    if (state.high_perf) {
      // Only a failure to start counts here; its exit status is not looked at.
      if (auto run = set_power_scheme(HIGH_PERF_GUID); !run) messages.push_back(run.error());
    } else {
      messages.emplace_back(kNoHighPerf);
    }
  } else if (c.id == "win:dvroff") {
    const std::uint32_t d = on ? 0 : 1;
    const Status first = write_hkcu_dword(GAME_CONFIG_KEY, DVR_VALUE, d);
    const Status second = write_hkcu_dword(GAME_DVR_KEY, APP_CAPTURE_VALUE, d);
    note(first ? second : first);
  } else if (c.id == "win:gamemode") {
    note(write_hkcu_dword(GAME_BAR_KEY, GAME_MODE_VALUE, on ? 1 : 0));
  }
}

}  // namespace

CommandResult tune_apply(const std::vector<TuneChange>& changes) {
  const TuneState state = read_tune_state();
  json backup = read_json_file(BACKUP_FILE);
  // The program only ever writes an object; anything else holds nothing worth keeping.
  if (!backup.is_object()) backup = json::object();

  auto cfg = plan_cfg(state, changes, backup);
  if (!cfg) return std::unexpected(cfg.error());
  for (const auto& c : changes) {
    if (c.id.starts_with("win:")) plan_windows(state, c, backup);
  }
  if (auto saved = write_json_file(BACKUP_FILE, backup); !saved) return std::unexpected(saved.error());

  std::vector<std::string> messages;
  if (cfg->blocked_by_game) messages.emplace_back(kGameRunning);
  if (cfg->new_bytes) write_cfg(state, *cfg, messages);
  for (const auto& c : changes) {
    if (c.id.starts_with("win:")) apply_windows(state, c, messages);
  }
  if (!messages.empty()) {
    std::string joined;
    for (const auto& m : messages) {
      if (!joined.empty()) joined += ' ';
      joined += m;
    }
    return std::unexpected(joined);
  }
  return tune_state_json(read_tune_state());
}

}  // namespace qel::tune
