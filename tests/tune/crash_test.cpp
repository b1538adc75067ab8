// game.cfg, its copy and the backup when tune_apply or tune_undo is killed part way: the
// platform's crash-test seam kills the step (run in a process of its own) after N bytes
// written or N renames, for N spread over the whole step. After the program's next start and
// a tuning command, game.cfg is byte for byte its old or its new content, and the copy
// game.cfg.orig, when there is one, is whole.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "support/unprivileged.h"
#include "tune/writes.h"
#include "tune_env.h"

namespace qel::tune::testenv {
namespace {

const std::vector<TuneChange> kChanges = {
    {"cfg:fpstype", "0"}, {"cfg:motionblur", "false"}, {"win:gamemode", "true"},
    {"win:dvroff", "true"}, {"win:gpu", "true"},       {"win:power", "true"},
};

// A game.cfg large enough that kills land inside each of its writes.
std::string big_cfg() {
  std::string text = kCfg;
  for (int i = 0; text.size() < (1u << 18); ++i) text += "<pad" + std::to_string(i) + ">\xB1\xE8</pad>\r\n";
  return text;
}

class TuneCrash : public TuneEnv {
 protected:
  std::string old_cfg = big_cfg();
  std::string new_cfg = *set_cfg_value(*set_cfg_value(old_cfg, "fpstype", "0"), "motionblur", "false");

  // Runs one step in a child process; answers whether it ran to its end (not killed).
  bool run(const std::vector<std::string>& args, const char* seam = nullptr, std::uint64_t n = 0) {
    test::EnvGuard bytes{"QEL_TEST_KILL_AFTER_BYTES", std::nullopt}, renames{"QEL_TEST_KILL_AFTER_RENAMES", std::nullopt};
    std::optional<test::EnvGuard> kill;
    if (seam) kill.emplace(seam, std::to_string(n));
    auto ran = pf::run_process(QEL_TUNE_RUNNER, args);
    EXPECT_TRUE(ran) << ran.error().sentence;
    if (ran && ran->exit_code != 0) {
      EXPECT_EQ(ran->exit_code, 128 + SIGKILL) << ran->err;
    }
    return ran && ran->exit_code == 0;
  }
  static std::string changes_json(const std::vector<TuneChange>& changes) {
    json list = json::array();
    for (const auto& c : changes) list.push_back({{"id", c.id}, {"value", c.value}});
    return list.dump();
  }

  void reset(const std::string& cfg_text) {
    test::write_file(cfg, cfg_text);
    for (const char* name : {"tune-backup.json", "game.cfg.orig", "game-cfg.pending"}) fs::remove(data / name);
    fs::remove(dir / "reg.json");
    set_plans({kBalanced, std::string(HIGH_PERF_GUID), kSaver}, kBalanced);
  }

  // What the next start and a tuning command find: game.cfg old or new, never anything else;
  // the copy absent or whole; no pending write left; the backup absent or a whole object.
  void expect_whole(const std::string& what) {
    ASSERT_TRUE(run({"start"})) << what;
    const auto state = tune_state();
    ASSERT_TRUE(state) << what;
    const std::string now = test::read_file(cfg);
    EXPECT_TRUE(now == old_cfg || now == new_cfg) << what << ": game.cfg is neither old nor new (" << now.size()
                                                 << " bytes)";
    if (fs::exists(data / "game.cfg.orig")) {
      EXPECT_TRUE(test::read_file(data / "game.cfg.orig") == old_cfg) << what << ": game.cfg.orig is cut";
    }
    EXPECT_FALSE(fs::exists(data / "game-cfg.pending")) << what;
    if (has_backup()) {
      EXPECT_TRUE(backup().is_object()) << what;
    }
  }

