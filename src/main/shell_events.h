// The tray, the start-up hook and what the program does with window events.
//
// init_shell(app, start_hidden): adds the tray icon "main" (the default window icon, tooltip
//     "QEL 도우미", menu "열기" / "끝내기", no menu on a left click) and shows `main` without
//     focusing it unless start_hidden. Without a default window icon it writes "icon" to stderr
//     and fails; any failure ends start-up.
// handle_tray_menu: "open" shows then focuses `main`; "quit" ends the program with 0.
// handle_tray_double_click: a left double click shows then focuses `main`; nothing else.
// handle_window_event: a close request of `main` is cancelled and the window hidden; the
//     destruction of `watch` unregisters every global shortcut. Nothing else.
// Failures of show, focus, hide and unregistering are ignored.
#pragma once
#include <string_view>

#include "common/command.h"
#include "shell/shell.h"

namespace qel {

inline constexpr std::string_view kTrayTooltip = "QEL 도우미";

Status init_shell(shell::App& app, bool start_hidden);
void handle_tray_menu(shell::App& app, std::string_view item_id);
void handle_tray_double_click(shell::App& app, const shell::TrayEvent& event);
void handle_window_event(shell::App& app, std::string_view label, shell::WindowEvent& event);

}  // namespace qel
