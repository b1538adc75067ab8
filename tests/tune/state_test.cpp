/*
 * Runs tune_state on the machine TuneEnv builds and checks its one JSON answer. That answer covers
 * whether the game runs, the settings file and its values, the registry values, the GPU
 * preference, the power plan and the backup. Each test changes one source (values, game folder,
 * the settings path, the tools on PATH) and checks which answers go absent while the rest are
 * still read.
 */
#include "tune_env.h"

namespace qel::tune::testenv {
namespace {

class TuneState : public TuneEnv {};

// The answer is compared as a dump against an ordered_json, so key order is checked too. Only
// fpstype and motionblur are reported: " 2 " is trimmed to "2", the empty element gives "", and
// the capitalised FPSTYPE and the bytes after it change nothing. Nothing was written for
// app_capture, so it is null, and the plan comes back lowercased.
TEST_F(TuneState, ReadsEverySourceInDeclaredOrder) {
  ASSERT_TRUE(pf::reg_write(GAME_BAR_KEY, GAME_MODE_VALUE, pf::RegValue::dword(1)));
  ASSERT_TRUE(pf::reg_write(GAME_CONFIG_KEY, DVR_VALUE, pf::RegValue::dword(0)));
  ASSERT_TRUE(pf::reg_write(GPU_PREF_KEY, exe_text(), pf::RegValue::sz("GpuPreference=1;")));
  set_plans({kBalanced, "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C"}, "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C");
  set_running(true);
  test::write_file(cfg, "<fpstype> 2 </fpstype><motionblur></motionblur><windowmode>true"
                        "<FPSTYPE>9</FPSTYPE>\xFF\xFE");

  const auto got = tune_state();
  ASSERT_TRUE(got) << got.error();
  const ordered_json want = {
      {"game_running", true},
      {"cfg_path", cfg.string()},
      {"cfg_writable", true},
      {"cfg", {{"fpstype", "2"}, {"motionblur", ""}}},
      {"game_mode", 1},
      {"dvr", 0},
      {"app_capture", nullptr},
      {"gpu", "GpuPreference=1;"},
      {"game_exe", exe.string()},
      {"power", "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"},
      {"high_perf", true},
      {"backup", false},
  };
  EXPECT_EQ(got->dump(), want.dump());
}

TEST_F(TuneState, NoGameFolderLeavesGameValuesAbsentAndReadsTheRest) {
  // With the executable and config.json both gone the game folder cannot be found, so the game
  // values go null and the registry and power plan are still read. A backup file holding only "{}"
  // still counts as a backup.
  fs::remove(exe);
  fs::remove(data / "config.json");
  ASSERT_TRUE(pf::reg_write(GAME_BAR_KEY, GAME_MODE_VALUE, pf::RegValue::dword(0)));
  test::write_file(data / "tune-backup.json", "{}");
  const auto got = tune_state();
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["cfg_path"], nullptr);
  EXPECT_EQ((*got)["game_exe"], nullptr);
  EXPECT_EQ((*got)["gpu"], nullptr);
  EXPECT_EQ((*got)["cfg"], ordered_json::object());
  EXPECT_EQ((*got)["cfg_writable"], false);
  EXPECT_EQ((*got)["game_mode"], 0);
  EXPECT_EQ((*got)["power"], kBalanced);
  EXPECT_EQ((*got)["high_perf"], true);
  EXPECT_EQ((*got)["backup"], true);
}

TEST_F(TuneState, AFolderNamedGameCfgIsNoSettingsFile) {
  // A directory at the settings path gives no cfg_path, but the executable beside it is still
  // found.
  fs::remove(cfg);
  fs::create_directory(cfg);
  const auto got = tune_state();
  EXPECT_EQ((*got)["cfg_path"], nullptr);
  EXPECT_EQ((*got)["cfg_writable"], false);
  EXPECT_EQ((*got)["game_exe"], exe.string());
}

TEST_F(TuneState, ToolsMissingFromPath) {
  set_running(true);
  // Without the tools, running and plan answers turn to false and null, while game.cfg is still
  // read; "1" is kCfg's fpstype.
  test::NoToolsGuard no_tools{dir / "nothing-here"};
  const auto got = tune_state();
  EXPECT_EQ((*got)["game_running"], false);
  EXPECT_EQ((*got)["power"], nullptr);
  EXPECT_EQ((*got)["high_perf"], false);
  EXPECT_EQ((*got)["cfg"]["fpstype"], "1");
}

// tasklist is asked once with a CSV filter on the game's image name, and powercfg is asked for the
// active scheme before the list.
TEST_F(TuneState, AskedToolsAndTheirArguments) {
  ASSERT_TRUE(tune_state());
  EXPECT_EQ(tool_calls("tasklist"),
            std::vector<json>{json({"/FI", "IMAGENAME eq FreeStyleReboot.exe", "/NH", "/FO", "CSV"})});
  EXPECT_EQ(tool_calls("powercfg"), (std::vector<json>{json({"/getactivescheme"}), json({"/list"})}));
}

}  // namespace
}  // namespace qel::tune::testenv
