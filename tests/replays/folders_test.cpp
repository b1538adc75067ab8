// Finding the game and its replay folder, picking a folder, and the folder card's record.
#include <gtest/gtest.h>

#include <functional>

#include "common/data_folder.h"
#include "replays/app_info.h"
#include "replays/commands.h"
#include "replays/game_folders.h"
#include "replay_env.h"
#include "support/os_errors.h"

namespace qel::replays {
namespace {

using namespace test;

// Registry key under which each case writes its uninstall entries; the WOW6432Node key beside it
// is searched too, and the root-order case below shows an HKLM entry under it winning over one
// under HKCU.
constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kUninstallWow = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Skipped where the default folders are the real drives, because a game at the drive c default
// location could not be made there; that game exists only to prove the picked folder beats it, and
// to catch the search once the pick is gone.
TEST(GameFolders, PickedFolderComesFirst) {
  if (!ReplayEnv::kDriveFolders) GTEST_SKIP() << "the default folders are on the real drives here";
  ReplayEnv env;
  // A folder outside any game: picking it gives a replay folder but no game root.
  fs::path outside = env.root / "R";
  fs::create_directories(outside);
  ReplayEnv::make_game(env.drive('c') / "JOYCITY/FreeStyleReboot");
  env.pick(outside);
  auto g = find_game_folders();
  EXPECT_EQ(g.replay_dir, outside);
  EXPECT_FALSE(g.game_root);
  EXPECT_TRUE(g.picked);

  // Picking a game's replay subfolder makes the folder above it the game root.
  fs::path game = ReplayEnv::make_game(env.root / "Game");
  env.pick(game / "replay");
  g = find_game_folders();
  EXPECT_EQ(g.game_root, game);
  EXPECT_TRUE(g.picked);

  // A picked folder that is gone: the search goes on, the stale entry stays.
  fs::remove_all(game);
  // With the picked game removed, the search falls through to the drive c default game, and picked
  // turns false even though the stale entry is still written in config.json.
  g = find_game_folders();
  EXPECT_EQ(g.game_root, env.drive('c') / "JOYCITY/FreeStyleReboot");
  EXPECT_FALSE(g.picked);
  EXPECT_NE(qel::test::read_file(env.data() / "config.json").find("replay"), std::string::npos);
}

// Each case starts from a new environment, writes uninstall values with reg_set and returns the
// game folder find_game_folders must report, or an empty path when none may be found; nothing is
// ever picked, so every case expects picked false.
TEST(GameFolders, UninstallEntries) {
  struct Case {
    const char* why;
    std::function<fs::path(ReplayEnv&)> setup;  // answers the expected game folder ("" for none)
  };
  const std::vector<Case> cases = {
      {"display name in capitals, InstallLocation",
       [](ReplayEnv& env) {
         fs::path game = ReplayEnv::make_game(env.root / "g1");
         // The display name matches whatever its letter case, as "FREESTYLE REBOOT" here and
         // "freestyle" or "FreeStyle" in later cases.
         env.reg_set("HKLM", std::string(kUninstall) + "\\{A}", "DisplayName", sz("FREESTYLE REBOOT"));
         // Blanks around the value and quotes around the path must both be stripped to reach the
         // game folder.
         env.reg_set("HKLM", std::string(kUninstall) + "\\{A}", "InstallLocation", sz("  \"" + game.string() + "\"  "));
         return game;
       }},
      {"no display name never matches",
       [](ReplayEnv& env) {
         fs::path game = ReplayEnv::make_game(env.root / "g1");
         // A valid InstallLocation alone is not enough; without a DisplayName the entry is not
         // used.
         env.reg_set("HKLM", std::string(kUninstall) + "\\{A}", "InstallLocation", sz(game.string()));
         return fs::path();
       }},
      {"DisplayIcon with quotes and an icon index, written the Windows way",
       [](ReplayEnv& env) {
         fs::path game = ReplayEnv::make_game(env.drive('d') / "Games/FreeStyleReboot");
         env.reg_set("HKLM", std::string(kUninstall) + "\\fs", "DisplayName", sz("프리스타일 리부트"));
         // DisplayIcon names the executable, quoted and followed by the icon index ",0"; the
         // expected game root is the folder that holds the executable.
         env.reg_set("HKLM", std::string(kUninstall) + "\\fs", "DisplayIcon",
                     sz("\"D:\\Games\\FreeStyleReboot\\FreeStyleReboot.exe\",0"));
         return game;
       }},
      {"install folder one level up: its FreeStyleReboot subfolder",
       [](ReplayEnv& env) {
         fs::path game = ReplayEnv::make_game(env.root / "JOYCITY/FreeStyleReboot");
         env.reg_set("HKCU", std::string(kUninstall) + "\\x", "DisplayName", sz("FreeStyle"));
         // InstallLocation names the JOYCITY folder one level above the game, so the search looks
         // into its FreeStyleReboot subfolder.
         env.reg_set("HKCU", std::string(kUninstall) + "\\x", "InstallLocation", sz((env.root / "JOYCITY").string()));
         return game;
       }},
      {"a value of another type is absent; the next value is used",
       [](ReplayEnv& env) {
         fs::path game = ReplayEnv::make_game(env.root / "g2");
         env.reg_set("HKLM", std::string(kUninstall) + "\\x", "DisplayName", sz("FreeStyle"));
         // A DWORD InstallLocation is treated as absent, so the EXPAND_SZ UninstallString is read
         // next, and its ",1" suffix is cut, leaving uninst.exe inside the game folder.
         env.reg_set("HKLM", std::string(kUninstall) + "\\x", "InstallLocation", json{{"type", "DWORD"}, {"data", 1}});
         env.reg_set("HKLM", std::string(kUninstall) + "\\x", "UninstallString",
                     json{{"type", "EXPAND_SZ"}, {"data", (game / "uninst.exe").string() + ",1"}});
         return game;
       }},
      {"a quoted uninstaller followed by switches",
       [](ReplayEnv& env) {
         fs::path game = ReplayEnv::make_game(env.root / "g3");
         env.reg_set("HKLM", std::string(kUninstall) + "\\x", "DisplayName", sz("FreeStyle"));
         env.reg_set("HKLM", std::string(kUninstall) + "\\x", "UninstallString",
                     sz("\"" + (game / "unins000.exe").string() + "\" /S /LOG=\"x.log\""));
         return game;
       }},
      {"roots in order: WOW6432Node before HKCU",
       [](ReplayEnv& env) {
         fs::path a = ReplayEnv::make_game(env.root / "a"), b = ReplayEnv::make_game(env.root / "b");
         env.reg_set("HKCU", std::string(kUninstall) + "\\a", "DisplayName", sz("freestyle"));
         env.reg_set("HKCU", std::string(kUninstall) + "\\a", "InstallLocation", sz(a.string()));
         // Both entries hold a real game; b, under HKLM's WOW6432Node key, is the expected answer,
         // so that root comes before HKCU.
         env.reg_set("HKLM", std::string(kUninstallWow) + "\\b", "DisplayName", sz("freestyle"));
         env.reg_set("HKLM", std::string(kUninstallWow) + "\\b", "InstallLocation", sz(b.string()));
         return b;
       }},
      {"a matching entry without a game goes on to the next",
       [](ReplayEnv& env) {
         fs::path b = ReplayEnv::make_game(env.root / "b");
         env.reg_set("HKLM", std::string(kUninstall) + "\\a", "DisplayName", sz("freestyle"));
         // Entry a matches by name, but its location holds no game, so the search must go on to b
         // rather than stop at the first match.
         env.reg_set("HKLM", std::string(kUninstall) + "\\a", "InstallLocation", sz((env.root / "nothing").string()));
         env.reg_set("HKLM", std::string(kUninstall) + "\\b", "DisplayName", sz("freestyle"));
         env.reg_set("HKLM", std::string(kUninstall) + "\\b", "InstallLocation", sz(b.string()));
         return b;
       }},
      {"an entry that cannot be opened is passed over",
       [](ReplayEnv& env) {
         fs::path a = ReplayEnv::make_game(env.root / "a"), b = ReplayEnv::make_game(env.root / "b");
         env.reg_set("HKLM", std::string(kUninstall) + "\\a", "DisplayName", sz("freestyle"));
         env.reg_set("HKLM", std::string(kUninstall) + "\\a", "InstallLocation", sz(a.string()));
         env.reg_set("HKLM", std::string(kUninstall) + "\\b", "DisplayName", sz("freestyle"));
         env.reg_set("HKLM", std::string(kUninstall) + "\\b", "InstallLocation", sz(b.string()));
         // Adds a's key to the registry document's "denied" list so that opening it fails; b is
         // expected even though a holds a real game.
         json doc = json::parse(qel::test::read_file(env.registry));
         doc["denied"] = {std::string("HKLM\\") + kUninstall + "\\a"};
         qel::test::write_file(env.registry, doc.dump());
         return b;
       }},
      {"a value without a folder part is not looked up in the working folder",
       [](ReplayEnv& env) {
         env.reg_set("HKLM", std::string(kUninstall) + "\\a", "DisplayName", sz("freestyle"));
         // A bare file name with no folder part yields no game, whatever the working folder
         // contains.
         env.reg_set("HKLM", std::string(kUninstall) + "\\a", "InstallLocation", sz("FreeStyleReboot.exe"));
         return fs::path();
       }},
  };
  for (const auto& c : cases) {
    // Wine does not enforce key security: an entry that cannot be opened is the stand-in's only.
    if (qel::test::kWindows && std::string(c.why) == "an entry that cannot be opened is passed over") continue;
    // A drive letter in the registry names a real drive on Windows.
    if (!ReplayEnv::kDriveFolders && std::string(c.why).find("the Windows way") != std::string::npos) continue;
    ReplayEnv env;
    // Each case builds its fixtures in its own new environment.
    fs::path expected = c.setup(env);
    auto g = find_game_folders();
    // An empty expected path means no game root; otherwise the replay folder must be the game's
    // "replay" subfolder.
    if (expected.empty()) {
      EXPECT_FALSE(g.game_root) << c.why;
    } else {
      EXPECT_EQ(g.game_root, expected) << c.why;
      EXPECT_EQ(g.replay_dir, expected / "replay") << c.why;
    }
    EXPECT_FALSE(g.picked) << c.why;
  }
}

// The cases show clean_location trimming blanks, dropping a ",N" index or switches after a closing
// quote, keeping a comma that lies inside quotes, removing a lone quote at either end and turning
// a bare pair of quotes into an empty text.
TEST(GameFolders, CleanLocation) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(  "C:\Games\FSR\FreeStyleReboot.exe",0 )", R"(C:\Games\FSR\FreeStyleReboot.exe)"},
      {R"("C:\Games\FSR\unins000.exe" /S)", R"(C:\Games\FSR\unins000.exe)"},
      {R"(""C:\Games, Inc\FSR"" /x)", R"(C:\Games, Inc\FSR)"},  // the quoted part whole
      {R"(C:\Games\FSR\unins000.exe,1)", R"(C:\Games\FSR\unins000.exe)"},
      {R"(C:\Games\FSR")", R"(C:\Games\FSR)"},
      {R"("C:\Games\FSR)", R"(C:\Games\FSR)"},  // never closed: the plain rule
      {"\"\"", ""},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(clean_location(value), want) << value;
}

// A game found through the registry ends the search even though it has no replay folder and a
// complete game sits at the drive c default location.
TEST(GameFolders, FirstGameFolderEndsTheSearchEvenWithoutReplayFolder) {
  ReplayEnv env;
  fs::path game = ReplayEnv::make_game(env.root / "g", /*with_replay=*/false);
  env.reg_set("HKLM", std::string(kUninstall) + "\\a", "DisplayName", sz("freestyle"));
  env.reg_set("HKLM", std::string(kUninstall) + "\\a", "InstallLocation", sz(game.string()));
  ReplayEnv::make_game(env.drive('c') / "JOYCITY/FreeStyleReboot");
  auto g = find_game_folders();
  EXPECT_EQ(g.game_root, game);
  EXPECT_FALSE(g.replay_dir);
  // With no replay folder, require_replay_dir fails with the sentence that asks the player to pick
  // the folder themselves.
  EXPECT_EQ(require_replay_dir().error(), "리플레이 폴더를 못 찾았습니다. 「폴더 직접 고르기」로 골라 주세요.");
}

TEST(GameFolders, DefaultFoldersInDriveOrder) {
  if (!ReplayEnv::kDriveFolders) GTEST_SKIP() << "the default folders are on the real drives here";
  ReplayEnv env;
  // With no game anywhere, there is no game root.
  EXPECT_FALSE(find_game_folders().game_root);
  ReplayEnv::make_game(env.drive('e') / "JOYCITY/FreeStyleReboot");
  // Drive e holds two games; the one under Program Files (x86) is expected, so within a drive that
  // folder is tried before the JOYCITY folder at the drive's top, and drive e is tried before
  // drive f.
  fs::path x86 = ReplayEnv::make_game(env.drive('e') / "Program Files (x86)/JOYCITY/FreeStyleReboot");
  ReplayEnv::make_game(env.drive('f') / "Program Files/JOYCITY/FreeStyleReboot");
  // A folder that only has the executable's name as a folder is no game.
  fs::create_directories(env.drive('c') / "Program Files/JOYCITY/FreeStyleReboot/FreeStyleReboot.exe");
  // The drive c candidate is passed over because its FreeStyleReboot.exe is a folder, not a file,
  // so the search reaches drive e.
  auto g = find_game_folders();
  EXPECT_EQ(g.game_root, x86);
  EXPECT_EQ(g.replay_dir, x86 / "replay");
}

// The twelve folders as texts: shown to the player, and the GPU preference's value name, which
// Windows matches exactly.
TEST(GameFolders, DefaultFolderTexts) {
  ReplayEnv env;
  std::vector<std::string> texts;
  for (const auto& folder : default_game_folders()) texts.push_back(qel::platform::path_to_utf8(folder));
  // Twelve entries, starting with drive c's three folders and ending with drive f's JOYCITY
  // folder, which fits three candidates for each drive from c to f.
  ASSERT_EQ(texts.size(), 12u);
  // Outside Windows, a drive letter resolves to the "c:" or "f:" entry under env.wine's dosdevices
  // folder, with "/" as separator.
  const std::string drive_c = qel::test::kWindows ? "C:\\" : (env.wine / "dosdevices" / "c:").string() + "/";
  const std::string drive_f = qel::test::kWindows ? "F:\\" : (env.wine / "dosdevices" / "f:").string() + "/";
  const std::string sep = qel::test::kWindows ? "\\" : "/";
  EXPECT_EQ(texts[0], drive_c + "Program Files" + sep + "JOYCITY" + sep + "FreeStyleReboot");
  EXPECT_EQ(texts[1], drive_c + "Program Files (x86)" + sep + "JOYCITY" + sep + "FreeStyleReboot");
  EXPECT_EQ(texts[2], drive_c + "JOYCITY" + sep + "FreeStyleReboot");
  EXPECT_EQ(texts[11], drive_f + "JOYCITY" + sep + "FreeStyleReboot");
  // Only on Windows is the full executable path checked, because that exact text is what the GPU
  // preference value name must match.
  if (qel::test::kWindows) {
    EXPECT_EQ(qel::platform::path_to_utf8(default_game_folders()[1] / "FreeStyleReboot.exe"),
              "C:\\Program Files (x86)\\JOYCITY\\FreeStyleReboot\\FreeStyleReboot.exe");
  }
}

TEST(SetReplayDir, StoresForgetsAndKeepsOtherKeys) {
  ReplayEnv env;
  fs::path dir = env.root / "R";
  fs::create_directories(dir);
  fs::create_directories(env.data());
  // Existing settings with other keys, written out of alphabetical order, must survive.
  qel::test::write_file(env.data() / "config.json", R"({"zeta": [1, 2], "alpha": {"k": true}})");

  // Setting a folder rewrites config.json with sorted keys and two-space indentation, keeping
  // alpha and zeta unchanged.
  auto set = set_replay_dir("0.1.13", dir.string());
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ((*set)["replay_dir"], dir.string());
  EXPECT_EQ((*set)["picked"], true);
  EXPECT_EQ(qel::test::read_file(env.data() / "config.json"),
            "{\n  \"alpha\": {\n    \"k\": true\n  },\n  \"replay_dir\": " + json(dir.string()).dump() +
                ",\n  \"zeta\": [\n    1,\n    2\n  ]\n}");

  // A missing path and a regular file are both refused with the same sentence.
  EXPECT_EQ(set_replay_dir("0.1.13", (env.root / "nope").string()).error(), "그 폴더가 없습니다.");
  qel::test::write_file(env.root / "file", "x");
  EXPECT_EQ(set_replay_dir("0.1.13", (env.root / "file").string()).error(), "그 폴더가 없습니다.");

  // Passing no folder forgets the pick: picked becomes false and only the replay_dir key is
  // removed.
  auto forgot = set_replay_dir("0.1.13", std::nullopt);
  ASSERT_TRUE(forgot);
  EXPECT_EQ((*forgot)["picked"], false);
  EXPECT_EQ(json::parse(qel::test::read_file(env.data() / "config.json")),
            json::parse(R"({"zeta": [1, 2], "alpha": {"k": true}})"));

  // Without any settings file, forgetting still writes one, holding an empty object.
  fs::remove(env.data() / "config.json");
  ASSERT_TRUE(set_replay_dir("0.1.13", std::nullopt));
  EXPECT_EQ(qel::test::read_file(env.data() / "config.json"), "{}");

  // Settings that cannot hold the key start over as an object.
  qel::test::write_file(env.data() / "config.json", "[1]");
  // The array "[1]" cannot take a key, so it is replaced by an object holding only replay_dir.
  ASSERT_TRUE(set_replay_dir("0.1.13", dir.string()));
  EXPECT_EQ(json::parse(qel::test::read_file(env.data() / "config.json")), (json{{"replay_dir", dir.string()}}));
}

// With nothing found, the exact serialization is fixed: keys in this order, null for every path,
// false for every flag and a count of zero.
TEST(AppInfo, NothingFoundIsExactJson) {
  ReplayEnv env;
  auto j = info("0.1.13");
  ASSERT_TRUE(j);
  EXPECT_EQ(j->dump(),
            R"({"version":"0.1.13","replay_dir":null,"game_root":null,"cfg_path":null,"picked":false,)"
            R"("writable":false,"cfg_writable":false,"game_running":false,"autostart":false,"rep_count":0})");
}

TEST(AppInfo, FolderStateProbeAndSystemChecks) {
  ReplayEnv env;
  // This game has a game.cfg, which the expected cfg_path below relies on.
  fs::path game = ReplayEnv::make_game(env.root / "Game", true, true);
  fs::path replay = game / "replay";
  // rep_count comes to 4: a.rep, b.REP with its extension in capitals, c.rep and the folder named
  // old.rep; x.txt is not counted.
  for (const char* n : {"a.rep", "b.REP", "c.rep", "x.txt"}) qel::test::write_file(replay / n, "x");
  fs::create_directories(replay / "old.rep");
  // A leftover probe file with other content does not stop the folder from being reported
  // writable, and the file is gone afterwards.
  qel::test::write_file(replay / ".qel-helper-probe", "older content");
  env.pick(replay);
  // The task list reports the game as running; the HKCU Run value makes autostart true.
  env.state("tasklist", {{"running", {"FreeStyleReboot.exe"}}});
  env.reg_set("HKCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "QEL 도우미", sz("/opt/qel --tray"));

  auto j = info("0.1.13");
  ASSERT_TRUE(j);
  EXPECT_EQ(j->dump(), ordered_json({{"version", "0.1.13"},
                                     {"replay_dir", replay.string()},
                                     {"game_root", game.string()},
                                     {"cfg_path", (game / "game.cfg").string()},
                                     {"picked", true},
                                     {"writable", true},
                                     {"cfg_writable", true},
                                     {"game_running", true},
                                     {"autostart", true},
                                     {"rep_count", 4}})
                           .dump());
  EXPECT_FALSE(fs::exists(replay / ".qel-helper-probe"));
  // tasklist is asked to filter on the game's image name, with no header and CSV output.
  EXPECT_EQ(env.calls("tasklist").at(0)["args"],
            json({"/FI", "IMAGENAME eq FreeStyleReboot.exe", "/NH", "/FO", "CSV"}));

  // The task list's "no tasks" notice means the game does not run; a folder named game.cfg is no file.
  env.state("tasklist", json::object());
  fs::remove(game / "game.cfg");
  // A folder named game.cfg does not count as the settings file, so cfg_path is null and
  // cfg_writable is false.
  fs::create_directories(game / "game.cfg");
  auto j2 = info("0.1.13");
  EXPECT_EQ((*j2)["game_running"], false);
  EXPECT_EQ((*j2)["cfg_path"], nullptr);
  EXPECT_EQ((*j2)["cfg_writable"], false);
}

}  // namespace
}  // namespace qel::replays