  // Kills the step at points spread over all it writes and renames, until it runs through.
  template <class Prepare>
  int kill_everywhere(const std::vector<std::string>& args, Prepare prepare, const std::string& after) {
    int kills = 0;
    std::vector<std::uint64_t> byte_points = {1, 100, 400, 1000};
    for (std::uint64_t n = 1500; n < 5 * old_cfg.size(); n += old_cfg.size() / 5 + 7919) byte_points.push_back(n);
    for (const auto& [seam, points] : {std::pair{"QEL_TEST_KILL_AFTER_BYTES", byte_points},
                                       std::pair{"QEL_TEST_KILL_AFTER_RENAMES", std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}) {
      for (std::uint64_t n : points) {
        prepare();
        const bool finished = run(args, seam, n);
        const std::string what = std::string(seam) + "=" + std::to_string(n);
        expect_whole(what);
        if (finished) {
          EXPECT_EQ(test::read_file(cfg), after) << what << ": the step ran through";
          break;
        }
        ++kills;
      }
    }
    return kills;
  }
};

TEST_F(TuneCrash, ApplyKilledAnywhereLeavesGameCfgOldOrNew) {
  const int kills = kill_everywhere({"apply", changes_json(kChanges)}, [&] { reset(old_cfg); }, new_cfg);
  EXPECT_GT(kills, 20);
  // A full apply after all that still works as ever.
  reset(old_cfg);
  ASSERT_TRUE(apply(kChanges));
  EXPECT_EQ(test::read_file(cfg), new_cfg);
  EXPECT_EQ(test::read_file(data / "game.cfg.orig"), old_cfg);
}

TEST_F(TuneCrash, UndoKilledAnywhereLeavesGameCfgOldOrNew) {
  auto applied = [&] {
    reset(old_cfg);
    ASSERT_TRUE(apply(kChanges));
  };
  // Here "new" is what apply wrote and undo restores the old text.
  const int kills = kill_everywhere({"undo"}, applied, old_cfg);
  EXPECT_GT(kills, 10);
}

// Beside the seam, plain SIGKILLs at random moments of a run, as a crash would come.
TEST_F(TuneCrash, ApplyKilledAtRandomMoments) {
  const std::vector<std::string> args = {QEL_TUNE_RUNNER, "apply", changes_json(kChanges)};
  reset(old_cfg);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(run({args[1], args[2]}));
  const auto whole_run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<long> moment(0, whole_run.count());
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (int i = 0; i < 12; ++i) {
    reset(old_cfg);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&quiet);
    const long at = moment(rng);
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    expect_whole("seed " + std::to_string(seed) + ", killed after " + std::to_string(at) + " us");
  }
}

TEST_F(TuneCrash, APendingWriteIsCarriedOutOnceAtTheNextStart) {
  reset(old_cfg);
  const std::string pending_name = "game-cfg.pending";
  // As write_cfg_file leaves it: the target, the old content's length, the old and new content.
  auto pending = [&](const fs::path& target, const std::string& content, const std::string& before) {
    test::write_file(data / pending_name, target.string() + '\0' + std::to_string(before.size()) + '\0' + before + content);
  };

  test::write_file(cfg, "<fpst");  // the new content cut short
  pending(cfg, "<fpstype>2</fpstype>", old_cfg);
  EXPECT_EQ((*tune_state())["cfg"]["fpstype"], "2") << "seen through before game.cfg is read";
  EXPECT_EQ(test::read_file(cfg), "<fpstype>2</fpstype>");
  EXPECT_FALSE(fs::exists(data / pending_name));

  // game.cfg written since (by the game) holds newer settings: they stay, the pending write goes.
  test::write_file(cfg, "<fpstype>3</fpstype>");
  pending(cfg, "<fpstype>0</fpstype>", "<fpstype>2</fpstype>");
  EXPECT_EQ((*tune_state())["cfg"]["fpstype"], "3");
  EXPECT_EQ(test::read_file(cfg), "<fpstype>3</fpstype>");
  EXPECT_FALSE(fs::exists(data / pending_name));
  test::write_file(cfg, "<fpstype>2</fpstype>");

  // A record that is not whole was never renamed into place by this program: dropped unread.
  test::write_file(data / pending_name, cfg.string() + '\0' + "99" + '\0' + "short");
  ASSERT_TRUE(finish_pending_cfg_write());
  EXPECT_EQ(test::read_file(cfg), "<fpstype>2</fpstype>");
  EXPECT_FALSE(fs::exists(data / pending_name));

  // A target whose folder is gone: nothing to see through, the pending write is dropped.
  pending(dir / "gone" / "game.cfg", "x", "");
  ASSERT_TRUE(finish_pending_cfg_write());
  EXPECT_FALSE(fs::exists(data / pending_name));

  // One that cannot be carried out stays, and no game.cfg change works on a half-written file.
  fs::create_directory(dir / "folder");
  pending(dir / "folder", "x", "");
  const auto got = apply({{"cfg:fpstype", "3"}, {"win:gamemode", "true"}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Is a directory (os error 21)");
  EXPECT_EQ(test::read_file(cfg), "<fpstype>2</fpstype>");
  EXPECT_TRUE(fs::exists(data / pending_name));
  EXPECT_FALSE(has_backup()) << "nothing changed";
}

// Write access may be granted on game.cfg alone: the rewrite never needs the game folder.
TEST_F(TuneCrash, ApplyAndUndoWhereOnlyGameCfgIsWritable) {
  if (!test::in_unprivileged_run()) {
    test::EnvGuard tools{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"};
    test::run_this_test_unprivileged();
    return;
  }
  ASSERT_EQ(::chmod(game.c_str(), 0555), 0);
  ASSERT_FALSE(pf::write_file(game / "probe", pf::as_bytes("x"))) << "the game folder must refuse new files";
  const auto got = apply({{"cfg:fpstype", "0"}, {"win:gamemode", "true"}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(get_cfg_value(test::read_file(cfg), "fpstype"), "0");
  EXPECT_EQ(test::read_file(data / "game.cfg.orig"), kCfg);
  ASSERT_TRUE(tune_undo());
  EXPECT_EQ(test::read_file(cfg), kCfg);
  ::chmod(game.c_str(), 0755);
}

}  // namespace
}  // namespace qel::tune::testenv
