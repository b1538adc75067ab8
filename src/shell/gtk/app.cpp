// The application: builder, event loop, web context, asset protocol and windows.
#include <algorithm>
#include <csignal>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <unistd.h>

#include "platform/folders.h"
#include "shell/gtk/impl.h"

namespace qel::shell {
namespace {

App::Impl* g_impl = nullptr;  // one application per process

Status not_found(std::string_view label) {
  return std::unexpected("no window labelled \"" + std::string(label) + "\"");
}

}  // namespace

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

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string prefix = std::string(kOrigin) + "/";
  if (uri == nullptr || std::string_view(uri).substr(0, prefix.size()) != prefix) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  AssetResponse answer;
  try {
    if (g_impl->config.assets) answer = g_impl->config.assets(path ? path : "/");
    else answer.status = 404;
  } catch (const std::exception& e) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  GBytes* body = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    if (lower(name) == "content-type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

WindowRec* rec_of_widget(GtkWidget* widget) {
  for (auto& w : g_impl->windows)
    if (w->window == widget) return w.get();
  return nullptr;
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  WindowRec* w = rec_of_widget(widget);
  if (!w) return FALSE;
  WindowEvent ev{WindowEventKind::CloseRequested};
  const std::string label = w->label;
  window_event(*g_impl, label, ev);
  return ev.prevent_close ? TRUE : FALSE;
}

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

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  for (auto& w : g_impl->windows) {
    if (w->view != view) continue;
    if (event == WEBKIT_LOAD_COMMITTED) {
      ++w->generation;
      w->loaded = false;
    } else if (event == WEBKIT_LOAD_FINISHED) {
      w->loaded = true;
    }
  }
}

// Windows show only the application's own pages: a top-level navigation elsewhere (a dropped
// file, a link) is not followed, and pages open no new windows.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string prefix = std::string(kOrigin) + "/";
  if (uri && std::string_view(uri).substr(0, prefix.size()) == prefix) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data));
  WindowRec* w = g_impl->find_id(id);
  if (!w) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) {
    std::fprintf(stderr, "shell: dropped a malformed request from window \"%s\"\n", w->label.c_str());
    return;
  }
  char* text = jsc_value_to_string(value);
  const char* uri = webkit_web_view_get_uri(w->view);
  const std::string url = uri ? uri : "";
  const Sender from{w->id, w->generation, w->label, url};
  handle_request(*g_impl, from, text);
  g_free(text);
}

// Makes the web context: one for all windows, its data kept on disk between runs.
WebKitWebContext* make_context(const Config& config) {
  std::filesystem::path dir = config.webview_data_dir;
  if (dir.empty()) dir = platform::local_app_data_dir() / (config.identifier.empty() ? "shell" : config.identifier) / "webview";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string data = (dir / "data").string();
  const std::string cache = (dir / "cache").string();
  WebKitWebsiteDataManager* manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return context;
}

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

Core* new_core() {
  auto* impl = new App::Impl();
  impl->app = App(impl);
  return impl;
}

Core& core_of(App::Impl* impl) { return *impl; }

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

void show_startup_failure(std::string_view, std::string_view) {}

// ---- App ----

bool App::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

Status App::create_window(const WindowDef& def) {
  if (def.label.empty()) return std::unexpected(std::string("a window needs a label"));
  if (impl_->find(def.label)) return std::unexpected("a window labelled \"" + def.label + "\" exists already");
  auto rec = std::make_unique<WindowRec>();
  rec->id = impl_->next_window_id++;
  rec->label = def.label;

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), def.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), def.width, def.height);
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

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const std::string signal = "script-message-received::" + std::string(kChannel);
  g_signal_connect(ucm, signal.c_str(), G_CALLBACK(on_script_message),
                   reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(rec->id)));
  webkit_user_content_manager_register_script_message_handler(ucm, std::string(kChannel).c_str());
  const std::string source = bridge_script(impl_->key, BridgeForm::webkit);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);

  // Every window after the first shares the first one's web process, so that opening one does
  // not wait for a new process to start. Each keeps its own user content manager: requests are
  // told apart by the manager that receives them.
  WebKitWebView* related = impl_->windows.empty() ? nullptr : impl_->windows.front()->view;
  auto* view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                      "user-content-manager", ucm, nullptr)
                                       : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context,
                                                      "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (impl_->test_channel) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), nullptr);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  rec->window = win;
  rec->view = view;
  impl_->windows.push_back(std::move(rec));
  impl_->add_label(def.label);
  std::string page = def.page;
  while (!page.empty() && page.front() == '/') page.erase(page.begin());
  webkit_web_view_load_uri(view, (std::string(kOrigin) + "/" + page).c_str());
  if (def.visible) gtk_widget_show(win);
  return {};
}

Status App::show(std::string_view label) {
  WindowRec* w = impl_->find(label);
  if (!w) return not_found(label);
  // A window hidden while minimised comes back minimised.
  if (!gtk_widget_get_visible(w->window) && w->hidden_minimized) gtk_window_iconify(GTK_WINDOW(w->window));
  gtk_widget_show(w->window);
  return {};
}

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
  gtk_window_close(GTK_WINDOW(w->window));
  return {};
}

void App::exit(int code) {
  impl_->exit_code = code;
  if (impl_->loop && impl_->running) {
    g_main_loop_quit(impl_->loop);
    return;
  }
  std::fflush(nullptr);
  ::_exit(code);
}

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
  if (g_impl) return std::unexpected(std::string("the application runs already"));
  // A peer that closes a pipe or socket must never end the process.
  std::signal(SIGPIPE, SIG_IGN);
  App::Impl& impl = impl_of(*parts_->core);
  g_impl = &impl;
  impl.main_thread = std::this_thread::get_id();
  impl.config = std::move(config);
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));

  const char* test_socket = std::getenv("QEL_SHELL_TEST_SOCKET");
  impl.test_channel = test_socket && *test_socket;
  impl.context = make_context(impl.config);
  if (impl.config.icon) {
    if (GdkPixbuf* pb = pixbuf_from(*impl.config.icon)) {
      gtk_window_set_default_icon(pb);
      g_object_unref(pb);
    }
  }
  for (const auto& def : impl.config.windows)
    if (auto st = impl.app.create_window(def); !st) return std::unexpected(st.error());

  impl.loop = g_main_loop_new(nullptr, FALSE);
  if (impl.test_channel) impl.start_test_channel(test_socket);
  g_idle_add_full(G_PRIORITY_HIGH, run_setup, nullptr, nullptr);  // before any page request
  impl.running = true;
  g_main_loop_run(impl.loop);
  impl.running = false;
  if (impl.setup_error) return std::unexpected(*impl.setup_error);
  return impl.exit_code;
}

}  // namespace qel::shell
