// qel-driver: starts a program built on the shell and drives it through the shell's test
// channel, so that an end-to-end check is a short shell script. Every command prints its result
// as JSON on stdout (nothing for plain acknowledgements) and exits non-zero with the reason on
// stderr when it fails.
//
//   qel-driver start DIR [--env NAME=VALUE]... -- PROGRAM [ARG]...
//        starts PROGRAM with QEL_SHELL_TEST_SOCKET=DIR/sock (stdout and stderr into DIR/stdout and
//        DIR/stderr) and returns once the channel answers; a watcher writes the exit code into
//        DIR/status when the program ends (128 + signal for a signal).
//   qel-driver wait-exit DIR [SECONDS]      prints the exit code once the program has ended
//   qel-driver stop DIR                     ends the program (SIGTERM, then SIGKILL)
//   qel-driver wait-load DIR LABEL [SECONDS]
//   qel-driver eval DIR LABEL EXPRESSION    the awaited value of EXPRESSION in LABEL's page
//   qel-driver run DIR LABEL BODY           the awaited return value of an async function body
//   qel-driver state DIR                    windows and tray icons
//   qel-driver window DIR LABEL             one window's state, or null
//   qel-driver close DIR LABEL              closes a window as its title bar would
//   qel-driver open-window DIR LABEL PAGE [TITLE]
//   qel-driver tray-menu DIR ITEM-ID        a click on a tray menu item
//   qel-driver tray-event DIR click|double-click left|right|middle
//   qel-driver tray-items DIR
//   qel-driver shortcut DIR ACCELERATOR     registers a global shortcut natively, prints its id
//   qel-driver unregister-shortcuts DIR
//   qel-driver shortcut-log DIR             shortcut reports seen so far
//   qel-driver dialog-answer DIR [PATH]...  the next picker answers these paths (none: cancel)
//   qel-driver emit DIR LABEL EVENT JSON    sends an event to a window's page
//   qel-driver call DIR JSON                any request of the channel (JSON "-": read from stdin)
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "qel-driver: %s\n", why.c_str());
  std::exit(1);
}

