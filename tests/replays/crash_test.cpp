// Commands killed halfway, at a chosen byte or rename (the platform's crash-test seam) or at a
// random moment: no replay is ever left cut off under a replay name, running the command again
// completes the work, and undo_last reverses exactly what an interrupted rename batch did.
// Linux only: the seam, and the processes killed here, are POSIX's.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "replays/commands.h"
#include "replays/names.h"
#include "support/unprivileged.h"
#include "platform/paths.h"
#include "replay_env.h"
#include "zip_writer.h"

extern "C" char** environ;

namespace qel::replays {
namespace {

using namespace test;
using Files = std::map<std::string, std::string>;  // name -> content
using std::chrono::microseconds;

constexpr std::size_t kBigReplay = 1 << 20;  // large enough that kills land inside writes

struct Outcome {
  bool killed = false;
  json answer;  // the command's answer when it ended by itself (null for an error sentence)
};

struct Runner {
  fs::path program = QEL_REPLAYS_COMMAND;
  bool unprivileged = false;

  // Runs `command` with `seam` ("NAME=N") in its environment; with `kill_after`, sends SIGKILL
  // after that delay.
  Outcome run(const std::string& command, const json& args, const std::string& seam = "",
              std::optional<microseconds> kill_after = std::nullopt) const {
    TempDir out_dir;
    ::chmod(out_dir.path().c_str(), 0777);
    const fs::path out = out_dir / "out";
    std::vector<std::string> argv_s;
    if (unprivileged) {
      std::string id = std::to_string(qel::test::kUnprivilegedId);
      argv_s = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    }
    argv_s.insert(argv_s.end(), {program.string(), command, args.dump()});
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e) env_s.emplace_back(*e);
    if (!seam.empty()) env_s.push_back(seam);
    auto ptrs = [](std::vector<std::string>& v) {
      std::vector<char*> p;
      for (auto& s : v) p.push_back(s.data());
      p.push_back(nullptr);
      return p;
    };
    auto argv = ptrs(argv_s), envp = ptrs(env_s);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    if (rc != 0) return {};
    if (kill_after) {
      std::this_thread::sleep_for(*kill_after);
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome o;
    o.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!o.killed) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " " << seam;
      const std::string text = qel::test::read_file(out);
      EXPECT_FALSE(text.starts_with("error:")) << command << " " << seam << ": " << text;
      if (!text.starts_with("error:")) o.answer = json::parse(text);
    }
    return o;
  }

  // How long an uninterrupted run takes, for choosing random moments inside it.
  microseconds duration(const std::string& command, const json& args) const {
    auto start = std::chrono::steady_clock::now();
    run(command, args);
    return std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - start);
  }
};

// The .rep files of a folder (temporaries are not replays and not listed).
Files rep_files(const fs::path& dir) {
  Files out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir))
    if (has_rep_extension(e.path().filename().string()))
      out[e.path().filename().string()] = qel::test::read_file(e.path());
  return out;
}

