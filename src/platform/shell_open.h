// Opening a web address in the user's browser, or a folder in the file manager.
//
// shell_open(target): hands the address or path to the desktop's opener (xdg-open on Linux,
//     ShellExecuteW / explorer on Windows) as one argument, never through a shell; does not
//     wait for it. A failure to start the opener answers its system error; what the opener
//     does afterwards is not seen.
#pragma once
#include <string>

#include "platform/sys_error.h"

namespace qel::platform {

SysResult<void> shell_open(const std::string& target);

}  // namespace qel::platform
