// The application on GTK: the event loop, windows by label and their events.
#include <algorithm>
#include <csignal>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <unistd.h>

#include "shell/gtk/impl.h"

namespace qel::shell {
namespace {

// Set by Builder::run. The GTK signal callbacks below get no user data and find the application
// through this pointer.
App::Impl* g_impl = nullptr;  // one application per process

Status not_found(std::string_view label) {
  return std::unexpected("no window labelled \"" + std::string(label) + "\"");
}

}  // namespace

// The icon must be tightly packed RGBA, 4 bytes per pixel: a 16x16 icon needs 1024 bytes. A zero
// side or a wrong size gives nullptr. The caller owns the returned pixbuf, and the pixbuf keeps
// its own reference to the bytes, so they are released here.
GdkPixbuf* pixbuf_from(const Icon& icon) {
  const std::size_t need = std::size_t{icon.width} * icon.height * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != need) return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                            static_cast<int>(icon.height), static_cast<int>(icon.width) * 4);
  g_bytes_unref(bytes);
  return pb;
}

namespace {

WindowRec* rec_of_widget(GtkWidget* widget) {
  for (auto& w : g_impl->windows)
    if (w->window == widget) return w.get();
  return nullptr;
}

// Returning TRUE stops GTK from destroying the window, which is how a handler's prevent_close
// keeps it open. The label is copied so the handler gets a string that does not depend on the
// record.
gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  WindowRec* w = rec_of_widget(widget);
  if (!w) return FALSE;
  WindowEvent ev{WindowEventKind::CloseRequested};
  const std::string label = w->label;
  window_event(*g_impl, label, ev);
  return ev.prevent_close ? TRUE : FALSE;
}

// The record and its label are removed before the Destroyed event, so during that event the window
// is already unknown to App::has_window and to App::emit.
void on_destroy(GtkWidget* widget, gpointer) {
  auto& ws = g_impl->windows;
  auto it = std::find_if(ws.begin(), ws.end(), [&](auto& w) { return w->window == widget; });
  if (it == ws.end()) return;
  const std::string label = (*it)->label;
  ws.erase(it);
  g_impl->remove_label(label);
  WindowEvent ev{WindowEventKind::Destroyed};
  window_event(*g_impl, label, ev);
}

// Runs once from an idle source. A failed setup quits the loop, and Builder::run then returns
// setup_error.
gboolean run_setup(gpointer) {
  if (!run_setup_hook(*g_impl)) g_main_loop_quit(g_impl->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

WindowRec* App::Impl::find(std::string_view label) {
  for (auto& w : windows)
    if (w->label == label) return w.get();
  return nullptr;
}

WindowRec* App::Impl::find_id(std::uint64_t id) {
  for (auto& w : windows)
    if (w->id == id) return w.get();
  return nullptr;
}

// The Impl is itself the Core (core_of just returns it), and it is never deleted here.
Core* new_core() {
  auto* impl = new App::Impl();
  impl->app = App(impl);
  return impl;
}

Core& core_of(App::Impl* impl) { return *impl; }

// With the default context, GLib runs the function at once when the caller owns that context, that
// is, on the main thread; otherwise it queues it. The destroy callback frees the heap copy after
// the function runs.
void post_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

App::Impl* running_impl() { return g_impl; }

void show_startup_failure(std::string_view, std::string_view) {}

// ---- App ----

bool App::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

// A label must be non-empty and not in use. The record and its label are registered before the
// page starts loading, so the page's first requests can find their window. The view is always
// shown; the window only when def.visible is set.
Status App::create_window(const WindowDef& def) {
  if (def.label.empty()) return std::unexpected(std::string("a window needs a label"));
  if (impl_->find(def.label)) return std::unexpected("a window labelled \"" + def.label + "\" exists already");
  auto rec = std::make_unique<WindowRec>();
  rec->id = impl_->next_window_id++;
  rec->label = def.label;

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), def.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), def.width, def.height);
  // Minimum-size hints are set only when at least one minimum is positive.
  if (def.min_width > 0 || def.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = def.min_width;
    hints.min_height = def.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(GTK_WINDOW(win), def.decorations);
  gtk_window_set_resizable(GTK_WINDOW(win), def.resizable);
  gtk_window_set_focus_on_map(GTK_WINDOW(win), def.focus);
  gtk_window_set_role(GTK_WINDOW(win), def.label.c_str());

  WebKitWebView* view = impl_->make_webview(rec->id);

  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), nullptr);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  rec->window = win;
  rec->view = view;
  impl_->windows.push_back(std::move(rec));
  impl_->add_label(def.label);
  webkit_web_view_load_uri(view, page_url(def.page).c_str());
  if (def.visible) gtk_widget_show(win);
  return {};
}

