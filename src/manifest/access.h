// The access list: for every command key, from which windows a page may call it.
//
// Keys: a program command by its bare name (`info`), a shell command as
// `plugin:<group>|<name>` (`plugin:dialog|open`). The built list holds 123 keys with 216
// entries; every entry has the local origin and one literal window label, `main` or `watch`.
// Nothing is denied and no entry carries a scope. Any other window label gets nothing.
//
// access_allowed() judges one request:
//   1. a denied entry of the key whose origin matches refuses it;
//   2. the key's allowed entries are taken (none: refused);
//   3. those whose origin matches and whose window pattern matches the window label (or whose
//      webview pattern matches the webview label) are kept; none kept: refused.
// A refused request is answered with not_allowed_text(key).
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Where a page comes from: the program's own assets, or a remote address.
struct PageOrigin {
  bool local = true;
  std::string url;  // for a remote page
};

struct AccessEntry {
  std::optional<std::string> remote_pattern;  // nullopt: the local origin
  std::vector<std::string> windows;           // label patterns (`*` matches any run)
  std::vector<std::string> webviews;
  std::optional<std::uint64_t> scope;
};

struct ScopeValues {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct AccessList {
  std::map<std::string, std::vector<AccessEntry>> allowed;  // byte order of the keys
  std::map<std::string, std::vector<AccessEntry>> denied;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues> group_scopes;
  bool app_commands_governed = true;
};

AccessList build_access_list();

// The shell's command keys granted to both windows (92), without the `plugin:` prefix
// (`event|listen`); `dialog|open` is granted to `main` alone and is not among them.
const std::vector<std::string>& shell_default_commands();

bool access_allowed(const AccessList& list, std::string_view key, std::string_view window,
                    std::string_view webview = {}, const PageOrigin& origin = {});

// "Command {} not allowed by ACL"
std::string not_allowed_text(std::string_view key);

// Glob match where `*` stands for any run of characters; everything else compares exactly.
bool pattern_matches(std::string_view pattern, std::string_view text);

}  // namespace qel
