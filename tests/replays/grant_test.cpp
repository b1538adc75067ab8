// Write access: the elevated grant run, and the command that starts it through the stand-in
// tools (whoami, powershell, icacls); refused access checked as an unprivileged user.
#include <gtest/gtest.h>


#include "platform/paths.h"
#include "platform/process.h"
#include "replays/commands.h"
#include "replays/grant.h"
#include "replays/powershell.h"
#include "replay_env.h"
#include "support/os_errors.h"
#include "support/unprivileged.h"
#include "zip_writer.h"

namespace qel::replays {
namespace {

using namespace test;

// A SID of the accepted form; the ExitCodes cases refuse a lower-case one and one that is too
// short.
constexpr const char* kSid = "S-1-5-21-1004336348-1177238915-682003330-1001";

// Each case calls grant_mode directly with a full command line and compares its exit code and the
// icacls grants logged. Expected codes are 2 for too few arguments; 3 for a bad SID, a missing
// folder or a folder whose parent is no game; and 0 once granted.
TEST(GrantMode, ExitCodes) {
  ReplayEnv env;
  fs::path game = ReplayEnv::make_game(env.root / "Game", true, true);
  fs::path replay = game / "replay";
  // A replay folder whose parent is no game folder, refused with 3.
  fs::path lone = env.root / "lone" / "replay";
  fs::create_directories(lone);
  // The settings file, named in capitals, is still granted when it lies beside the game, so the
  // match ignores letter case.
  qel::test::write_file(game / "GAME.CFG", "");
  const std::string p = "/opt/qel/qel-helper";
  struct Case {
    const char* why;
    std::vector<std::string> args;
    int code;
    std::vector<std::string> granted;  // "<path> <ace>" of each icacls call
  };
  const std::vector<Case> cases = {
      {"too few", {p, "--grant", replay.string()}, 2, {}},
      {"lower-case SID", {p, "--grant", replay.string(), "s-1-5-21"}, 3, {}},
      {"SID too short", {p, "--grant", replay.string(), "S-1"}, 3, {}},
      {"no such folder", {p, "--grant", (game / "nope").string(), kSid}, 3, {}},
      {"folder outside a game", {p, "--grant", lone.string(), kSid}, 3, {}},
      {"folder only", {p, "--grant", replay.string(), kSid}, 0, {replay.string() + " *" + kSid + ":(OI)(CI)M"}},
      {"settings file in capitals beside the game",
       {p, "--grant", replay.string(), kSid, (game / "GAME.CFG").string(), "ignored"},
       0,
       {replay.string() + " *" + kSid + ":(OI)(CI)M", (game / "GAME.CFG").string() + " *" + kSid + ":M"}},
      {"another file is passed over",
       {p, "--grant", replay.string(), kSid, (game / "other.cfg").string()},
       0,
       {replay.string() + " *" + kSid + ":(OI)(CI)M"}},
      {"settings file away from the game is passed over",
       {p, "--grant", replay.string(), kSid, (lone / "game.cfg").string()},
       0,
       {replay.string() + " *" + kSid + ":(OI)(CI)M"}},
  };
  for (const auto& c : cases) {
    // env.log is emptied before each case, so that env.calls("icacls") lists only this case's
    // grants.
    qel::test::write_file(env.log, "");
    EXPECT_EQ(grant_mode(c.args), c.code) << c.why;
    std::vector<std::string> granted;
    for (const auto& call : env.calls("icacls")) {
      auto a = call["args"].get<std::vector<std::string>>();
      // Each icacls call takes exactly three arguments: the path, /grant and the access entry.
      ASSERT_EQ(a.size(), 3u);
      EXPECT_EQ(a[1], "/grant");
      granted.push_back(a[0] + " " + a[2]);
    }
    EXPECT_EQ(granted, c.granted) << c.why;
  }

  // A failing icacls, or no tools found at all, gives exit code 1.
  env.state("icacls", {{"exit", 5}});
  EXPECT_EQ(grant_mode({p, "--grant", replay.string(), kSid}), 1);
  qel::test::NoToolsGuard no_tools(env.root / "none");
  EXPECT_EQ(grant_mode({p, "--grant", replay.string(), kSid}), 1);
}

// The elevated run receives each path as one argument, whatever blanks and quotes it holds.
TEST(GrantAccess, PathsReachIcaclsUnchanged) {
  ReplayEnv env;
  // A folder name with blanks, an apostrophe and curly quotes, each of which must reach icacls
  // unchanged.
  fs::path game = ReplayEnv::make_game(env.root / qel::platform::path_from_utf8("Joy City's ’Game‘"), true, true);
  env.pick(game / "replay");
  // powershell here runs QEL_GRANT_RUNNER, so the real grant mode handles the arguments that
  // powershell received.
  env.state("powershell", {{"program", QEL_GRANT_RUNNER}});

  auto r = grant_access("0.1.13");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["writable"], true);

