/*
 * Gathers the replay folder's state for the folder card into an AppInfo and turns it into JSON.
 * read_app_info locates the folders once and derives every other field from that result. Each
 * probe that cannot be made leaves its field at the default, so missing folders give null paths,
 * false flags and a zero count.
 */
#include "replays/app_info.h"

#include "common/autostart.h"
#include "common/system_checks.h"
#include "platform/files.h"
#include "replays/game_folders.h"
#include "replays/names.h"
#include "replays/text.h"

namespace qel::replays {
namespace {

namespace fs = std::filesystem;

// An absent text becomes JSON null rather than an empty string.
ordered_json text_or_null(const std::optional<std::string>& s) { return s ? ordered_json(*s) : ordered_json(); }

}  // namespace

AppInfo read_app_info(std::string_view version) {
  AppInfo info;
  const GameFolders folders = find_game_folders();
  std::optional<fs::path> cfg;
  if (folders.game_root) {
    fs::path p = *folders.game_root / "game.cfg";
    // cfg is set only when game.cfg exists as a file, so otherwise cfg_writable and cfg_path keep
    // their defaults.
    if (auto fi = platform::file_info(p, true); fi && fi->kind == platform::FileKind::File) cfg = p;
  }
  if (folders.replay_dir) {
    if (auto entries = platform::list_dir(*folders.replay_dir)) {
      for (const auto& e : *entries)
        if (e.ok && has_rep_extension(utf8_lossy(e.name))) ++info.rep_count;
    }
  }
  info.version = std::string(version);
  if (folders.replay_dir) {
    // A probe created but not written for lack of space still shows the folder takes new
    // names, which is all renames and links need; the probe never outlives the call.
    fs::path probe = *folders.replay_dir / ".qel-helper-probe";
    auto written = platform::write_file(probe, platform::as_bytes("x"));
    // Writable when the byte was written, or when the write failed only for space yet the probe
    // file exists. The removal's result is ignored because the probe may never have been created.
    info.writable = written || (written.error().no_space() && platform::file_info(probe, false).has_value());
    (void)platform::remove_file(probe);
  }
  if (cfg) info.cfg_writable = can_write_file(*cfg);
  if (folders.replay_dir) info.replay_dir = path_text(*folders.replay_dir);
  if (folders.game_root) info.game_root = path_text(*folders.game_root);
  if (cfg) info.cfg_path = path_text(*cfg);
  info.picked = folders.picked;
  info.game_running = is_game_running();
  info.autostart = read_autostart();
  return info;
}

ordered_json app_info_json(const AppInfo& info) {
  ordered_json j;
  j["version"] = info.version;
  j["replay_dir"] = text_or_null(info.replay_dir);
  j["game_root"] = text_or_null(info.game_root);
  j["cfg_path"] = text_or_null(info.cfg_path);
  j["picked"] = info.picked;
  j["writable"] = info.writable;
  j["cfg_writable"] = info.cfg_writable;
  j["game_running"] = info.game_running;
  j["autostart"] = info.autostart;
  j["rep_count"] = info.rep_count;
  return j;
}

}  // namespace qel::replays
