// The running program's own executable.
//
// executable_path(): the absolute path of the executable of this process, as the system
//     reports it (/proc/self/exe on Linux, GetModuleFileNameW on Windows), or the system error.
#pragma once
#include <filesystem>

#include "platform/sys_error.h"

namespace qel::platform {

SysResult<std::filesystem::path> executable_path();

}  // namespace qel::platform
