// Test hook: when QEL_SHELL_TEST_SOCKET names a path, the shell listens on a local socket there
// (mode 0600) for the test driver. Each connection carries one JSON request line and gets one
// JSON answer line: {"ok":true,"value":...} or {"ok":false,"error":"..."}. It can evaluate script
// in a window's page, report window states, work the tray handlers, close a window, open a
// window and register a global shortcut natively, and send a request written as text through a
// page's channel, its answer coming back to the driver. Nothing listens unless the variable is set.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "shell/gtk/impl.h"

namespace qel::shell {
namespace {

// Keeps writing after short writes. It stops without reporting on an error or a zero-byte write,
// so a driver that has already disconnected misses the answer.
void write_all(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    const ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

// Each answer is written as one line, because a dump with indent -1 holds no newlines. The replace
// handler turns invalid UTF-8 into replacement characters instead of throwing. The connection is
// closed here, so after this call the fd must not be used.
void finish(int fd, bool ok, const json& value) {
  json answer = json::object();
  answer["ok"] = ok;
  answer[ok ? "value" : "error"] = value;
  write_all(fd, answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
  ::close(fd);
}

// Before the window is realised there is no GdkWindow, so the state is empty and "minimized" and
// "above" read false. A missing title or URI is reported as "".
json window_state(WindowRec& w) {
  GdkWindow* gw = gtk_widget_get_window(w.window);
  const GdkWindowState st = gw ? gdk_window_get_state(gw) : GdkWindowState{};
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
  const char* uri = webkit_web_view_get_uri(w.view);
  json j = json::object();
  j["label"] = w.label;
  j["visible"] = static_cast<bool>(gtk_widget_get_visible(w.window));
  j["loaded"] = w.loaded;
  j["minimized"] = (st & GDK_WINDOW_STATE_ICONIFIED) != 0;
  j["above"] = (st & GDK_WINDOW_STATE_ABOVE) != 0;
  j["title"] = gtk_window_get_title(GTK_WINDOW(w.window)) ? gtk_window_get_title(GTK_WINDOW(w.window)) : "";
  j["width"] = width;
  j["height"] = height;
  j["url"] = uri ? uri : "";
  return j;
}

// Carries the driver's connection across the asynchronous evaluation; on_eval_done deletes it.
struct EvalJob {
  int fd;
};

// A failed call is answered with the error's message. A result of undefined, one that cannot be
// turned into JSON text, or text that will not parse is answered as ok with a null value.
void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* job = static_cast<EvalJob*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    finish(job->fd, false, error ? error->message : "evaluation failed");
    if (error) g_error_free(error);
  } else {
    json out = nullptr;
    if (!jsc_value_is_undefined(value)) {
      char* text = jsc_value_to_json(value, 0);
      if (text) out = json::parse(text, nullptr, false);
      g_free(text);
      if (out.is_discarded()) out = nullptr;
    }
    finish(job->fd, true, out);
    g_object_unref(value);
  }
  delete job;
}

// A missing key or a value that is not a string gives "", so {"window": 5} looks up the label "".
std::string str(const json& req, const char* key) {
  return req.contains(key) && req[key].is_string() ? req[key].get<std::string>() : std::string();
}

// Each branch answers the connection once. Only "eval" and "request" answer later, through
// on_eval_done and answer_test_request.
void handle(App::Impl& impl, int fd, const json& req) {
  const std::string op = str(req, "op");
  App& app = impl.app;
  auto status = [&](const Status& st) { st ? finish(fd, true, nullptr) : finish(fd, false, st.error()); };
  if (op == "ping") return finish(fd, true, "pong");
  if (op == "state") {
    json list = json::array();
    for (auto& w : impl.windows) list.push_back(window_state(*w));
    json j = json::object();
    j["windows"] = list;
    j["trays"] = json::array();
    for (auto& t : impl.trays) j["trays"].push_back({{"id", t->def.id}, {"tooltip", t->def.tooltip}});
    return finish(fd, true, j);
  }
  if (op == "eval") {
    WindowRec* w = impl.find(str(req, "window"));
    if (!w) return finish(fd, false, "no window labelled \"" + str(req, "window") + "\"");
    const std::string body = str(req, "body");
    // The body runs as the body of a function with no arguments, so the driver gets a value back
    // only when the body returns one.
    webkit_web_view_call_async_javascript_function(w->view, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                   nullptr, nullptr, nullptr, on_eval_done, new EvalJob{fd});
    return;
  }
  if (op == "request") {
    // Text no page serialiser would write (nesting past its limits, say) as the page's bridge
    // would frame it, this run's key included, posted by the page. The id should be one the
    // page never uses (its own count from 1).
    WindowRec* w = impl.find(str(req, "window"));
    if (!w) return finish(fd, false, "no window labelled \"" + str(req, "window") + "\"");
    // The id must be an unsigned integer; a negative or fractional number is refused.
    if (!req.contains("id") || !req["id"].is_number_unsigned()) return finish(fd, false, "no request id");
    const std::uint64_t id = req["id"].get<std::uint64_t>();
    // The command is escaped as a JSON string, but "args" is inserted as raw text. With id 900,
    // cmd "ping" and args "[1]", the text ends with "id":900,"cmd":"ping","args":[1]}.
    const std::string text = "{\"key\":\"" + impl.key + "\",\"id\":" + std::to_string(id) +
                             ",\"cmd\":" + json(str(req, "cmd")).dump() + ",\"args\":" + str(req, "args") + "}";
    // The connection is stored under the id before the message is posted, so when the page's
    // answer reaches send_answer, answer_test_request finds it.
    impl.test_requests[id] = fd;
    const std::string body = "window.webkit.messageHandlers." + std::string(kChannel) + ".postMessage(text);";
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "text", g_variant_new_string(text.c_str()));
    webkit_web_view_call_async_javascript_function(w->view, body.c_str(), static_cast<gssize>(body.size()),
                                                   g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
    return;
  }
  if (op == "close") return status(app.close(str(req, "window")));
  if (op == "show") return status(app.show(str(req, "window")));
  if (op == "open-window") {
    WindowDef def;
    def.label = str(req, "label");
    def.page = str(req, "page");
    def.title = str(req, "title");
    // Width and height are set only when given as integers; otherwise the WindowDef defaults stay.
    if (req.contains("width") && req["width"].is_number_integer()) def.width = req["width"].get<int>();
    if (req.contains("height") && req["height"].is_number_integer()) def.height = req["height"].get<int>();
    return status(app.create_window(def));
  }
  if (op == "tray-menu" || op == "tray-event") {
    // Uses the named tray, or the first registered one when no "tray" key is given; with no trays
    // the request fails.
    TrayRec* t = req.contains("tray") ? impl.find_tray(str(req, "tray")) : (impl.trays.empty() ? nullptr : impl.trays.front().get());
    if (!t) return finish(fd, false, "no tray icon");
    if (op == "tray-menu") {
      if (t->def.on_menu) t->def.on_menu(app, str(req, "id"));
      return finish(fd, true, nullptr);
    }
    const std::string kind = str(req, "kind"), button = str(req, "button");
    // An unknown kind counts as a click, and an unknown or missing button counts as the left one.
    TrayEvent ev{kind == "double-click" ? TrayEventKind::DoubleClick : TrayEventKind::Click,
                 button == "right" ? MouseButton::Right : button == "middle" ? MouseButton::Middle : MouseButton::Left};
    if (t->def.on_event) t->def.on_event(app, ev);
    return finish(fd, true, nullptr);
  }
  if (op == "tray-menu-items") {
    // The items of every tray are returned as one flat list.
    json items = json::array();
    for (auto& t : impl.trays)
      for (auto& item : t->def.menu) items.push_back({{"id", item.id}, {"text", item.text}, {"enabled", item.enabled}});
    return finish(fd, true, items);
  }
  if (op == "register-shortcut") {
    auto r = app.register_shortcut(str(req, "accelerator"));
    return r ? finish(fd, true, *r) : finish(fd, false, r.error());
  }
  if (op == "unregister-shortcuts") return status(app.unregister_all_shortcuts());
  if (op == "shortcut-log") {
    json list = json::array();
    for (auto& [id, pressed] : impl.shortcut_log) list.push_back({{"id", id}, {"pressed", pressed}});
    return finish(fd, true, list);
  }
  // A missing "paths" key, or one that is not an array, queues a cancelled answer. Entries in the
  // array that are not strings are skipped.
  if (op == "dialog-answer") {
    if (req.contains("paths") && req["paths"].is_array()) {
      std::vector<std::string> paths;
      for (auto& p : req["paths"])
        if (p.is_string()) paths.push_back(p.get<std::string>());
      impl.dialog_answers.emplace_back(std::move(paths));
    } else {
      impl.dialog_answers.emplace_back(std::nullopt);
    }
    return finish(fd, true, nullptr);
  }
  if (op == "emit") {
    // A missing payload is sent as null.
    return status(app.emit(str(req, "window"), str(req, "event"), req.contains("payload") ? req["payload"] : json(nullptr)));
  }
  finish(fd, false, "unknown op \"" + op + "\"");
}

// Serves one connection at a time on its own thread. It reads until the first newline or end of
// input and parses only the first line. Malformed requests are answered here; others go through
// post_main with the fd and the parsed request, and this loop goes on without waiting.
void serve(App::Impl* impl, int listener) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string line;
    char buf[4096];
    while (line.find('\n') == std::string::npos) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    // Without a newline, find returns npos, so the whole text read is parsed.
    json req = json::parse(line.substr(0, line.find('\n')), nullptr, false);
    if (req.is_discarded() || !req.is_object()) {
      finish(fd, false, "malformed request");
      continue;
    }
    post_main([impl, fd, req = std::move(req)] { handle(*impl, fd, req); });
  }
}

}  // namespace

