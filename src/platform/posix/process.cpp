/*
 * Launches external programs with posix_spawnp, either capturing their output and exit code or
 * leaving them to run unattended. run_in wires stdin to /dev/null and stdout and stderr to pipes,
 * drains both until the child closes them, then reaps it. start_in sends all three handles to
 * /dev/null and reaps the child on a detached thread. The tool variants run in system_folder, the
 * plain variants in the caller's working directory.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace qel::platform {

namespace {

// c_str() would cut a string at an embedded NUL, so spawn rejects such strings with EINVAL.
bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

struct Spawn {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  Spawn() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~Spawn() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  Spawn(const Spawn&) = delete;
  Spawn& operator=(const Spawn&) = delete;
};

// Starts the program; the caller has set up the file actions. Answers the pid or the errno.
std::expected<pid_t, int> spawn(Spawn& s, const std::string& program, const std::vector<std::string>& args) {
  if (program.empty() || has_nul(program)) return std::unexpected(program.empty() ? ENOENT : EINVAL);
  std::vector<char*> argv;
  // Two extra slots: the program name as argv[0] and the terminating null pointer.
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) {
    if (has_nul(a)) return std::unexpected(EINVAL);
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  // The child starts with default signal handling and an empty signal mask.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&s.attr, &all);
  posix_spawnattr_setsigmask(&s.attr, &none);
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  // posix_spawnp searches PATH for a name without a slash and passes this process's environment; a
  // nonzero result is the errno itself.
  int r = ::posix_spawnp(&pid, program.c_str(), &s.actions, &s.attr, argv.data(), environ);
  if (r != 0) return std::unexpected(r);
  return pid;
}

// Maps the wait status to a shell-style code: the exit status, or 128 plus the signal number, e.g.
// 143 for signal 15; -1 if waitpid fails or the child neither exited nor was signaled.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

namespace {

// Starts the program (in `workdir` when given) with the standard handles of run_process.
SysResult<ProcessOutput> run_in(const std::string& program, const std::vector<std::string>& args, const char* workdir) {
  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 file actions give the child
  // its own copies as handles 1 and 2 without that flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(last_sys_error());
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    auto e = last_sys_error();
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return std::unexpected(e);
  }
  Spawn s;
  posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&s.actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&s.actions, err_pipe[1], 2);
  if (workdir) posix_spawn_file_actions_addchdir_np(&s.actions, workdir);
  // The parent closes its write ends right after spawning; otherwise the read ends would never
  // report end of file and the drain loop would not finish.
  auto pid = spawn(s, program, args);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (!pid) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return std::unexpected(sys_error(pid.error()));
  }

  // Drain both pipes together until both are closed, so that a child filling one of them
  // while we wait on the other can never block.
  ProcessOutput result;
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char chunk[65536];
  while (open_count > 0) {
    // Waits with no timeout; a poll failure other than EINTR ends draining, and the pipes still
    // open are closed after the loop.
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // A hang-up also sets revents; once the pipe is empty read returns 0, which closes it and
      // lowers open_count.
      ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  result.exit_code = wait_for(*pid);
  return result;
}

SysResult<void> start_in(const std::string& program, const std::vector<std::string>& args, const char* workdir) {
  Spawn s;
  posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&s.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&s.actions, 2, "/dev/null", O_WRONLY, 0);
  if (workdir) posix_spawn_file_actions_addchdir_np(&s.actions, workdir);
  auto pid = spawn(s, program, args);
  if (!pid) return std::unexpected(sys_error(pid.error()));
  // Not waited for by the caller; a small thread reaps it so that no zombie stays behind.
  std::thread([p = *pid] { wait_for(p); }).detach();
  return {};
}

}  // namespace

SysResult<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args) {
  return run_in(program, args, nullptr);
}

SysResult<void> start_detached(const std::string& program, const std::vector<std::string>& args) {
  return start_in(program, args, nullptr);
}

SysResult<ProcessOutput> run_tool(const std::string& tool, const std::vector<std::string>& args) {
  // The temporary path from system_folder lives until the end of this full expression, so the
  // c_str pointer stays valid for the whole run.
  return run_in(tool, args, system_folder().c_str());
}

SysResult<void> start_tool(const std::string& tool, const std::vector<std::string>& args) {
  return start_in(tool, args, system_folder().c_str());
}

std::filesystem::path system_folder() { return "/"; }

}  // namespace qel::platform