  auto whoami = env.calls("whoami");
  ASSERT_EQ(whoami.size(), 1u);
  EXPECT_EQ(whoami[0]["args"], json({"/user", "/fo", "csv", "/nh"}));
  auto ps = env.calls("powershell");
  ASSERT_EQ(ps.size(), 1u);
  // The five arguments match the -NoProfile, -ExecutionPolicy Bypass, -EncodedCommand call built
  // in the refused-prompt test below.
  EXPECT_EQ(ps[0]["args"].size(), 5u);
  // argv is what the runner received: the replay folder, the SID that whoami answered and
  // game.cfg, each as one item.
  EXPECT_EQ(ps[0]["argv"], json({"--grant", (game / "replay").string(), kSid, (game / "game.cfg").string()}));
  auto icacls = env.calls("icacls");
  ASSERT_EQ(icacls.size(), 2u);
  EXPECT_EQ(icacls[0]["args"], json({(game / "replay").string(), "/grant", std::string("*") + kSid + ":(OI)(CI)M"}));
  EXPECT_EQ(icacls[1]["args"], json({(game / "game.cfg").string(), "/grant", std::string("*") + kSid + ":M"}));
}

TEST(GrantAccess, SentencesBeforeTheElevation) {
  ReplayEnv env;
  // With no replay folder, the command fails before whoami is ever run.
  EXPECT_EQ(grant_access("0.1.13").error(), "리플레이 폴더를 못 찾았습니다.");
  fs::path game = ReplayEnv::make_game(env.root / "Game");
  env.pick(game / "replay");
  // Three whoami answers without a usable SID: no commas, a lower-case SID, and a failing exit
  // with empty output.
  for (const json& state : {json{{"output", "no commas here\r\n"}}, json{{"output", "\"user\",\"s-1-5-21\"\r\n"}},
                            json{{"exit", 1}, {"output", ""}}}) {
    env.state("whoami", state);
    EXPECT_EQ(grant_access("0.1.13").error(), "지금 사용자 정보를 읽지 못했습니다.") << state.dump();
  }
  // Blanks after the commas and a trailing CRLF are tolerated; S-1-5-9 is accepted, as the argv
  // check further down shows.
  env.state("whoami", {{"output", "\"desk\\user\", \"S-1-5-9\" \r\n"}});
  {
    // powershell missing where tools are found: the system's sentence; whoami is still found.
    fs::path bin = env.root / "bin";
    fs::create_directories(bin);
#ifdef _WIN32
    fs::copy_file(standins_dir() + "/whoami.exe", bin / "whoami.exe");
    qel::test::ToolFolderGuard tools(bin);
#else
    fs::create_symlink(standins_dir() + "/whoami", bin / "whoami");
    EnvGuard path("PATH", bin.string());
#endif
    EXPECT_TRUE(qel::test::is_error_sentence(grant_access("0.1.13").error(), qel::test::kErrNotFound,
                                             "No such file or directory (os error 2)"));
  }
  // No game.cfg: the argument list has three items, and only the folder is granted.
  env.state("powershell", {{"program", QEL_GRANT_RUNNER}});
  ASSERT_TRUE(grant_access("0.1.13"));
  EXPECT_EQ(env.calls("powershell").back()["argv"], json({"--grant", (game / "replay").string(), "S-1-5-9"}));
  EXPECT_EQ(env.calls("icacls").size(), 1u);
}

// The elevation script run by a PowerShell that does what Windows PowerShell 5.1 does when
// Start-Process fails (the stand-in): a refused prompt ends PowerShell with a failure, never 0.
TEST(GrantAccess, ARefusedPromptEndsPowerShellWithAFailure) {
  ReplayEnv env;
  // No settings file is passed, so the script carries only the folder and the SID.
  const std::string script = elevation_script(QEL_GRANT_RUNNER, (env.root / "replay").string(), kSid, std::nullopt);
  const std::vector<std::string> args = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-EncodedCommand",
                                         encode_powershell_command(script)};
  env.state("powershell", {{"cancel", true}});
  auto refused = qel::platform::run_tool("powershell", args);
  ASSERT_TRUE(refused) << refused.error().sentence;
  EXPECT_NE(refused->exit_code, 0) << refused->err;
  // The runner exits with 3 because env.root/replay lies inside no game, and that code must come
  // back out of PowerShell.
  env.state("powershell", {{"program", QEL_GRANT_RUNNER}});
  auto ran = qel::platform::run_tool("powershell", args);
  ASSERT_TRUE(ran) << ran.error().sentence;
  EXPECT_EQ(ran->exit_code, 3) << "the runner's own exit code comes through";
}