void clear(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

// Every replay present is whole: byte for byte its source.
void expect_whole(const fs::path& dir, const Files& sources, const std::string& point) {
  for (const auto& [name, content] : rep_files(dir)) {
    auto source = sources.find(name);
    ASSERT_NE(source, sources.end()) << point << ": unexpected " << name;
    EXPECT_TRUE(content == source->second) << point << ": " << name << " is cut off (" << content.size() << " of "
                                           << source->second.size() << " bytes)";
  }
}

std::string big_replay(std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string b(kBigReplay, '\0');
  for (auto& c : b) c = static_cast<char>(rng());
  b.replace(12, 6, "Replay");
  return b;
}

// Where a run is stopped: eight points spread over `total_bytes` written, after each of
// `renames` renames, and five random moments within `run_time`.
struct KillPoint {
  std::string seam;
  std::optional<microseconds> delay;
  std::string what() const { return seam.empty() ? "SIGKILL after " + std::to_string(delay->count()) + " us" : seam; }
};

std::vector<KillPoint> kill_points(std::uint64_t total_bytes, const std::vector<int>& renames, microseconds run_time,
                                   unsigned seed) {
  std::vector<KillPoint> points;
  for (int k = 0; total_bytes > 0 && k < 8; ++k)
    points.push_back({"QEL_TEST_KILL_AFTER_BYTES=" + std::to_string(total_bytes * (2 * k + 1) / 16), {}});
  for (int k : renames) points.push_back({"QEL_TEST_KILL_AFTER_RENAMES=" + std::to_string(k), {}});
  std::mt19937 rng(seed);
  for (int k = 0; k < 5; ++k)
    points.push_back({"", microseconds(std::uniform_int_distribution<long>(run_time.count() / 10, run_time.count())(rng))});
  return points;
}

// From an empty `folder` each time: the command killed at the point leaves only whole replays
// there, and one more run completes the set with no item counted under `failures`.
void kill_and_run_again(const Runner& runner, const std::string& command, const json& args,
                        const std::vector<KillPoint>& points, const fs::path& folder, const Files& sources,
                        const char* failures) {
  for (const auto& point : points) {
    clear(folder);
    const Outcome killed = runner.run(command, args, point.seam, point.delay);
    EXPECT_TRUE(killed.killed || point.seam.empty()) << point.what();
    expect_whole(folder, sources, point.what());
    const Outcome again = runner.run(command, args);
    ASSERT_FALSE(again.killed);
    EXPECT_EQ(again.answer[failures], 0) << point.what();
    EXPECT_EQ(rep_files(folder), sources) << point.what();
  }
}

TEST(Killed, ImportZipLeavesWholeReplaysAndTheNextRunCompletes) {
  ReplayEnv env;
  const fs::path dir = env.replay_folder();
  Files sources;
  std::vector<ZipItem> items;
  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::string name = "m" + std::to_string(i) + ".rep";
    sources[name] = big_replay(i);
    items.push_back(plain_item("replays/" + name, sources[name]));
  }
  qel::test::write_file(env.root / "in.zip", make_zip(items));
  const json args = {{"path", (env.root / "in.zip").string()}};
  Runner runner;
  const auto run_time = runner.duration("import_zip", args);
  ASSERT_EQ(rep_files(dir), sources);

  kill_and_run_again(runner, "import_zip", args, kill_points(4 * kBigReplay, {1, 2, 3, 4}, run_time, 1), dir,
                     sources, "bad");
}

// Hard links fail where the nickname folder lies on another volume; here the system's own
// protection does it: a user may not hard-link another user's file it cannot write, so the
// command, run as the unprivileged user, copies.
TEST(Killed, LinkBatchCopiesLeaveWholeReplaysAndTheNextRunCompletes) {
  if (qel::test::read_file("/proc/sys/fs/protected_hardlinks").starts_with("0"))
    GTEST_SKIP() << "hard links to other users' files are allowed here, so nothing forces copies";
  ReplayEnv env;
  const fs::path dir = env.replay_folder();
  const fs::path documents = env.profile / "Documents", nick = documents / qel::platform::path_from_utf8("QEL 리플레이");
  fs::create_directories(nick);
  for (const fs::path& p : {documents, nick})
    ASSERT_EQ(::chown(p.c_str(), qel::test::kUnprivilegedId, qel::test::kUnprivilegedId), 0);
  Files sources;  // by link name
  json pairs = json::array();
  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::string name = "m" + std::to_string(i) + ".rep", link = "닉네임" + std::to_string(i) + ".rep";
    sources[link] = big_replay(10 + i);
    qel::test::write_file(dir / name, sources[link]);
    pairs.push_back({name, link});
  }
  // The runner where that user can reach it.
  TempDir bin;
  Runner runner{bin / "qel_replays_command", true};
  fs::copy_file(QEL_REPLAYS_COMMAND, runner.program);
  const json args = {{"pairs", pairs}};

  const auto first = runner.run("link_batch", args);
  ASSERT_EQ(first.answer["copied"], 4) << first.answer.dump();
  ASSERT_EQ(rep_files(nick), sources);
  const auto run_time = runner.duration("link_batch", args);  // (all skipped: only its start-up)

  kill_and_run_again(runner, "link_batch", args, kill_points(4 * kBigReplay, {1, 2, 3, 4}, run_time * 3, 2), nick,
                     sources, "failed");
}

