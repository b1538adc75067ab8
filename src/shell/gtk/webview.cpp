// The WebKit side of a window: the one web context with the application scheme, the page script
// and message channel of each web view, and what a page may navigate to.
#include <cstdio>
#include <filesystem>

#include "shell/gtk/impl.h"

namespace qel::shell {
namespace {

// Lowercases ASCII letters only, so a header name such as "Content-TYPE" becomes "content-type"
// and matches below.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

// Serves the application scheme. An address outside the origin, such as another host, fails as not
// found. The path goes to the configured resolver, with "/" when the request has none. Without a
// resolver the answer is an empty 404. An exception from the resolver fails the request with its
// message instead of reaching WebKit.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !in_origin(uri)) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  AssetResponse answer;
  try {
    if (running_impl()->config.assets) answer = running_impl()->config.assets(path ? path : "/");
    else answer.status = 404;
  } catch (const std::exception& e) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  // g_bytes_new copies the body. The stream and the response take their own references, so each
  // local reference is dropped right after the hand-off.
  GBytes* body = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  // Every header is appended as given, duplicates included. A content-type header also sets the
  // response's content type, and if it appears twice the last one wins.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    if (lower(name) == "content-type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Looks the window up by its view. A committed load starts a new page, so generation moves on and
// answers addressed to the older page can be recognised. loaded stays false until that load
// finishes.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  for (auto& w : running_impl()->windows) {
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
  // A page's request for a new window is always refused.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Response and other decision kinds are left to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Navigations inside the origin are left to WebKit. Any other navigation, or one with no
  // address, is ignored.
  if (uri && in_origin(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The window id comes from the user data bound to this view's user content manager, never from the
// message. A message for a window no longer in the table is dropped. handle_request gets a view of
// text, which is freed once it returns, so it must not keep that view.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  // Unpacks the id that make_webview packed into the pointer-sized user data.
  const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data));
  App::Impl* impl = running_impl();
  WindowRec* w = impl->find_id(id);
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
  handle_request(*impl, from, text);
  g_free(text);
}

}  // namespace

// Makes the web context: one for all windows, its data kept on disk between runs.
WebKitWebContext* make_context(const Config& config) {
  const std::filesystem::path dir = webview_data_dir(config);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // Data and cache go to separate "data" and "cache" subfolders of the one directory.
  const std::string data = (dir / "data").string();
  const std::string cache = (dir / "cache").string();
  WebKitWebsiteDataManager* manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds the manager, so this reference can go.
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(kScheme);
  // Every request with the application scheme goes to on_scheme_request, with no user data. It
  // reaches the application through running_impl().
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Registers the scheme as secure and CORS-enabled so WebKit's security checks treat its pages
  // like those of a secure origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return context;
}

// Each view gets its own user content manager. The handler for kChannel is bound to window_id, and
// the bridge script carrying this run's key is injected into the top frame at document start, so
// it exists before any page script runs.
WebKitWebView* App::Impl::make_webview(std::uint64_t window_id) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const std::string signal = "script-message-received::" + std::string(kChannel);
  g_signal_connect(ucm, signal.c_str(), G_CALLBACK(on_script_message),
                   reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(window_id)));
  webkit_user_content_manager_register_script_message_handler(ucm, std::string(kChannel).c_str());
  const std::string source = bridge_script(key, BridgeForm::webkit);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);

  // Every window after the first shares the first one's web process, so that opening one does
  // not wait for a new process to start. Each keeps its own user content manager: requests are
  // told apart by the manager that receives them.
  WebKitWebView* related = windows.empty() ? nullptr : windows.front()->view;
  // A related view takes its context from the first window's view, so only the first view names
  // the context explicitly.
  auto* view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                      "user-content-manager", ucm, nullptr)
                                       : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                      "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Console output goes to stdout only while the test channel is open.
  if (test_channel) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // Both handlers find their window or origin through running_impl() and the view, so they need no
  // user data.
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  return view;
}

}  // namespace qel::shell