// Windows PowerShell 5.1's Start-Process fails in a current folder whose path holds "[" or "]";
// the program's folder may ("QEL 도우미 [0.1.13]"), so powershell runs in the system folder.
TEST(GrantAccess, PowerShellRunsInTheSystemFolder) {
  ReplayEnv env;
  fs::path game = ReplayEnv::make_game(env.root / "Game");
  env.pick(game / "replay");
  env.state("powershell", {{"program", QEL_GRANT_RUNNER}});
  const fs::path unpacked = env.root / qel::platform::path_from_utf8("QEL 도우미 [0.1.13]");
  fs::create_directories(unpacked);
  // Restores the previous current folder when the scope ends, including when an assertion returns
  // early.
  struct InFolder {
    fs::path before = fs::current_path();
    explicit InFolder(const fs::path& p) { fs::current_path(p); }
    ~InFolder() { fs::current_path(before); }
  } in_unpacked(unpacked);

  ASSERT_TRUE(grant_access("0.1.13"));
  auto ps = env.calls("powershell");
  ASSERT_EQ(ps.size(), 1u);
  // The recorded working folder is the system folder, not the bracketed folder the test runs in.
  EXPECT_EQ(ps[0]["cwd"], qel::platform::path_to_utf8(qel::platform::system_folder()));
  EXPECT_EQ(env.calls("icacls").size(), 1u) << "the elevated run took place";
}

// As the user the grant is for: cancelled, granted without effect, granted.
TEST(GrantAccess, OutcomesAsTheUser) {
  if (qel::test::kWindows) GTEST_SKIP() << "Wine refuses no access: a folder without write access cannot be made";
  // The privileged pass hands the replay folder to the unprivileged user as read-only (0555),
  // makes the tool state files writable so that the second pass can rewrite them, then runs this
  // test again as that user.
  if (!qel::test::in_unprivileged_run()) {
    ReplayEnv env;
    fs::path game = ReplayEnv::make_game(env.root / "Game");
    fs::path replay = game / "replay";
    ASSERT_TRUE(qel::test::give_to_unprivileged_user(replay));
    ASSERT_TRUE(qel::test::set_mode(replay, 0555));
    env.pick(replay);
    for (const char* tool : {"powershell", "icacls"}) {
      env.state(tool, json::object());
      qel::test::set_mode(env.root / (std::string(tool) + ".json"), 0666);
    }
    qel::test::run_this_test_unprivileged({{"FIXTURE_ROOT", env.root.path().string()}});
    // Two icacls calls, one for each run that got through the prompt; there is no game.cfg, so
    // each run grants only the folder, and the cancelled run adds none.
    EXPECT_EQ(env.calls("icacls").size(), 2u);
    return;
  }
  // Unprivileged pass: tool states are written straight into the fixture folder given by
  // FIXTURE_ROOT.
  const fs::path root = std::getenv("FIXTURE_ROOT");
  auto state = [&](const char* tool, const json& j) { qel::test::write_file(root / (std::string(tool) + ".json"), j.dump()); };
  EXPECT_EQ((*info("0.1.13"))["writable"], false);

  state("powershell", {{"program", QEL_GRANT_RUNNER}, {"cancel", true}});
  EXPECT_EQ(grant_access("0.1.13").error(), "관리자 확인을 취소했거나 권한을 주지 못했습니다.");

  state("powershell", {{"program", QEL_GRANT_RUNNER}});
  // icacls succeeds but changes nothing, so the folder is still unwritable afterwards and a
  // different sentence is returned.
  state("icacls", {{"exit", 0}, {"apply", false}});
  EXPECT_EQ(grant_access("0.1.13").error(), "권한을 줬는데도 아직 쓸 수 없습니다.");

  state("icacls", {{"exit", 0}, {"apply", true}});
  auto granted = grant_access("0.1.13");
  ASSERT_TRUE(granted) << granted.error();
  EXPECT_EQ((*granted)["writable"], true);
}