TEST(Killed, RenameBatchIsUndoneExactlyOrCompletedByTheNextRun) {
  ReplayEnv env;
  const fs::path dir = env.replay_folder();
  constexpr int kFiles = 20;
  Files original, renamed;
  json pairs = json::array();
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = std::to_string(i) + ".rep", to = "r" + std::to_string(i) + ".rep";
    original[name] = renamed[to] = "replay " + std::to_string(i);
    pairs.push_back({name, to});
  }
  const json args = {{"pairs", pairs}};
  // Each case starts from the original files and an older batch on record (prev.rep renamed).
  auto reset = [&] {
    clear(dir);
    for (const auto& [name, content] : original) qel::test::write_file(dir / name, content);
    qel::test::write_file(dir / "prev.rep", "previous");
    fs::remove(env.data() / "rename-intent.json");
    ASSERT_EQ(rename_batch({{"prev.rep", "prev-renamed.rep"}})->at("done"), 1);
  };
  auto files_now = [&] {
    Files f = rep_files(dir);
    f.erase("prev.rep");
    f.erase("prev-renamed.rep");
    return f;
  };
  Runner runner;
  reset();
  const auto run_time = runner.duration("rename_batch", args);

  // Renames counted by the seam: the intent's own first, then the pairs, then the record's.
  std::vector<KillPoint> points = kill_points(0, {1, 2, 3, kFiles / 2, kFiles, kFiles + 1, kFiles + 2}, run_time, 3);
  points.push_back({"QEL_TEST_KILL_AFTER_BYTES=100", {}});  // inside the intent: nothing renamed
  for (const auto& point : points) {
    // Undone: exactly the original names; the older record is undone only when the batch had
    // not begun (killed while writing its intent).
    reset();
    const Outcome killed = runner.run("rename_batch", args, point.seam, point.delay);
    EXPECT_TRUE(killed.killed || point.seam.empty()) << point.what();
    const Files after_kill = files_now();
    const bool began = fs::exists(env.data() / "rename-intent.json") || after_kill != original || !killed.killed;
    std::size_t moved = 0;
    for (const auto& [name, content] : after_kill) moved += name.starts_with("r");
    const Outcome undo = runner.run("undo_last", json::object());
    EXPECT_EQ(files_now(), original) << point.what();
    EXPECT_EQ(undo.answer["done"], began ? moved : 1) << point.what();
    EXPECT_TRUE(fs::exists(dir / (began ? "prev-renamed.rep" : "prev.rep"))) << point.what();

    // Run again: the batch completes.
    reset();
    runner.run("rename_batch", args, point.seam, point.delay);
    runner.run("rename_batch", args);
    EXPECT_EQ(files_now(), renamed) << point.what();
    EXPECT_FALSE(fs::exists(env.data() / "rename-intent.json")) << point.what();
  }

  // A batch that renames nothing after a killed one: the killed batch is still the one undone.
  reset();
  runner.run("rename_batch", args, "QEL_TEST_KILL_AFTER_RENAMES=11");
  EXPECT_EQ(runner.run("rename_batch", {{"pairs", json::array({json::array({"nope.rep", "x.rep"})})}}).answer["done"], 0);
  EXPECT_EQ(runner.run("undo_last", json::object()).answer["done"], 10);
  EXPECT_EQ(files_now(), original);
  EXPECT_TRUE(fs::exists(dir / "prev-renamed.rep"));
}

}  // namespace
}  // namespace qel::replays
#endif
