/*
 * Builds the program's permission manifest from the command table: each command yields an allow
 * entry and a deny entry, stored by identifier.
 */
#include "manifest/permissions.h"

#include "manifest/commands.h"

namespace qel {

std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  id += '-';
  // Only underscores change: "set_autostart" with "allow" gives "allow-set-autostart".
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

PermissionManifest build_app_permissions() {
  PermissionManifest m;
  for (const auto& cmd : kAppCommands) {
    std::string name(cmd.name);
    PermissionEntry allow, deny;
    allow.identifier = permission_identifier("allow", name);
    allow.commands_allow = {name};
    deny.identifier = permission_identifier("deny", name);
    deny.commands_deny = {name};
    m.permissions.emplace(allow.identifier, std::move(allow));
    m.permissions.emplace(deny.identifier, std::move(deny));
  }
  return m;
}

}  // namespace qel