// A picked folder whose parent is no game folder: the elevated run refuses it (exit 3).
TEST(GrantAccess, PickedFolderOutsideTheGame) {
  if (qel::test::kWindows) GTEST_SKIP() << "Wine refuses no access: a folder without write access cannot be made";
  // The read-only lone folder makes the unprivileged user ask for a grant; the elevated runner
  // exits 3 because its parent is no game folder, and that failure gives the same sentence as a
  // cancelled prompt.
  if (!qel::test::in_unprivileged_run()) {
    ReplayEnv env;
    fs::path lone = env.root / "lone";
    fs::create_directories(lone);
    qel::test::set_mode(lone, 0555);
    env.pick(lone);
    env.state("powershell", {{"program", QEL_GRANT_RUNNER}});
    qel::test::run_this_test_unprivileged();
    return;
  }
  EXPECT_EQ(grant_access("0.1.13").error(), "관리자 확인을 취소했거나 권한을 주지 못했습니다.");
}

// Without write access, the folder card, renames and imports tell that access was refused.
TEST(RefusedAccess, AsTheUser) {
  if (qel::test::kWindows) GTEST_SKIP() << "Wine refuses no access: a folder without write access cannot be made";
  if (!qel::test::in_unprivileged_run()) {
    ReplayEnv env;
    fs::path replay = env.replay_folder();
    qel::test::write_file(replay / "a.rep", "a");
    // The data folder is the user's own, as on a real PC: only the replay folder refuses.
    ASSERT_TRUE(qel::test::give_to_unprivileged_user(env.data()));
    // One valid replay and one invalid file, both of which must count as bad when the folder
    // refuses writes.
    qel::test::write_file(env.root / "in.zip",
                          make_zip({plain_item("x.rep", as_text(replay_bytes(300, 1))), plain_item("y.rep", "not a replay")}));
    qel::test::run_this_test_unprivileged({{"FIXTURE_ROOT", env.root.path().string()}});
    // Back in the privileged pass, the existing replay is untouched and nothing was imported.
    EXPECT_TRUE(fs::exists(replay / "a.rep"));
    EXPECT_FALSE(fs::exists(replay / "x.rep"));
    return;
  }
  const fs::path root = std::getenv("FIXTURE_ROOT");
  EXPECT_EQ((*info("0.1.13"))["writable"], false);
  // The refused rename counts as one failure, with denied set and no pairs listed.
  EXPECT_EQ(rename_batch({{"a.rep", "b.rep"}})->dump(),
            R"({"done":0,"skipped":0,"failed":1,"denied":true,"pairs":[]})");
  // The refused import counts both items as bad, the valid replay included, and sets denied.
  EXPECT_EQ(import_zip((root / "in.zip").string())->dump(),
            R"({"added":0,"same":0,"renamed":0,"bad":2,"denied":true,"names":[]})");
}

}  // namespace
}  // namespace qel::replays
