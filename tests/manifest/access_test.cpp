/*
 * Tests the access rules built from the manifest: the generated permission manifest, the allow
 * list keyed by command, the judge access_allowed, glob matching, and the app manifest's identity,
 * window and version parsing. build_access_list gives each key one or two entries, each naming a
 * single window. access_allowed looks up the key, matches the window name and the page origin, and
 * lets a denied entry override an allowed one.
 */
#include <gtest/gtest.h>

#include <set>

#include "manifest/access.h"
#include "manifest/commands.h"
#include "manifest/manifest.h"
#include "manifest/permissions.h"

namespace qel {
namespace {

// Each of the 30 app commands yields an allow- and a deny- permission whose identifier turns
// underscores into hyphens (set_autostart becomes allow-set-autostart). Each permission names only
// that one command and carries no description, scope, platforms or version.
TEST(Permissions, OneAllowAndOneDenyPerCommand) {
  auto m = build_app_permissions();
  ASSERT_EQ(m.permissions.size(), 60u);
  EXPECT_FALSE(m.default_set);
  EXPECT_TRUE(m.permission_sets.empty());
  int allows = 0, denies = 0;
  for (const auto& [id, e] : m.permissions) {
    EXPECT_EQ(id, e.identifier);
    EXPECT_EQ(e.commands_allow.size() + e.commands_deny.size(), 1u) << id;
    EXPECT_FALSE(e.description || e.scope_allow || e.scope_deny || e.platforms || e.version) << id;
    if (id.starts_with("allow-")) {
      ++allows;
      EXPECT_EQ(e.commands_allow.size(), 1u) << id;
    } else if (id.starts_with("deny-")) {
      ++denies;
      EXPECT_EQ(e.commands_deny.size(), 1u) << id;
    }
  }
  EXPECT_EQ(allows, 30);
  EXPECT_EQ(denies, 30);
  EXPECT_EQ(m.permissions.at("allow-set-autostart").commands_allow.at(0), "set_autostart");
  EXPECT_EQ(m.permissions.at("deny-open-nick-dir").commands_deny.at(0), "open_nick_dir");
}

// Every entry names exactly one window and has no webviews, remote pattern or scope; a key with
// two entries lists main first.
TEST(AccessList, CountsOfKeysAndEntries) {
  AccessList list = build_access_list();
  EXPECT_EQ(list.allowed.size(), 123u);
  size_t main = 0, watch = 0, both = 0, main_only = 0, watch_only = 0;
  for (const auto& [key, entries] : list.allowed) {
    ASSERT_FALSE(entries.empty()) << key;
    for (const auto& e : entries) {
      ASSERT_EQ(e.windows.size(), 1u) << key;
      EXPECT_TRUE(e.webviews.empty());
      EXPECT_FALSE(e.remote_pattern);
      EXPECT_FALSE(e.scope);
      (e.windows[0] == "main" ? main : watch) += 1;
    }
    if (entries.size() == 2) {
      ++both;
      EXPECT_EQ(entries[0].windows[0], "main") << key;
      EXPECT_EQ(entries[1].windows[0], "watch") << key;
    } else {
      (entries[0].windows[0] == "main" ? main_only : watch_only) += 1;
    }
  }
  // Of the 123 keys, 93 serve both windows, 27 only main and 3 only watch, giving 93·2 + 27 + 3 =
  // 216 entries, with main = 93 + 27 = 120 and watch = 93 + 3 = 96.
  EXPECT_EQ(main + watch, 216u);
  EXPECT_EQ(main, 120u);
  EXPECT_EQ(watch, 96u);
  EXPECT_EQ(both, 93u);
  EXPECT_EQ(main_only, 27u);
  EXPECT_EQ(watch_only, 3u);
  EXPECT_TRUE(list.denied.empty());
  EXPECT_TRUE(list.command_scopes.empty());
  EXPECT_TRUE(list.group_scopes.empty());
  EXPECT_TRUE(list.app_commands_governed);
  EXPECT_TRUE(std::set<std::string>(shell_default_commands().begin(), shell_default_commands().end()).size() == 92);
}

// A key, the label of the calling window, and the expected verdict.
struct Case {
  const char* key;
  const char* window;
  bool allowed;
};

// Keys and window labels match exactly, so case and trailing spaces matter. Unknown keys and
// labels are refused, and plugin keys are granted per window just like app commands.
TEST(AccessList, JudgesKeyAndWindow) {
  AccessList list = build_access_list();
  const Case cases[] = {
      {"info", "main", true},
      {"info", "watch", false},
      {"Info", "main", false},
      {"info ", "main", false},
      {"rename", "main", false},
      {"rename", "watch", false},
      {"watch_take", "main", false},
      {"watch_take", "watch", true},
      {"watch_pin", "main", false},
      {"watch_keys", "watch", true},
      {"account_state", "main", true},
      {"account_state", "watch", true},
      {"quit_app", "main", true},
      {"quit_app", "watch", false},
      {"undo_last", "main", true},
      {"nick_list", "watch", false},
      {"plugin:dialog|open", "main", true},
      {"plugin:dialog|open", "watch", false},
      {"plugin:dialog|save", "main", false},
      {"plugin:event|listen", "watch", true},
      {"plugin:event|listen", "main", true},
      {"plugin:global-shortcut|register", "main", false},
      {"plugin:global-shortcut|unregister_all", "watch", false},
      {"plugin:window|set_always_on_top", "watch", false},
      {"plugin:window|show", "main", false},
      {"plugin:window|close", "main", false},
      {"plugin:window|is_always_on_top", "watch", true},
      {"plugin:window|internal_toggle_maximize", "main", true},
      {"plugin:webview|create_webview_window", "main", false},
      {"plugin:app|exit", "main", false},
      {"info", "Main", false},
      {"info", "mainx", false},
      {"account_state", "other", false},
      {"plugin:event|listen", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(access_allowed(list, c.key, c.window), c.allowed) << c.key << " from " << c.window;
}

// A remote origin is refused even for keys the same window gets on the local page, and the refusal
// text keeps the key exactly as given.
TEST(AccessList, RemotePageGetsNothingAndRefusalText) {
  AccessList list = build_access_list();
  PageOrigin remote{.local = false, .url = "https://example.invalid/"};
  EXPECT_FALSE(access_allowed(list, "info", "main", "main", remote));
  EXPECT_FALSE(access_allowed(list, "plugin:event|listen", "watch", "watch", remote));
  EXPECT_EQ(not_allowed_text("Info"), "Command Info not allowed by ACL");

  // A denied entry wins over an allowed one of the same origin.
  list.denied["info"].push_back(AccessEntry{.remote_pattern = std::nullopt, .windows = {"*"}, .webviews = {}, .scope = std::nullopt});
  EXPECT_FALSE(access_allowed(list, "info", "main"));
}

// Every key without the plugin: prefix is an app command and every app command has a key, so the
// two counts must match.
TEST(AccessList, CoversExactlyTheProgramCommands) {
  AccessList list = build_access_list();
  size_t program = 0;
  for (const auto& [key, _] : list.allowed)
    if (!key.starts_with("plugin:")) ++program;
  EXPECT_EQ(program, kAppCommands.size());
  for (const auto& c : kAppCommands) EXPECT_TRUE(list.allowed.contains(std::string(c.name))) << c.name;
}

// A star matches any run of characters, including none and including dots and slashes; without a
// star the whole text must match.
TEST(PatternMatch, Globs) {
  EXPECT_TRUE(pattern_matches("main", "main"));
  EXPECT_FALSE(pattern_matches("main", "mai"));
  EXPECT_TRUE(pattern_matches("*", ""));
  EXPECT_TRUE(pattern_matches("w*h", "watch"));
  EXPECT_FALSE(pattern_matches("w*h", "watches"));
  EXPECT_TRUE(pattern_matches("https://*.example/*", "https://a.b.example/x"));
}

// An empty asset set still yields the identity, window and icon, and m.assets points at the very
// set passed in.
TEST(Manifest, IdentityWindowAndIcon) {
  AssetSet empty;
  AppManifest m = build_app_manifest(empty);
  EXPECT_EQ(m.package.version_text, "0.1.13");
  EXPECT_EQ(m.package.version.major, 0u);
  EXPECT_EQ(m.package.version.minor, 1u);
  EXPECT_EQ(m.package.version.patch, 13u);
  EXPECT_TRUE(m.package.version.pre.empty() && m.package.version.build.empty());
  // Sizes are in UTF-8 bytes: "QEL 도우미" is 3 Latin letters plus a space plus three Hangul
  // syllables of 3 bytes each, 4 + 9 = 13.
  EXPECT_EQ(m.package.product_name.size(), 13u);
  EXPECT_EQ(m.package.description.size(), 121u);
  EXPECT_EQ(m.security_policy.size(), 93u);
  ASSERT_EQ(m.windows.size(), 1u);
  const auto& w = m.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "QEL 도우미");
  EXPECT_EQ(w.size.width, 760u);
  EXPECT_EQ(w.size.height, 700u);
  EXPECT_EQ(w.min_size.width, 380u);
  EXPECT_EQ(w.min_size.height, 480u);
  EXPECT_FALSE(w.visible);
  EXPECT_TRUE(w.decorations);
  ASSERT_TRUE(m.default_window_icon);
  EXPECT_GT(m.default_window_icon->width, 0u);
  EXPECT_EQ(m.default_window_icon->rgba.size(),
            size_t{m.default_window_icon->width} * m.default_window_icon->height * 4);
  EXPECT_EQ(m.access.allowed.size(), 123u);
  EXPECT_EQ(m.permission_manifests.at("__app-acl__").permissions.size(), 60u);
  EXPECT_EQ(m.assets, &empty);
}

// A version is major.minor.patch with an optional -pre and +build part. Empty text, too few parts,
// a non-digit part, a leading zero and an empty part are rejected.
TEST(Manifest, VersionParsing) {
  auto v = parse_version("1.20.3-rc.1+b7");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre, "rc.1");
  EXPECT_EQ(v->build, "b7");
  for (const char* bad : {"", "1.2", "1.2.x", "01.2.3", "1..3", "a.b.c"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

}  // namespace
}  // namespace qel
