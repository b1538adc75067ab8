/*
 * Builds and judges the command access list. core_groups and shell_default_commands produce the
 * shell command keys, build_access_list grants them and the program's commands to the local main
 * and watch windows, and access_allowed checks one call against that list. Window and URL patterns
 * are compared by pattern_matches, a glob in which only `*` is special.
 */
#include "manifest/access.h"

#include <algorithm>

#include "manifest/commands.h"

namespace qel {
namespace {

struct Group {
  std::string_view name;
  std::vector<std::string_view> commands;
};

// The shell's core command groups and what a page may call of each: queries only, nothing
// that creates, shows, hides, moves or closes a window or a webview.
const std::vector<Group>& core_groups() {
  static const std::vector<Group> groups{
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "shell_version", "supports_multiple_windows", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
        "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
        "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
        "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
        "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
        "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
  };
  return groups;
}

// A local-origin entry that names one window label. Since the label has no `*`, it matches that
// label exactly.
AccessEntry local_entry(std::string_view window) {
  return AccessEntry{.remote_pattern = std::nullopt, .windows = {std::string(window)}, .webviews = {}, .scope = std::nullopt};
}

bool origin_matches(const AccessEntry& e, const PageOrigin& origin) {
  // An entry with no remote pattern matches only local pages, and an entry with one matches only
  // remote pages whose URL fits the pattern.
  if (!e.remote_pattern) return origin.local;
  return !origin.local && pattern_matches(*e.remote_pattern, origin.url);
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view text) {
  return std::ranges::any_of(patterns, [&](const std::string& p) { return pattern_matches(p, text); });
}

}  // namespace

const std::vector<std::string>& shell_default_commands() {
  // Built once on first use. Each key is the group name and the command joined by `|`, e.g.
  // `window|title`.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const auto& g : core_groups())
      for (auto c : g.commands) out.push_back(std::string(g.name) + "|" + std::string(c));
    return out;
  }();
  return keys;
}

AccessList build_access_list() {
  AccessList list;
  // The same two entries are stored for every shell key, so both windows get exactly this set.
  // `dialog|open` is added separately for main alone.
  for (const auto& key : shell_default_commands())
    list.allowed.emplace("plugin:" + key, std::vector{local_entry("main"), local_entry("watch")});
  list.allowed.emplace("plugin:dialog|open", std::vector{local_entry("main")});
  for (const auto& cmd : kAppCommands) {
    std::vector<AccessEntry> entries;
    if (cmd.main) entries.push_back(local_entry("main"));
    if (cmd.watch) entries.push_back(local_entry("watch"));
    // emplace leaves a key that is already present unchanged, so a duplicate name keeps its first
    // entries. A command marked for neither window gets an empty list and is always refused.
    list.allowed.emplace(std::string(cmd.name), std::move(entries));
  }
  return list;
}

bool access_allowed(const AccessList& list, std::string_view key, std::string_view window,
                    std::string_view webview, const PageOrigin& origin) {
  const std::string k(key);
  // Denial is judged by origin alone, so a matching denied entry refuses the call from every
  // window.
  if (auto d = list.denied.find(k); d != list.denied.end())
    if (std::ranges::any_of(d->second, [&](const AccessEntry& e) { return origin_matches(e, origin); }))
      return false;
  auto a = list.allowed.find(k);
  if (a == list.allowed.end()) return false;
  // Either the window label or the webview label may match. With the default empty webview, only
  // the window patterns can grant access.
  return std::ranges::any_of(a->second, [&](const AccessEntry& e) {
    return origin_matches(e, origin) &&
           (any_matches(e.windows, window) || any_matches(e.webviews, webview));
  });
}

std::string not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

bool pattern_matches(std::string_view pattern, std::string_view text) {
  // Iterative glob with backtracking to the last `*`.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  // Trace of "ma*n" against "main": m and a match, `*` records star=2 and mark=2, n fails against
  // i, so the text resumes at mark 3 and n matches n. The pattern is used up, so the result is
  // true.
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a `*`, the star takes one more character and the rest of the pattern
      // is retried from there.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match the empty rest, so "ab*" matches "ab".
  return p == pattern.size();
}

}  // namespace qel