// hide() records whether the window was minimised. Iconifying before showing maps it minimised
// again.
Status App::show(std::string_view label) {
  WindowRec* w = impl_->find(label);
  if (!w) return not_found(label);
  // A window hidden while minimised comes back minimised.
  if (!gtk_widget_get_visible(w->window) && w->hidden_minimized) gtk_window_iconify(GTK_WINDOW(w->window));
  gtk_widget_show(w->window);
  return {};
}

// The minimised state is only recorded while the window is visible, so hiding twice keeps the
// state from the first hide.
Status App::hide(std::string_view label) {
  WindowRec* w = impl_->find(label);
  if (!w) return not_found(label);
  if (gtk_widget_get_visible(w->window)) {
    GdkWindow* gw = gtk_widget_get_window(w->window);
    w->hidden_minimized = gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED);
  }
  gtk_widget_hide(w->window);
  return {};
}

// Does nothing for a hidden or minimised window, and still reports success.
Status App::focus(std::string_view label) {
  WindowRec* w = impl_->find(label);
  if (!w) return not_found(label);
  if (!gtk_widget_get_visible(w->window)) return {};
  GdkWindow* gw = gtk_widget_get_window(w->window);
  if (gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED)) return {};
  gtk_window_present(GTK_WINDOW(w->window));
  return {};
}

Status App::unminimize(std::string_view label) {
  WindowRec* w = impl_->find(label);
  if (!w) return not_found(label);
  gtk_window_deiconify(GTK_WINDOW(w->window));
  return {};
}

Status App::set_always_on_top(std::string_view label, bool on) {
  WindowRec* w = impl_->find(label);
  if (!w) return not_found(label);
  gtk_window_set_keep_above(GTK_WINDOW(w->window), on);
  return {};
}

Status App::close(std::string_view label) {
  WindowRec* w = impl_->find(label);
  if (!w) return not_found(label);
  // gtk_window_close goes through "delete-event", so a CloseRequested handler can keep the window
  // open.
  gtk_window_close(GTK_WINDOW(w->window));
  return {};
}

// While the loop runs, quitting it makes Builder::run return this code. Otherwise the process ends
// at once: stdio is flushed, and _exit skips destructors and atexit handlers.
void App::exit(int code) {
  impl_->exit_code = code;
  if (impl_->loop && impl_->running) {
    g_main_loop_quit(impl_->loop);
    return;
  }
  std::fflush(nullptr);
  ::_exit(code);
}

// Unlike post_main, this always queues the call as an idle task on the main loop, even when called
// from the main thread.
void App::post(std::function<void(App&)> fn) {
  auto* heap = new std::function<void()>([impl = impl_, f = std::move(fn)] { f(impl->app); });
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Status App::add_tray(TrayDef def) { return impl_->tray(std::move(def)); }

// ---- Builder ----

std::expected<int, std::string> Builder::run(Config config) {
  // Once g_impl is set, any later call fails here.
  if (g_impl) return std::unexpected(std::string("the application runs already"));
  // A peer that closes a pipe or socket must never end the process.
  std::signal(SIGPIPE, SIG_IGN);
  App::Impl& impl = impl_of(*parts_->core);
  g_impl = &impl;
  // This is the thread that Core::on_main_thread compares against.
  impl.main_thread = std::this_thread::get_id();
  impl.config = std::move(config);
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));

  const char* test_socket = std::getenv("QEL_SHELL_TEST_SOCKET");
  // The test channel is on only when the variable is set and not empty.
  impl.test_channel = test_socket && *test_socket;
  impl.context = make_context(impl.config);
  if (impl.config.icon) {
    if (GdkPixbuf* pb = pixbuf_from(*impl.config.icon)) {
      // GTK keeps its own reference to the default icon, so the local one is released.
      gtk_window_set_default_icon(pb);
      g_object_unref(pb);
    }
  }
  // Windows from the config are made before the loop starts; the first failure ends run with its
  // error.
  for (const auto& def : impl.config.windows)
    if (auto st = impl.app.create_window(def); !st) return std::unexpected(st.error());

  impl.loop = g_main_loop_new(nullptr, FALSE);
  if (impl.test_channel) impl.start_test_channel(test_socket);
  // Its high priority puts it ahead of the default-priority sources that deliver page messages.
  g_idle_add_full(G_PRIORITY_HIGH, run_setup, nullptr, nullptr);  // before any page request
  impl.running = true;
  g_main_loop_run(impl.loop);
  impl.running = false;
  // A setup failure is returned in place of the exit code.
  if (impl.setup_error) return std::unexpected(*impl.setup_error);
  return impl.exit_code;
}

}  // namespace qel::shell
