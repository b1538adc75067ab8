#include "platform/shell_open.h"

#include "platform/process.h"

namespace qel::platform {

SysResult<void> shell_open(const std::string& target) { return start_detached("xdg-open", {target}); }

}  // namespace qel::platform