std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One request on the channel; nullopt when nothing listens there.
std::optional<json> request(const fs::path& dir, const json& req, int timeout_s = 120) {
  const std::string path = (dir / "sock").string();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) die("socket path too long: " + path);
  std::strcpy(addr.sun_path, path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) die("socket: " + std::string(std::strerror(errno)));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  timeval tv{timeout_s, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const std::string line = req.dump() + "\n";
  if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    ::close(fd);
    return std::nullopt;
  }
  std::string answer;
  char buf[65536];
  while (answer.find('\n') == std::string::npos) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  json j = json::parse(answer.substr(0, answer.find('\n')), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

json must(const fs::path& dir, const json& req, int timeout_s = 120) {
  auto a = request(dir, req, timeout_s);
  if (!a) die("no answer from the program (has it ended?)");
  if (!(*a)["ok"].get<bool>()) die((*a)["error"].is_string() ? (*a)["error"].get<std::string>() : (*a)["error"].dump());
  return (*a)["value"];
}

void print(const json& v) { std::printf("%s\n", v.dump().c_str()); }

json window_state(const fs::path& dir, const std::string& label) {
  const json st = must(dir, {{"op", "state"}});
  for (const auto& w : st["windows"])
    if (w["label"] == label) return w;
  return nullptr;
}

void wait_load(const fs::path& dir, const std::string& label, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const json w = window_state(dir, label);
    if (w.is_object() && w["loaded"].get<bool>()) return;
    if (Clock::now() > end) die("window \"" + label + "\" has not loaded its page");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int start(const fs::path& dir, std::vector<std::string> env, std::vector<std::string> argv) {
  fs::create_directories(dir);
  fs::remove(dir / "status");
  fs::remove(dir / "sock");
  fs::remove(dir / "pid");
  const std::string sock = (dir / "sock").string();
  const pid_t watcher = ::fork();
  if (watcher < 0) die("fork failed");
  if (watcher == 0) {
    ::setsid();
    const int devnull = ::open("/dev/null", O_RDWR);
    const int out = ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(devnull, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    const pid_t app = ::fork();
    if (app == 0) {
      ::setenv("QEL_SHELL_TEST_SOCKET", sock.c_str(), 1);
      for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(errno));
      ::_exit(127);
    }
    { std::ofstream(dir / "pid") << app; }
    int st = 0;
    while (::waitpid(app, &st, 0) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    { std::ofstream(dir / "status.tmp") << code; }
    fs::rename(dir / "status.tmp", dir / "status");
    ::_exit(0);
  }
  const auto end = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    if (auto a = request(dir, {{"op", "ping"}}, 10); a && (*a)["ok"].get<bool>()) return 0;
    if (auto code = read_text(dir / "status")) {
      std::fprintf(stderr, "qel-driver: the program ended with %s before its channel opened\n", code->c_str());
      if (auto err = read_text(dir / "stderr")) std::fprintf(stderr, "%s", err->c_str());
      return 1;
    }
    if (Clock::now() > end) die("the program's channel did not open");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::optional<int> wait_exit(const fs::path& dir, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (auto code = read_text(dir / "status")) return std::stoi(*code);
    if (Clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void usage() {
  std::fprintf(stderr, "usage: qel-driver COMMAND DIR [ARGS]... (see the source for the commands)\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) usage();
  const std::string cmd = args[0];
  const fs::path dir = args[1];
  auto arg = [&](std::size_t i) -> const std::string& {
    if (i >= args.size()) usage();
    return args[i];
  };

  if (cmd == "start") {
    std::vector<std::string> env, program;
    std::size_t i = 2;
    for (; i < args.size() && args[i] != "--"; ++i) {
      if (args[i] == "--env" && i + 1 < args.size()) env.push_back(args[++i]);
      else usage();
    }
    if (i >= args.size() || i + 1 == args.size()) usage();
    program.assign(args.begin() + static_cast<long>(i) + 1, args.end());
    return start(dir, env, program);
  }
  if (cmd == "wait-exit") {
    const double s = args.size() > 2 ? std::stod(args[2]) : 30;
    auto code = wait_exit(dir, s);
    if (!code) die("the program is still running");
    std::printf("%d\n", *code);
    return 0;
  }
  if (cmd == "stop") {
    if (wait_exit(dir, 0)) return 0;
    auto pid = read_text(dir / "pid");
    if (!pid) die("no program started in " + dir.string());
    ::kill(std::stoi(*pid), SIGTERM);
    if (!wait_exit(dir, 10)) {
      ::kill(std::stoi(*pid), SIGKILL);
      wait_exit(dir, 10);
    }
    return 0;
  }
  if (cmd == "wait-load") {
    wait_load(dir, arg(2), args.size() > 3 ? std::stod(args[3]) : 30);
    return 0;
  }
  if (cmd == "eval" || cmd == "run") {
    wait_load(dir, arg(2), 30);
    const std::string body = cmd == "eval" ? "return await (" + arg(3) + "\n);" : arg(3);
    print(must(dir, {{"op", "eval"}, {"window", arg(2)}, {"body", body}}));
    return 0;
  }
  if (cmd == "state") {
    print(must(dir, {{"op", "state"}}));
    return 0;
  }
  if (cmd == "window") {
    print(window_state(dir, arg(2)));
    return 0;
  }
  if (cmd == "close") return must(dir, {{"op", "close"}, {"window", arg(2)}}), 0;
  if (cmd == "open-window") {
    json req{{"op", "open-window"}, {"label", arg(2)}, {"page", arg(3)}};
    if (args.size() > 4) req["title"] = args[4];
    must(dir, req);
    return 0;
  }
  if (cmd == "tray-menu") return must(dir, {{"op", "tray-menu"}, {"id", arg(2)}}), 0;
  if (cmd == "tray-event") return must(dir, {{"op", "tray-event"}, {"kind", arg(2)}, {"button", arg(3)}}), 0;
  if (cmd == "tray-items") {
    print(must(dir, {{"op", "tray-menu-items"}}));
    return 0;
  }
  if (cmd == "shortcut") {
    print(must(dir, {{"op", "register-shortcut"}, {"accelerator", arg(2)}}));
    return 0;
  }
  if (cmd == "unregister-shortcuts") return must(dir, {{"op", "unregister-shortcuts"}}), 0;
  if (cmd == "shortcut-log") {
    print(must(dir, {{"op", "shortcut-log"}}));
    return 0;
  }
  if (cmd == "dialog-answer") {
    json req{{"op", "dialog-answer"}};
    if (args.size() > 2) req["paths"] = std::vector<std::string>(args.begin() + 2, args.end());
    must(dir, req);
    return 0;
  }
  if (cmd == "emit") {
    json payload = json::parse(arg(4), nullptr, false);
    if (payload.is_discarded()) die("the payload is not JSON");
    must(dir, {{"op", "emit"}, {"window", arg(2)}, {"event", arg(3)}, {"payload", payload}});
    return 0;
  }
  if (cmd == "call") {
    std::string text = arg(2);
    if (text == "-") text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    json req = json::parse(text, nullptr, false);
    if (req.is_discarded()) die("the request is not JSON");
    print(must(dir, req));
    return 0;
  }
  usage();
}
