// What the benchmarks of the real program share: starting a program in its own process group
// with a given environment, the shell's test channel (one JSON request line, one answer line),
// resident memory of a process tree, medians and the machine's load.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace bench {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Starts argv[0] with the environment, `extra_env` replacing or adding variables, stderr to /dev/null, stdout to
// `stdout_fd` when given; -1 when it cannot start.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                   int stdout_fd = -1) {
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const auto name = entry.substr(0, entry.find('=') + 1);
    const bool replaced = std::any_of(extra_env.begin(), extra_env.end(), [&](const std::string& x) { return x.starts_with(name); });
    if (!replaced) env_store.emplace_back(entry);
  }
  env_store.insert(env_store.end(), extra_env.begin(), extra_env.end());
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

// Ends the process group `pid` leads and waits for its leader.
inline void end(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int st = 0;
  ::waitpid(pid, &st, 0);
}

// Resident bytes of a process and all its descendants.
inline double tree_rss(pid_t root) {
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

// One request on the shell's test channel; nullopt while nothing listens there.
inline std::optional<json> channel(const std::string& sock, const json& request) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const std::string line = request.dump() + "\n";
  (void)!::write(fd, line.data(), line.size());
  std::string answer;
  char buf[8192];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  auto j = json::parse(answer, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// The value of an async function body run in a window's page; throws when the page fails it.
inline json run_in(const std::string& sock, const std::string& window, const std::string& body) {
  auto a = channel(sock, {{"op", "eval"}, {"window", window}, {"body", body}});
  if (!a) throw std::runtime_error("no answer on the test channel");
  if (!(*a)["ok"].get<bool>()) throw std::runtime_error((*a)["error"].dump());
  return (*a)["value"];
}

// The state of the window `label`, or null.
inline json window_state(const std::string& sock, const std::string& label) {
  auto a = channel(sock, {{"op", "state"}});
  if (!a || !(*a)["ok"].get<bool>()) return nullptr;
  for (const auto& w : (*a)["value"]["windows"])
    if (w["label"] == label) return w;
  return nullptr;
}

// Waits (polling every `step`) until the window `label` has loaded its page; false after `limit`.
inline bool wait_loaded(const std::string& sock, const std::string& label, double limit = 60,
                        std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
  const auto t0 = Clock::now();
  while (seconds_since(t0) < limit) {
    const json w = window_state(sock, label);
    if (w.is_object() && w["loaded"].get<bool>()) return true;
    std::this_thread::sleep_for(step);
  }
  return false;
}

inline fs::path scratch(const char* name) {
  const fs::path dir = fs::temp_directory_path() / (std::string("qel-bench-") + name + "-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// LOCALAPPDATA, USERPROFILE, WINEPREFIX, the XDG folders and the registry file, all below `dir`.
// HOME stays: the toolkit takes seconds longer to start in a HOME it has never seen.
inline std::vector<std::string> isolated_env(const fs::path& dir) {
  return {"WINEPREFIX=" + (dir / "wine").string(),    "LOCALAPPDATA=" + (dir / "local").string(),
          "USERPROFILE=" + (dir / "profile").string(), "XDG_DATA_HOME=" + (dir / "data").string(),
          "XDG_CACHE_HOME=" + (dir / "cache").string(),  "XDG_CONFIG_HOME=" + (dir / "config").string(),
          "QEL_REGISTRY=" + (dir / "registry.json").string(), "GDK_BACKEND=x11", "NO_AT_BRIDGE=1"};
}

// Starts the bare WebKitGTK window `program` on `uri` (with the environment of isolated_env(dir)):
// seconds from its start to the page's load, and the resident bytes of its process tree then.
inline std::pair<double, double> bare_window(const std::string& program, const std::string& uri, const fs::path& dir) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  const auto t0 = Clock::now();
  const pid_t pid = spawn({program, uri}, isolated_env(dir), fds[1]);
  ::close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while (out.find("loaded") == std::string::npos && (n = ::read(fds[0], buf, sizeof buf)) > 0)
    out.append(buf, static_cast<std::size_t>(n));
  const double seconds = seconds_since(t0);
  const double rss = tree_rss(pid);
  ::close(fds[0]);
  end(pid);
  return {seconds, rss};
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace bench
