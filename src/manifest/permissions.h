// The program's own permission manifest: for each command one permission that allows it
// (`allow-` + name with `_` as `-`) and one that denies it (`deny-` + the same). 60 entries,
// ordered by identifier; none has a description, scope, platform list or version.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> scope_allow;
  std::optional<std::vector<std::string>> scope_deny;
  std::optional<std::vector<std::string>> platforms;  // absent: every platform
  std::optional<std::uint32_t> version;
};

struct PermissionManifest {
  std::optional<std::string> default_set;
  std::map<std::string, PermissionEntry> permissions;  // by identifier, byte order
  std::map<std::string, std::vector<std::string>> permission_sets;
  std::optional<std::string> scope_schema;
};

// The key under which the program's own manifest stands beside the shell's.
inline constexpr std::string_view kAppAclKey = "__app-acl__";

// "allow-set-autostart" for "set_autostart" (prefix "allow" or "deny").
std::string permission_identifier(std::string_view prefix, std::string_view command);

PermissionManifest build_app_permissions();

}  // namespace qel
