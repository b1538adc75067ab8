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
// run_tool(tool, args): runs one of the system's own tools ("tasklist", "powercfg", "whoami",
//     "icacls", "powershell") as run_process does, with system_folder() as its working folder
//     (a folder of the user's, the program's own included, may hold characters a tool trips
//     over). On Windows the program is the tool's file in the system folder (powershell in its
//     WindowsPowerShell\v1.0 subfolder), never one found on PATH: an elevated run must not start
//     a program from a folder the user can write to. Here it is looked up on PATH (where the
//     tests put their stand-ins).
// start_tool(tool, args): the same for a tool started as start_detached does; on Windows
//     "explorer" is the Windows folder's explorer.exe.
// system_folder(): the system folder (GetSystemDirectoryW) on Windows; "/" here.
#pragma once
#include <filesystem>
#include <optional>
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
SysResult<ProcessOutput> run_tool(const std::string& tool, const std::vector<std::string>& args);
SysResult<void> start_tool(const std::string& tool, const std::vector<std::string>& args);
std::filesystem::path system_folder();

#ifdef _WIN32
// Tests only; the program never calls it. Tools are then taken as <folder>\<tool>.exe (the
// tests' stand-ins) instead of the system's; nullopt brings back the system's.
void use_tool_folder_for_tests(std::optional<std::filesystem::path> folder);
#endif

}  // namespace qel::platform
