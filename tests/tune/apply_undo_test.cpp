#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/os_errors.h"
#include "support/unprivileged.h"
#include "tune/writes.h"
#include "tune_env.h"

namespace qel::tune::testenv {
namespace {

constexpr const char* kGameRunningApply = "게임이 켜져 있어 게임 설정은 바꾸지 않았습니다.";
constexpr const char* kGameRunningUndo =
    "게임이 켜져 있어 게임 설정은 아직 안 되돌렸습니다. 게임을 끈 뒤 다시 눌러 주세요.";
constexpr const char* kNoHighPerf = "이 PC 에는 「고성능」 전원 계획이 없습니다(노트북에서 흔합니다).";
constexpr const char* kDenied = "Permission denied (os error 13)";

// Every id switched on, as the busiest preset and the GPU row send them.
const std::vector<TuneChange> kEverything = {
    {"cfg:fpstype", "0"},      {"cfg:bEnableVsync", "false"}, {"cfg:motionblur", "false"},
    {"cfg:footdusteffect", "false"}, {"cfg:itemeffect", "false"}, {"cfg:balleffect", "false"},
    {"cfg:windowmode", "false"}, {"win:gamemode", "true"},    {"win:dvroff", "true"},
    {"win:gpu", "true"},       {"win:power", "true"},
};

// Builds the game.cfg text that apply(kEverything) must leave: the six flags become false and
// fpstype becomes 0, each through set_cfg_value on its first tag pair. The dereferences require
// kCfg to contain every one of these tags.
std::string replaced_all(std::string text) {
  for (const char* key : {"bEnableVsync", "motionblur", "footdusteffect", "itemeffect", "balleffect", "windowmode"}) {
    text = *set_cfg_value(text, key, "false");
  }
  return *set_cfg_value(text, "fpstype", "0");
}

class TuneApplyUndo : public TuneEnv {};

TEST_F(TuneApplyUndo, ApplyEverythingThenUndoRestoresEverything) {
  // DVR starts at 1 so that its original is backed up as a number, while the other registry values
  // start absent and are backed up as null.
  ASSERT_TRUE(pf::reg_write(GAME_CONFIG_KEY, DVR_VALUE, pf::RegValue::dword(1)));
  const auto applied = apply(kEverything);
  ASSERT_TRUE(applied) << applied.error();

  EXPECT_EQ(test::read_file(cfg), replaced_all(kCfg));
  EXPECT_EQ(test::read_file(data / "game.cfg.orig"), kCfg);
  EXPECT_EQ(dword(GAME_BAR_KEY, GAME_MODE_VALUE), 1u);
  EXPECT_EQ(dword(GAME_CONFIG_KEY, DVR_VALUE), 0u);
  EXPECT_EQ(dword(GAME_DVR_KEY, APP_CAPTURE_VALUE), 0u);
  EXPECT_EQ(reg(GPU_PREF_KEY, exe_text()), pf::RegValue::sz("GpuPreference=2;"));
  EXPECT_EQ(active_plan(), HIGH_PERF_GUID);
  // The backup holds originals, not the new values. game.cfg entries are the text that stood
  // between the tags, and registry entries are numbers or null when absent. win:dvroff is saved as
  // the two entries win:dvr and win:appcapture, and win:power holds the plan that was active.
  EXPECT_EQ(backup(), json::parse(R"({
      "cfg:bEnableVsync": "true", "cfg:balleffect": "true", "cfg:footdusteffect": "true",
      "cfg:fpstype": "1", "cfg:itemeffect": "true", "cfg:motionblur": "true", "cfg:windowmode": "true",
      "win:appcapture": null, "win:dvr": 1, "win:gamemode": null, "win:gpu": null,
      "win:power": "381b4222-f694-41f0-9685-ff5bb260df2e"})"));
  // The answer's "backup" flag tells whether a backup remains, and "cfg" echoes game.cfg's values
  // after the change.
  EXPECT_EQ((*applied)["backup"], true);
  EXPECT_EQ((*applied)["cfg"]["fpstype"], "0");
  // Sorted keys, two-space indent: the data folder's file form.
  EXPECT_TRUE(test::read_file(data / "tune-backup.json").starts_with("{\n  \"cfg:bEnableVsync\": \"true\",\n"));

  // Undo deletes values whose original was null, writes numbers back, rewrites game.cfg and
  // switches the plan back. Only when everything is restored does it delete the backup.
  const auto undone = tune_undo();
  ASSERT_TRUE(undone) << undone.error();
  EXPECT_EQ(test::read_file(cfg), kCfg);
  EXPECT_EQ(reg(GAME_BAR_KEY, GAME_MODE_VALUE), std::nullopt);
  EXPECT_EQ(dword(GAME_CONFIG_KEY, DVR_VALUE), 1u);
  EXPECT_EQ(reg(GAME_DVR_KEY, APP_CAPTURE_VALUE), std::nullopt);
  EXPECT_EQ(reg(GPU_PREF_KEY, exe_text()), std::nullopt);
  EXPECT_EQ(active_plan(), kBalanced);
  EXPECT_FALSE(has_backup());
  EXPECT_EQ((*undone)["backup"], false);
  // Undo leaves the one-time copy made by the first apply in place.
  EXPECT_TRUE(fs::exists(data / "game.cfg.orig"));
}

TEST_F(TuneApplyUndo, SwitchingOff) {
  // A GPU preference exists beforehand, so switching win:gpu off has something to delete and
  // something to back up.
  ASSERT_TRUE(pf::reg_write(GPU_PREF_KEY, exe_text(), pf::RegValue::sz("GpuPreference=1;")));
  // "false", "no" and "" all switch an id off. For DVR and app capture that means writing 1, for
  // game mode 0, for the GPU entry deleting it, and for the plan leaving it as it is.
  const auto got = apply({{"win:dvroff", "false"}, {"win:gamemode", "no"}, {"win:gpu", ""}, {"win:power", "false"}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(dword(GAME_CONFIG_KEY, DVR_VALUE), 1u);
  EXPECT_EQ(dword(GAME_DVR_KEY, APP_CAPTURE_VALUE), 1u);
  EXPECT_EQ(dword(GAME_BAR_KEY, GAME_MODE_VALUE), 0u);
  EXPECT_EQ(reg(GPU_PREF_KEY, exe_text()), std::nullopt);
  EXPECT_EQ(active_plan(), kBalanced);
  // The plan is only read, never switched, yet its GUID is still backed up below.
  EXPECT_EQ(tool_calls("powercfg").size(), 4u) << "two state readings, no /setactive";
  EXPECT_EQ(backup()["win:gpu"], "GpuPreference=1;");
  EXPECT_EQ(backup()["win:power"], kBalanced);
}

TEST_F(TuneApplyUndo, SecondApplyKeepsTheFirstOriginals) {
  // fpstype is given twice. game.cfg ends with the last value, but the backup keeps the value read
  // before the first change.
  ASSERT_TRUE(apply({{"cfg:fpstype", "0"}, {"cfg:fpstype", "2"}, {"win:gamemode", "true"}}));
  EXPECT_EQ(get_cfg_value(test::read_file(cfg), "fpstype"), "2");
  EXPECT_EQ(backup(), json::parse(R"({"cfg:fpstype": "1", "win:gamemode": null})"));

  // After a hand edit, the second apply adds only ids that are not yet in the backup (windowmode).
  // fpstype keeps its first original, 1, rather than the hand-written 3.
  test::write_file(cfg, "<fpstype> 3 </fpstype><windowmode>true</windowmode>");  // changed by hand
  ASSERT_TRUE(apply({{"cfg:fpstype", "1"}, {"cfg:windowmode", "false"}, {"win:gamemode", "false"}}));
  EXPECT_EQ(test::read_file(cfg), "<fpstype>1</fpstype><windowmode>false</windowmode>");
  EXPECT_EQ(backup(), json::parse(R"({"cfg:fpstype": "1", "cfg:windowmode": "true", "win:gamemode": null})"));
  EXPECT_EQ(test::read_file(data / "game.cfg.orig"), kCfg) << "the copy is made once";
}

TEST_F(TuneApplyUndo, ValuesOutsideTheChoicesAreIgnoredQuietly) {
  // Each entry is refused for its own reason: out of range, leading zero, empty, wrong letter case
  // in the value or in the key, an unknown cfg key, an unknown win id, or no prefix at all.
  // Nothing changes, no copy is made, yet an empty backup object is written, so the flag is true.
  const auto got = apply({{"cfg:fpstype", "4"},
                          {"cfg:fpstype", "01"},
                          {"cfg:fpstype", ""},
                          {"cfg:windowmode", "True"},
                          {"cfg:FPSTYPE", "1"},
                          {"cfg:nick", "x"},
                          {"win:other", "true"},
                          {"misc", "true"}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(test::read_file(cfg), kCfg);
  EXPECT_FALSE(fs::exists(data / "game.cfg.orig"));
  EXPECT_EQ(backup(), json::object());
  EXPECT_EQ((*got)["backup"], true);
}

TEST_F(TuneApplyUndo, KeyWithoutTagsInGameCfgGetsNoBackupEntry) {
  // game.cfg has no motionblur tags, so that id is skipped without a backup entry. fpstype already
  // reads 1 but is still rewritten, which is why the copy gets made.
  test::write_file(cfg, "<fpstype>1</fpstype>");
  ASSERT_TRUE(apply({{"cfg:motionblur", "false"}, {"cfg:fpstype", "1"}}));
  EXPECT_EQ(backup(), json::parse(R"({"cfg:fpstype": "1"})"));
  EXPECT_EQ(test::read_file(data / "game.cfg.orig"), "<fpstype>1</fpstype>") << "same value still rewrites";
}

TEST_F(TuneApplyUndo, GameRunningLeavesGameCfgAndChangesWindows) {
  // While the game runs, game.cfg is left alone and gets no backup entry. The Windows change still
  // happens, even though the answer is an error.
  set_running(true);
  const auto got = apply({{"cfg:fpstype", "0"}, {"win:gamemode", "true"}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), kGameRunningApply);
  EXPECT_EQ(test::read_file(cfg), kCfg);
  EXPECT_EQ(dword(GAME_BAR_KEY, GAME_MODE_VALUE), 1u);
  EXPECT_EQ(backup(), json::parse(R"({"win:gamemode": null})"));
}

TEST_F(TuneApplyUndo, ProblemsAreJoinedInOrder) {
  set_running(true);
  // Only the balanced and saver plans exist and saver is active. The game.cfg problem comes first
  // in the answer, although win:power is listed first.
  set_plans({kBalanced, kSaver}, kSaver);
  const auto got = apply({{"win:power", "true"}, {"cfg:fpstype", "0"}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), std::string(kGameRunningApply) + " " + kNoHighPerf);
  EXPECT_EQ(backup()["win:power"], kSaver) << "the plan before is saved all the same";
}

TEST_F(TuneApplyUndo, GpuWithoutTheExecutable) {
  // With the executable removed and config.json giving only replay_dir, win:gpu fails before
  // anything is backed up for it.
  fs::remove(exe);
  test::write_file(data / "config.json", json{{"replay_dir", (game / "replay").string()}}.dump());
  const auto got = apply({{"win:gpu", "true"}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "게임 실행 파일을 못 찾았습니다.");
  EXPECT_EQ(backup(), json::object());
}

TEST_F(TuneApplyUndo, RegistryDenialsGiveTheirTexts) {
  if (test::kWindows) GTEST_SKIP() << "Wine does not enforce key security: refusals are the stand-in's";
  deny("HKCU\\Software\\Microsoft\\GameBar");
  deny("HKCU\\System\\GameConfigStore");
  deny("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\GameDVR");
  deny("HKCU\\Software\\Microsoft\\DirectX");
  const auto got = apply({{"win:gamemode", "true"}, {"win:dvroff", "true"}, {"win:gpu", "true"}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), std::string(kDenied) + " " + kDenied + " " + kDenied) << "one text for the two DVR values";
  EXPECT_EQ(backup(), json::parse(R"({"win:appcapture": null, "win:dvr": null, "win:gamemode": null, "win:gpu": null})"));
}

TEST_F(TuneApplyUndo, FailedBackupWriteChangesNothing) {
  // The backup write fails, and every check below confirms that apply stopped before touching
  // game.cfg, the registry or the plan. is_error_sentence accepts the platform's own wording of
  // the failure.
  fs::create_directory(data / "tune-backup.json");  // the backup's name is taken by a folder
  const auto got = apply(kEverything);
  ASSERT_FALSE(got);
  EXPECT_TRUE(test::is_error_sentence(got.error(), test::kErrIsFolder, "Is a directory (os error 21)")) << got.error();
  EXPECT_EQ(test::read_file(cfg), kCfg);
  EXPECT_FALSE(fs::exists(data / "game.cfg.orig"));
  EXPECT_EQ(reg(GAME_BAR_KEY, GAME_MODE_VALUE), std::nullopt);
  EXPECT_EQ(reg(GAME_CONFIG_KEY, DVR_VALUE), std::nullopt);
  EXPECT_EQ(reg(GPU_PREF_KEY, exe_text()), std::nullopt);
  EXPECT_EQ(active_plan(), kBalanced);
  EXPECT_TRUE(fs::is_directory(data / "tune-backup.json")) << "no backup written";
}

TEST_F(TuneApplyUndo, RefusedGameCfgWriteKeepsTheBackup) {
  if (!test::in_unprivileged_run()) {
    // The root half only re-runs this test as the unprivileged user with PATH limited to the
    // system folders. The checks below run inside that re-run.
    test::EnvGuard tools{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"};
    test::run_this_test_unprivileged();
    return;
  }
  // Mode 0444 leaves game.cfg unwritable for the unprivileged user. The game.cfg write is refused,
  // while the Windows setting and both backup entries still go through.
  ASSERT_TRUE(test::set_mode(cfg, 0444));
  const auto got = apply({{"cfg:fpstype", "0"}, {"win:gamemode", "true"}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "game.cfg 에 쓸 권한이 없습니다(리플레이 탭의 「쓰기 권한 받기」를 먼저 해 주세요).");
  EXPECT_EQ(test::read_file(cfg), kCfg);
  EXPECT_EQ(dword(GAME_BAR_KEY, GAME_MODE_VALUE), 1u);
  EXPECT_EQ(backup(), json::parse(R"({"cfg:fpstype": "1", "win:gamemode": null})"));

  // Undo cannot write it either: nothing further is restored and the backup stays.
  const auto undone = tune_undo();
  ASSERT_FALSE(undone);
  // Undo stops at the refused game.cfg: game mode stays 1, the backup stays, and the state reports
  // game.cfg as unwritable.
  EXPECT_EQ(undone.error(), "Permission denied (os error 13)");
  EXPECT_EQ(dword(GAME_BAR_KEY, GAME_MODE_VALUE), 1u);
  EXPECT_TRUE(has_backup());
  EXPECT_EQ((*tune_state())["cfg_writable"], false);
}

#ifdef _WIN32
// A hidden or system game.cfg is changed and put back in place, keeping its attributes; a
// read-only one is not touched: the answer names the attribute (the grant run cannot lift it)
// and nothing is left pending.
TEST_F(TuneApplyUndo, GameCfgAttributes) {
  // Only these three attribute bits are compared, so other bits the rewrite may set or clear do
  // not matter.
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
  for (DWORD attributes : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM}}) {
    ASSERT_TRUE(::SetFileAttributesW(cfg.c_str(), attributes));
    const auto applied = apply({{"cfg:fpstype", "0"}});
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(get_cfg_value(test::read_file(cfg), "fpstype"), "0");
    EXPECT_EQ(::GetFileAttributesW(cfg.c_str()) & kept, attributes);
    const auto undone = tune_undo();
    ASSERT_TRUE(undone) << undone.error();
    EXPECT_EQ(test::read_file(cfg), kCfg);
    EXPECT_EQ(::GetFileAttributesW(cfg.c_str()) & kept, attributes);
  }
  // A read-only game.cfg is refused with CFG_READ_ONLY by both apply and undo. The Windows
  // settings still change, and no game-cfg.pending file is left behind.
  ASSERT_TRUE(::SetFileAttributesW(cfg.c_str(), FILE_ATTRIBUTE_READONLY));
  const auto applied = apply({{"cfg:fpstype", "0"}, {"win:gamemode", "true"}});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), CFG_READ_ONLY);
  EXPECT_EQ(dword(GAME_BAR_KEY, GAME_MODE_VALUE), 1u) << "the Windows settings go on";
  const auto undone = tune_undo();
  ASSERT_FALSE(undone);
  EXPECT_EQ(undone.error(), CFG_READ_ONLY);
  EXPECT_EQ(test::read_file(cfg), kCfg);
  EXPECT_FALSE(fs::exists(data / "game-cfg.pending"));
  EXPECT_EQ(backup(), json::parse(R"({"cfg:fpstype": "1", "win:gamemode": null})"));
  ::SetFileAttributesW(cfg.c_str(), FILE_ATTRIBUTE_NORMAL);
}
#endif

TEST_F(TuneApplyUndo, MissingGameCfgStillChangesWindows) {
  fs::remove(cfg);
  if (test::kWindows) {
    fs::create_directory(cfg);  // Wine makes no symbolic links: a folder is no regular file either
  } else {
    fs::create_symlink(dir / "nowhere", cfg);  // dangling: no regular file, so it counts as absent
  }
  // A game.cfg that is no regular file is passed over without an error and without a backup entry.
  // The Windows change still happens.
  ASSERT_TRUE(apply({{"cfg:fpstype", "0"}, {"win:gamemode", "true"}}));
  EXPECT_EQ(dword(GAME_BAR_KEY, GAME_MODE_VALUE), 1u);
  EXPECT_EQ(backup(), json::parse(R"({"win:gamemode": null})"));
}

TEST_F(TuneApplyUndo, UndoWhileTheGameRunsKeepsOnlyTheGameCfgEntries) {
  // Undo while the game runs restores and drops the Windows entries but keeps the game.cfg entries
  // and game.cfg itself. Once the game stops, a second undo finishes the job.
  ASSERT_TRUE(apply({{"cfg:fpstype", "0"}, {"cfg:windowmode", "false"}, {"win:gamemode", "true"}, {"win:power", "true"}}));
  set_running(true);
  const auto first = tune_undo();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), kGameRunningUndo);
  EXPECT_EQ(reg(GAME_BAR_KEY, GAME_MODE_VALUE), std::nullopt);
  EXPECT_EQ(active_plan(), kBalanced);
  EXPECT_EQ(get_cfg_value(test::read_file(cfg), "fpstype"), "0");
  EXPECT_EQ(test::read_file(data / "tune-backup.json"),
            "{\n  \"cfg:fpstype\": \"1\",\n  \"cfg:windowmode\": \"true\"\n}");

  set_running(false);
  const auto second = tune_undo();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(test::read_file(cfg), kCfg);
  EXPECT_FALSE(has_backup());
}

TEST_F(TuneApplyUndo, UndoOfEachStoredForm) {
  struct Case {
    const char* name;
    const char* backup;
    // Expected values after undo; nullopt means the value was deleted.
    std::optional<std::uint64_t> mode, dvr_value, capture;
  };
  // Every value starts at 7, so a deleted, rewritten or untouched value can be told apart. Only a
  // non-negative whole number is written back, as its low 32 bits: 8589934593 is 2^33+1, which
  // gives 1. Null, negatives, fractions and text delete the value, and win:appcapture acts only
  // together with win:dvr.
  const Case cases[] = {
      {"null deletes", R"({"win:gamemode": null})", std::nullopt, 7, 7},
      {"number written", R"({"win:gamemode": 1})", 1, 7, 7},
      {"negative deletes", R"({"win:gamemode": -1})", std::nullopt, 7, 7},
      {"fraction deletes", R"({"win:gamemode": 1.5})", std::nullopt, 7, 7},
      {"text deletes", R"({"win:gamemode": "1"})", std::nullopt, 7, 7},
      {"low 32 bits", R"({"win:gamemode": 8589934593})", 1, 7, 7},
      {"dvr without app capture", R"({"win:dvr": 1})", 7, 1, std::nullopt},
      {"app capture alone changes nothing", R"({"win:appcapture": 1})", 7, 7, 7},
      {"both", R"({"win:dvr": 0, "win:appcapture": null})", 7, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    // Reset all three values before each case, because the previous case deleted or rewrote some
    // of them.
    for (auto [key, name] : {std::pair{GAME_BAR_KEY, GAME_MODE_VALUE}, std::pair{GAME_CONFIG_KEY, DVR_VALUE},
                             std::pair{GAME_DVR_KEY, APP_CAPTURE_VALUE}}) {
      ASSERT_TRUE(pf::reg_write(key, name, pf::RegValue::dword(7)));
    }
    test::write_file(data / "tune-backup.json", c.backup);
    ASSERT_TRUE(tune_undo()) << c.name;
    EXPECT_EQ(dword(GAME_BAR_KEY, GAME_MODE_VALUE), c.mode) << c.name;
    EXPECT_EQ(dword(GAME_CONFIG_KEY, DVR_VALUE), c.dvr_value) << c.name;
    EXPECT_EQ(dword(GAME_DVR_KEY, APP_CAPTURE_VALUE), c.capture) << c.name;
    EXPECT_FALSE(has_backup()) << c.name;
  }
}

TEST_F(TuneApplyUndo, UndoEdgeCases) {
  // Not an object: nothing restored, the file stays.
  test::write_file(data / "tune-backup.json", R"(["win:gamemode"])");
  ASSERT_TRUE(tune_undo());
  EXPECT_TRUE(has_backup());

  // No power plan saved: powercfg is not asked to switch.
  test::write_file(data / "tune-backup.json", R"({"win:power": null, "cfg:fpstype": 3, "cfg:gone": "x"})");
  ASSERT_TRUE(tune_undo());
  for (const auto& call : tool_calls("powercfg")) EXPECT_NE(call[0], "/setactive");
  EXPECT_EQ(test::read_file(cfg), kCfg) << "non-text and tagless entries are passed over";
  EXPECT_FALSE(has_backup());

  // A GPU entry without the executable is passed over and the backup still goes.
  ASSERT_TRUE(pf::reg_write(GPU_PREF_KEY, exe_text(), pf::RegValue::sz("GpuPreference=2;")));
  fs::remove(exe);
  test::write_file(data / "tune-backup.json", R"({"win:gpu": null})");
  ASSERT_TRUE(tune_undo());
  EXPECT_TRUE(reg(GPU_PREF_KEY, exe_text()));
  EXPECT_FALSE(has_backup());

  // Game.cfg entries while game.cfg is gone: Windows values restored, backup deleted.
  fs::remove(cfg);
  // With game.cfg gone, its entries are dropped and the Windows value is still restored.
  test::write_file(data / "tune-backup.json", R"({"cfg:fpstype": "1", "win:gamemode": 0})");
  ASSERT_TRUE(tune_undo());
  EXPECT_EQ(dword(GAME_BAR_KEY, GAME_MODE_VALUE), 0u);
  EXPECT_FALSE(has_backup());
}

TEST_F(TuneApplyUndo, UndoKeepsARefusedEntryForTheNextUndo) {
  if (test::kWindows) GTEST_SKIP() << "Wine does not enforce key security: refusals are the stand-in's";
  ASSERT_TRUE(pf::reg_write(GAME_CONFIG_KEY, DVR_VALUE, pf::RegValue::dword(1)));
  ASSERT_TRUE(apply(kEverything));
  // The denial arrives after apply, so only win:gamemode fails during undo. The other entries are
  // restored and removed, and the flag stays true.
  deny("HKCU\\Software\\Microsoft\\GameBar");

  const auto first = tune_undo();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["backup"], true) << "the undo button stays for another try";
  EXPECT_EQ(test::read_file(cfg), kCfg);
  EXPECT_EQ(dword(GAME_CONFIG_KEY, DVR_VALUE), 1u);
  EXPECT_EQ(reg(GAME_DVR_KEY, APP_CAPTURE_VALUE), std::nullopt);
  EXPECT_EQ(reg(GPU_PREF_KEY, exe_text()), std::nullopt);
  EXPECT_EQ(active_plan(), kBalanced);
  EXPECT_EQ(test::read_file(data / "tune-backup.json"), "{\n  \"win:gamemode\": null\n}");

  json doc = json::parse(test::read_file(dir / "reg.json"));
  doc.erase("denied");
  test::write_file(dir / "reg.json", doc.dump());
  EXPECT_EQ(dword(GAME_BAR_KEY, GAME_MODE_VALUE), 1u) << "still as the apply left it";
  const auto second = tune_undo();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(reg(GAME_BAR_KEY, GAME_MODE_VALUE), std::nullopt);
  EXPECT_FALSE(has_backup());
  EXPECT_EQ((*second)["backup"], false);
}

TEST_F(TuneApplyUndo, UndoKeepsExactlyTheEntriesItCouldNotRestore) {
  if (test::kWindows) GTEST_SKIP() << "Wine does not enforce key security: refusals are the stand-in's";
  // A denied key also covers the keys below it. The HKCU\System and HKCU\Software cases depend on
  // this.
  const std::string gpu = R"("win:gpu": "GpuPreference=1;")";
  struct Case {
    const char* name;
    std::string backup;
    const char* denied;  // a registry key refused during the undo, or nothing
    std::string kept;    // the backup afterwards; "" when it is deleted
  };
  // win:dvr and win:appcapture are kept or dropped as a pair. win:appcapture alone is removed from
  // the backup even under a denial, and deleting an already absent value counts as restored.
  const Case cases[] = {
      {"nothing to delete", R"({"win:gamemode": null})", nullptr, ""},
      {"refused delete", R"({"win:gamemode": null})", "HKCU\\Software\\Microsoft\\GameBar",
       R"({"win:gamemode": null})"},
      {"refused write", R"({"win:gamemode": 1, "win:dvr": 0})", "HKCU\\Software\\Microsoft\\GameBar",
       R"({"win:gamemode": 1})"},
      {"app capture refused keeps both", R"({"win:dvr": 1, "win:appcapture": null})",
       "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\GameDVR",
       R"({"win:dvr": 1, "win:appcapture": null})"},
      {"DVR refused keeps both", R"({"win:dvr": 1, "win:appcapture": 0})", "HKCU\\System\\GameConfigStore",
       R"({"win:dvr": 1, "win:appcapture": 0})"},
      {"DVR refused without app capture", R"({"win:dvr": 1})", "HKCU\\System", R"({"win:dvr": 1})"},
      {"app capture alone is passed over", R"({"win:appcapture": 1})", "HKCU\\Software", ""},
      {"GPU refused", "{" + gpu + "}", "HKCU\\Software\\Microsoft\\DirectX", "{" + gpu + "}"},
      {"power plan that powercfg refuses", R"({"win:power": "00000000-0000-0000-0000-000000000000"})", nullptr,
       R"({"win:power": "00000000-0000-0000-0000-000000000000"})"},
      {"passed over on purpose", R"({"win:power": null, "cfg:fpstype": 3, "misc": 1, "win:other": 2})",
       "HKCU\\Software", ""},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "reg.json");
    if (c.denied) deny(c.denied);
    test::write_file(data / "tune-backup.json", c.backup);
    const auto got = tune_undo();
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    EXPECT_EQ((*got)["backup"], !c.kept.empty()) << c.name;
    if (c.kept.empty()) {
      EXPECT_FALSE(has_backup()) << c.name;
    } else if (has_backup()) {
      EXPECT_EQ(backup(), json::parse(c.kept)) << c.name;
    } else {
      ADD_FAILURE() << c.name << ": the backup was deleted";
    }
  }

  // powercfg that cannot be started at all.
  test::NoToolsGuard no_tools{dir / "empty"};
  test::write_file(data / "tune-backup.json", R"({"win:power": "381b4222-f694-41f0-9685-ff5bb260df2e"})");
  ASSERT_TRUE(tune_undo());
  EXPECT_EQ(backup(), json::parse(R"({"win:power": "381b4222-f694-41f0-9685-ff5bb260df2e"})"));
}

TEST_F(TuneApplyUndo, UndoWhileTheGameRunsAlsoKeepsRefusedWindowsEntries) {
  if (test::kWindows) GTEST_SKIP() << "Wine does not enforce key security: refusals are the stand-in's";
  // The game.cfg entries stay because the game is running and win:gamemode stays because its key
  // is refused. win:dvr is restored and dropped.
  set_running(true);
  deny("HKCU\\Software\\Microsoft\\GameBar");
  test::write_file(data / "tune-backup.json", R"({"cfg:fpstype": "1", "win:gamemode": 1, "win:dvr": 1})");
  const auto got = tune_undo();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), kGameRunningUndo);
  EXPECT_EQ(dword(GAME_CONFIG_KEY, DVR_VALUE), 1u);
  EXPECT_EQ(test::read_file(data / "tune-backup.json"), "{\n  \"cfg:fpstype\": \"1\",\n  \"win:gamemode\": 1\n}");
}

TEST_F(TuneApplyUndo, UndoWithoutBackupAnswersTheState) {
  // Without a backup, undo succeeds, changes nothing and reports no backup.
  const auto got = tune_undo();
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["backup"], false);
  EXPECT_EQ(test::read_file(cfg), kCfg);
}

}  // namespace
}  // namespace qel::tune::testenv
