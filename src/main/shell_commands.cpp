/*
 * Maps the application's own commands (opening links, switching autostart, quitting) to
 * CommandResult answers: each failure becomes an unexpected message, and success answers null or
 * whatever set_autostart reports.
 */
#include "main/shell_commands.h"

#include "common/autostart.h"
#include "platform/shell_open.h"

namespace qel {

std::string_view service_base() { return QEL_SERVICE_BASE; }

std::optional<std::string> link_address(std::string_view which) {
  // Each address is the build's base address followed by a path. Any other name answers nothing,
  // which open_link reports as an address it cannot open.
  if (which == "site") return std::string(service_base()) + "/";
  if (which == "help") return std::string(service_base()) + "/help.html#helper";
  return std::nullopt;
}

CommandResult open_link(std::string_view which) {
  auto address = link_address(which);
  if (!address) return std::unexpected("열 수 없는 주소입니다.");
  if (!platform::shell_open(*address)) return std::unexpected("브라우저를 열지 못했습니다.");
  return nullptr;
}

CommandResult set_autostart_command(bool on) {
  auto r = set_autostart(on);
  if (!r) return std::unexpected(r.error());
  return *r;
}

CommandResult quit_app(AppContext& ctx) {
  ctx.exit(0);
  return nullptr;
}

}  // namespace qel
