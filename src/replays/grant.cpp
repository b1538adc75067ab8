/*
 * Grants the user write access to the replay folder through an elevated second run of this
 * program. grant_access finds the folders, reads the user's SID through whoami and runs the script
 * from elevation_script, which starts this executable again under RunAs with "--grant". In that
 * run grant_mode checks the folder and SID from its command line again before calling icacls.
 * Success is judged afterwards by read_app_info's writable flag, with the exit code only choosing
 * between the error sentences.
 */
#include "replays/grant.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/self_path.h"
#include "replays/app_info.h"
#include "replays/commands.h"
#include "replays/game_folders.h"
#include "replays/powershell.h"
#include "replays/text.h"

namespace qel::replays {
namespace {

namespace fs = std::filesystem;

bool names_regular_file(const fs::path& p) {
  auto info = platform::file_info(p, true);
  return info && info->kind == platform::FileKind::File;
}

bool icacls_grant(const std::string& target, const std::string& ace) {
  // A leading "*" in the ACE makes icacls read the name as a SID; (OI)(CI) pass the Modify right
  // on to files and subfolders.
  auto run = platform::run_tool("icacls", {target, "/grant", ace});
  return run && run->exit_code == 0;
}

std::string trim_space(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The user's SID from `whoami /user /fo csv /nh`: the second field, without blanks and quotes.
std::optional<std::string> current_user_sid() {
  auto run = platform::run_tool("whoami", {"/user", "/fo", "csv", "/nh"});
  if (!run) return std::nullopt;
  std::string out = utf8_lossy(run->out);
  // The first comma ends the quoted account name; the SID field runs to the next comma or to the
  // end, and trimming drops the line's newline.
  auto comma = out.find(',');
  if (comma == std::string::npos) return std::nullopt;
  std::string_view field(out);
  field.remove_prefix(comma + 1);
  field = field.substr(0, field.find(','));
  std::string sid = trim_space(field);
  std::string_view v(sid);
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  // Anything not shaped like a SID, such as an error text or an empty field, gives nullopt.
  if (!v.starts_with("S-1-")) return std::nullopt;
  return std::string(v);
}

}  // namespace

int grant_mode(const std::vector<std::string>& args) {
  // args[2] is the folder, args[3] the SID, and args[4], when present, the game.cfg path.
  if (args.size() < 4) return 2;
  const std::string& sid = args[3];
  if (sid.size() < 4 || !sid.starts_with("S-1-")) return 3;
  const fs::path folder = platform::path_from_utf8(args[2]);
  if (!names_folder(folder)) return 3;
  // Rights go only to a folder that stands directly in the game's installation folder.
  if (!names_regular_file(folder / ".." / GAME_EXE)) return 3;
  bool all_done = icacls_grant(args[2], "*" + sid + ":(OI)(CI)M");
  if (args.size() > 4) {
    const fs::path cfg = platform::path_from_utf8(args[4]);
    // game.cfg is granted only when its name is game.cfg in any letter case and its folder holds
    // the executable; any other path is passed over and leaves the exit code alone.
    if (ascii_iequal(platform::path_to_utf8(cfg.filename()), "game.cfg") && cfg.has_parent_path() && has_game_exe(cfg.parent_path()))
      all_done = icacls_grant(args[4], "*" + sid + ":M") && all_done;
  }
  return all_done ? 0 : 1;
}

CommandResult grant_access(std::string_view version) {
  const GameFolders folders = find_game_folders();
  if (!folders.replay_dir) return std::unexpected("리플레이 폴더를 못 찾았습니다.");
  auto sid = current_user_sid();
  if (!sid) return std::unexpected("지금 사용자 정보를 읽지 못했습니다.");
  auto exe = platform::executable_path();
  if (!exe) return std::unexpected(exe.error().sentence);
  std::optional<fs::path> cfg;
  if (folders.game_root) {
    fs::path p = *folders.game_root / "game.cfg";
    // game.cfg is handed on only when it is a regular file in the game root; otherwise the
    // argument is left out.
    if (names_regular_file(p)) cfg = p;
  }
  std::optional<std::string> cfg_text;
  if (cfg) cfg_text = path_text(*cfg);
  const std::string script = elevation_script(path_text(*exe), path_text(*folders.replay_dir), *sid, cfg_text);
  auto run = platform::run_tool(
      "powershell", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-EncodedCommand", encode_powershell_command(script)});
  if (!run) return std::unexpected(run.error().sentence);
  AppInfo after = read_app_info(version);
  // A folder that is now writable counts as success even when the exit code is not 0.
  if (after.writable) return app_info_json(after);
  if (run->exit_code != 0) return std::unexpected("관리자 확인을 취소했거나 권한을 주지 못했습니다.");
  return std::unexpected("권한을 줬는데도 아직 쓸 수 없습니다.");
}

}  // namespace qel::replays