// Returns false for any id the driver did not send, so send_answer goes on to the page. A driver
// request is answered as ok, with the page's own ok flag and parsed value nested under "value", so
// a rejection also arrives there.
bool App::Impl::answer_test_request(std::uint64_t call_id, bool ok, const std::string& json_text) {
  const auto it = test_requests.find(call_id);
  if (it == test_requests.end()) return false;
  const int fd = it->second;
  test_requests.erase(it);
  json answer = json::object();
  answer["ok"] = ok;
  answer["value"] = json::parse(json_text, nullptr, false);
  finish(fd, true, answer);
  return true;
}

void App::Impl::start_test_channel(const char* path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its terminating NUL in sun_path.
  if (std::strlen(path) >= sizeof addr.sun_path) {
    std::fprintf(stderr, "shell: test socket path too long\n");
    return;
  }
  std::strcpy(addr.sun_path, path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ::unlink(path);
  // A mask of 077 during bind creates the socket file with mode 0600; the old mask is put back at
  // once.
  const mode_t old = ::umask(077);
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (bound != 0 || ::listen(fd, 16) != 0) {
    std::fprintf(stderr, "shell: cannot listen on the test socket: %s\n", std::strerror(errno));
    ::close(fd);
    return;
  }
  // The serving thread is detached and loops forever on this listener.
  std::thread([this, fd] { serve(this, fd); }).detach();
}

}  // namespace qel::shell
