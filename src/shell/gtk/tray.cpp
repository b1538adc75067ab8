// The tray icon: a status icon with a tooltip, a menu on the right click and click reports.
#include "shell/gtk/impl.h"

// The status icon is the one tray form that reports a left double click on X11.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace qel::shell {
namespace {

// One of these is allocated per menu item. It holds the tray and item ids rather than a TrayRec
// pointer, so the tray is looked up again at click time. The destroy notify given in tray() frees
// it when the item's signal closure goes away.
struct ItemRef {
  App::Impl* impl;
  std::string tray;
  std::string item;
};

// Finds the tray by id on each activation. An item whose tray is no longer in the table does
// nothing, and neither does a tray without on_menu. on_menu receives the item's id, not its label.
void on_item(GtkMenuItem*, gpointer data) {
  auto* ref = static_cast<ItemRef*>(data);
  TrayRec* t = ref->impl->find_tray(ref->tray);
  if (t && t->def.on_menu) t->def.on_menu(ref->impl->app, ref->item);
}

void popup(TrayRec* t, guint button, guint32 time) {
  gtk_menu_popup(GTK_MENU(t->menu), nullptr, nullptr, gtk_status_icon_position_menu, t->icon, button, time);
}

void on_popup_menu(GtkStatusIcon*, guint button, guint activate_time, gpointer data) {
  popup(static_cast<TrayRec*>(data), button, activate_time);
}

// Only buttons 1 to 3 are reported. GTK sends a press for each click of a double click and then a
// GDK_2BUTTON_PRESS, so a double click reaches on_event as two Click reports and one DoubleClick.
// Returning FALSE lets the status icon's own handling go on, which is how a right click still
// raises popup-menu.
gboolean on_button(GtkStatusIcon*, GdkEventButton* ev, gpointer data) {
  auto* t = static_cast<TrayRec*>(data);
  MouseButton button;
  switch (ev->button) {
    case 1: button = MouseButton::Left; break;
    case 2: button = MouseButton::Middle; break;
    case 3: button = MouseButton::Right; break;
    default: return FALSE;
  }
  TrayEventKind kind;
  if (ev->type == GDK_BUTTON_PRESS) kind = TrayEventKind::Click;
  else if (ev->type == GDK_2BUTTON_PRESS) kind = TrayEventKind::DoubleClick;
  else return FALSE;
  // The right-click menu comes from the popup-menu signal. This line adds the left-click menu only
  // when the definition asks for it, and the click is still reported below.
  if (kind == TrayEventKind::Click && button == MouseButton::Left && t->def.menu_on_left_click)
    popup(t, ev->button, ev->time);
  if (t->def.on_event) t->def.on_event(t->impl->app, TrayEvent{kind, button});
  return FALSE;
}

}  // namespace

TrayRec* App::Impl::find_tray(std::string_view id) {
  for (auto& t : trays)
    if (t->def.id == id) return t.get();
  return nullptr;
}

// Checks for a duplicate id and a bad icon before anything is built, so a failure leaves the table
// unchanged. def.id is read for the error message before def is moved into the record.
Status App::Impl::tray(TrayDef def) {
  if (find_tray(def.id)) return std::unexpected("a tray icon \"" + def.id + "\" exists already");
  GdkPixbuf* pb = pixbuf_from(def.icon);
  if (!pb) return std::unexpected(std::string("the tray icon's pixels do not match its size"));
  auto rec = std::make_unique<TrayRec>();
  rec->impl = this;
  rec->def = std::move(def);
  rec->menu = gtk_menu_new();
  // Sinks the menu's floating reference so the record owns the unparented menu.
  g_object_ref_sink(rec->menu);
  for (const TrayMenuItem& item : rec->def.menu) {
    GtkWidget* mi = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(mi, item.enabled);
    // Each ItemRef copies both ids. The lambda deletes it when the closure is destroyed, so no
    // ItemRef outlives its item's handler.
    g_signal_connect_data(mi, "activate", G_CALLBACK(on_item), new ItemRef{this, rec->def.id, item.id},
                          [](gpointer data, GClosure*) { delete static_cast<ItemRef*>(data); }, GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(rec->menu), mi);
  }
  gtk_widget_show_all(rec->menu);
  rec->icon = gtk_status_icon_new_from_pixbuf(pb);
  // Drops this function's reference to the pixbuf. The status icon keeps its own.
  g_object_unref(pb);
  gtk_status_icon_set_tooltip_text(rec->icon, rec->def.tooltip.c_str());
  gtk_status_icon_set_title(rec->icon, rec->def.tooltip.c_str());
  gtk_status_icon_set_name(rec->icon, rec->def.id.c_str());
  // rec.get() stays valid as user data after the push_back below, because moving a unique_ptr
  // keeps the pointee's address.
  g_signal_connect(rec->icon, "popup-menu", G_CALLBACK(on_popup_menu), rec.get());
  g_signal_connect(rec->icon, "button-press-event", G_CALLBACK(on_button), rec.get());
  gtk_status_icon_set_visible(rec->icon, TRUE);
  trays.push_back(std::move(rec));
  return {};
}

}  // namespace qel::shell

#pragma GCC diagnostic pop
