/*
 * Both calls hand their one argument to xdg-open as a single argv entry via start_detached,
 * without waiting.
 */
#include "platform/shell_open.h"

#include "platform/process.h"

namespace qel::platform {

SysResult<void> shell_open(const std::string& target) { return start_detached("xdg-open", {target}); }

SysResult<void> open_folder(const std::filesystem::path& folder) { return start_detached("xdg-open", {folder.string()}); }

}  // namespace qel::platform
