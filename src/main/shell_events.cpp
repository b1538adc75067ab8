/*
 * Wires the tray icon and the two windows to the application. init_shell installs the tray with
 * handle_tray_menu and handle_tray_double_click as its callbacks, and handle_window_event hides
 * the main window instead of closing it, so the program keeps running from the tray until the
 * tray's quit item ends it.
 */
#include "main/shell_events.h"

#include <iostream>

namespace qel {
namespace {

void show_and_focus_main(shell::App& app) {
  // Without a main window, a tray action does nothing instead of calling show and focus on a
  // missing label.
  if (!app.has_window("main")) return;
  (void)app.show("main");
  (void)app.focus("main");
}

}  // namespace

Status init_shell(shell::App& app, bool start_hidden) {
  shell::TrayDef tray;
  tray.id = "main";
  tray.tooltip = std::string(kTrayTooltip);
  tray.menu = {{"open", "열기", true}, {"quit", "끝내기", true}};
  tray.menu_on_left_click = false;
  tray.on_menu = handle_tray_menu;
  tray.on_event = handle_tray_double_click;
  // The icon is checked before add_tray, so a missing icon fails start-up before any tray exists.
  if (!app.default_icon()) {
    std::cerr << "icon\n";
    return std::unexpected("icon");
  }
  tray.icon = *app.default_icon();
  // The tray definition is moved into the shell, and a failure from add_tray is passed on
  // unchanged as this setup step's status.
  if (auto added = app.add_tray(std::move(tray)); !added) return added;
  if (!start_hidden && app.has_window("main")) (void)app.show("main");
  return {};
}

void handle_tray_menu(shell::App& app, std::string_view item_id) {
  if (item_id == "open")
    show_and_focus_main(app);
  else if (item_id == "quit")
    app.exit(0);
}

void handle_tray_double_click(shell::App& app, const shell::TrayEvent& event) {
  if (event.kind == shell::TrayEventKind::DoubleClick && event.button == shell::MouseButton::Left)
    show_and_focus_main(app);
}

void handle_window_event(shell::App& app, std::string_view label, shell::WindowEvent& event) {
  if (label == "main" && event.kind == shell::WindowEventKind::CloseRequested) {
    // Setting prevent_close turns the close into a hide, so the tray's open item or a double click
    // can show the same window again.
    event.prevent_close = true;
    (void)app.hide("main");
  } else if (label == "watch" && event.kind == shell::WindowEventKind::Destroyed) {
    (void)app.unregister_all_shortcuts();
  }
}

}  // namespace qel
