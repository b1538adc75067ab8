// Opening a web address in the user's browser, or a folder in the file manager.
//
// shell_open(target): hands the address to the desktop's opener (xdg-open on Linux,
//     ShellExecuteW on Windows, from any thread: COM is made ready on the calling thread for it)
//     as one argument, never through a shell; does not wait for it. A failure to start the
//     opener answers its system error; what the opener does afterwards is not seen.
// open_folder(folder): starts the file manager with the folder as its one argument, not waited
//     for: the Windows folder's explorer.exe (run_tool's rules), xdg-open here. A failure to
//     start it answers its system error.
#pragma once
#include <filesystem>
#include <string>

#include "platform/sys_error.h"

namespace qel::platform {

SysResult<void> shell_open(const std::string& target);
SysResult<void> open_folder(const std::filesystem::path& folder);

}  // namespace qel::platform
