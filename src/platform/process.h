// Child processes, started without a shell and without a console.
//
// run_process(program, args): looks `program` up on PATH (a name holding "/" is used as a
//     path), passes `args` as the argument vector (argv[1..]; never through a shell, so blanks,
//     quotes, "&" and any UTF-8 arrive unchanged), gives it /dev/null as standard input,
//     captures standard output and standard error separately, draining both at once until both
//     close (a child writing much to both never blocks), then waits for it. A program that
//     cannot be started (not found, not executable) fails with that system error, e.g.
//     "No such file or directory (os error 2)"; everything after the start is a ProcessOutput.
// start_detached(program, args): starts the program the same way with standard input and
//     output on /dev/null, does not wait for it, and reaps it when it ends.
#pragma once
#include <string>
#include <vector>

#include "platform/sys_error.h"

namespace qel::platform {

struct ProcessOutput {
  int exit_code = 0;  // the exit status; 128 + the signal number when a signal ended it
  std::string out;    // standard output, bytes as written
  std::string err;    // standard error, bytes as written
};

SysResult<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args);
SysResult<void> start_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace qel::platform
