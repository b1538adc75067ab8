// Commands that act on the application itself.
//
// open_link(which): "site" opens the web service's root page, "help" its help page
//     (help.html#helper), in the user's browser; anything else (compared byte for byte) answers
//     "열 수 없는 주소입니다."; a browser that cannot be started "브라우저를 열지 못했습니다.".
// set_autostart_command(on): common/autostart.h; answers the state read back as a boolean.
// quit_app(ctx): asks the application to end with exit code 0; answers null.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/app_context.h"
#include "common/command.h"

namespace qel {

// The web service's base address (scheme and host, no trailing `/`), a setting of the build.
std::string_view service_base();

// The address `which` names, or nothing.
std::optional<std::string> link_address(std::string_view which);

CommandResult open_link(std::string_view which);
CommandResult set_autostart_command(bool on);
CommandResult quit_app(AppContext& ctx);

}  // namespace qel
