// The program's own commands and the windows that may call them.
//
// Every native command has one row: its name (the command key in the access list) and the
// window labels holding an access entry for it, `main` before `watch`. The dispatcher routes
// exactly these names; the access list and the permissions are built from this table.
#pragma once
#include <array>
#include <string_view>

namespace qel {

struct CommandAccess {
  std::string_view name;
  bool main;   // callable from the window `main`
  bool watch;  // callable from the window `watch`
};

// In byte order of the names.
inline constexpr std::array<CommandAccess, 30> kAppCommands{{
    {"account_login", true, false},
    {"account_logout", true, false},
    {"account_refresh", true, false},
    {"account_state", true, true},
    {"drive_download", true, false},
    {"drive_list", true, false},
    {"drive_upload", true, false},
    {"find_zips", true, false},
    {"grant_access", true, false},
    {"import_zip", true, false},
    {"info", true, false},
    {"link_batch", true, false},
    {"list_names", true, false},
    {"nick_list", true, false},
    {"open_link", true, false},
    {"open_nick_dir", true, false},
    {"quit_app", true, false},
    {"read_heads", true, false},
    {"rename_batch", true, false},
    {"set_autostart", true, false},
    {"set_replay_dir", true, false},
    {"tune_apply", true, false},
    {"tune_state", true, false},
    {"tune_undo", true, false},
    {"undo_last", true, false},
    {"watch_keys", false, true},
    {"watch_open", true, false},
    {"watch_pin", false, true},
    {"watch_recent", true, false},
    {"watch_take", false, true},
}};

}  // namespace qel
