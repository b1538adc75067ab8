// Start-up of the program against a bare WebKitGTK window loading the same page, in one run:
// wall time from process start to the main page's load event, and the resident memory of the
// whole process tree (the web and network processes included) right after it.
// Needs an X display:  xvfb-run -a <build>/bench/bench-startup
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Sample {
  double seconds = 0;
  double rss_bytes = 0;
};

// Resident bytes of a process and all its descendants.
double tree_rss(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, long> rss_kib;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    pid_t ppid = 0;
    long rss = 0;
    while (std::getline(status, line)) {
      if (line.rfind("PPid:", 0) == 0) ppid = std::stoi(line.substr(5));
      if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6));
    }
    const pid_t pid = std::stoi(name);
    parent[pid] = ppid;
    rss_kib[pid] = rss;
  }
  double total = 0;
  for (const auto& [pid, rss] : rss_kib) {
    for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == root) {
        total += static_cast<double>(rss) * 1024;
        break;
      }
    }
  }
  return total;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, int stdout_fd) {
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
  for (const auto& e : extra_env) env_store.push_back(e);
  std::vector<char*> env, args;
  for (auto& e : env_store) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_store = argv;
  for (auto& a : argv_store) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, &attr, args.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return pid;
}

void end(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int st = 0;
  ::waitpid(pid, &st, 0);
}

bool app_loaded(const std::string& sock) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  const std::string req = "{\"op\":\"state\"}\n";
  (void)!::write(fd, req.data(), req.size());
  std::string answer;
  char buf[8192];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  auto j = nlohmann::json::parse(answer, nullptr, false);
  if (j.is_discarded() || !j.value("ok", false)) return false;
  for (const auto& w : j["value"]["windows"])
    if (w["label"] == "main") return w["loaded"].get<bool>();
  return false;
}

fs::path scratch(const char* name) {
  const fs::path dir = fs::temp_directory_path() / (std::string("qel-bench-") + name + "-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

std::vector<std::string> isolated_env(const fs::path& dir) {
  return {"HOME=" + (dir / "home").string(), "LOCALAPPDATA=" + (dir / "local").string(),
          "XDG_DATA_HOME=" + (dir / "data").string(), "XDG_CACHE_HOME=" + (dir / "cache").string(),
          "QEL_REGISTRY=" + (dir / "registry.json").string(), "GDK_BACKEND=x11", "NO_AT_BRIDGE=1"};
}

Sample run_app() {
  static const fs::path dir = scratch("app");
  const std::string sock = (dir / "sock").string();
  fs::remove(sock);
  auto env = isolated_env(dir);
  env.push_back("QEL_SHELL_TEST_SOCKET=" + sock);
  const auto t0 = Clock::now();
  const pid_t pid = spawn({QEL_BENCH_APP}, env, -1);
  if (pid < 0) return {};
  while (!app_loaded(sock)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  Sample s{std::chrono::duration<double>(Clock::now() - t0).count(), 0};
  s.rss_bytes = tree_rss(pid);
  end(pid);
  return s;
}

Sample run_bare() {
  static const fs::path dir = scratch("bare");
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const auto t0 = Clock::now();
  const pid_t pid = spawn({QEL_BENCH_BARE, "file://" QEL_SOURCE_DIR "/ui/index.html"}, isolated_env(dir), fds[1]);
  ::close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while (out.find("loaded") == std::string::npos && (n = ::read(fds[0], buf, sizeof buf)) > 0)
    out.append(buf, static_cast<std::size_t>(n));
  Sample s{std::chrono::duration<double>(Clock::now() - t0).count(), 0};
  s.rss_bytes = tree_rss(pid);
  ::close(fds[0]);
  end(pid);
  return s;
}

void Startup(benchmark::State& state, Sample (*run)()) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display (run under xvfb-run -a)");
    return;
  }
  run();  // warm the data and cache folders and the file cache
  double rss = 0;
  for (auto _ : state) {
    const Sample s = run();
    state.SetIterationTime(s.seconds);
    rss += s.rss_bytes;
  }
  state.counters["rss_MiB"] = rss / static_cast<double>(state.iterations()) / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK_CAPTURE(Startup, qel_helper, run_app)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Startup, bare_webkit_window, run_bare)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
