// The native end of the page bridge: key check, access judging, routing and answers.
#include <cstdio>

#include "shell/internal.h"

namespace qel::shell {
namespace {

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool local_page(std::string_view uri) {
  const std::string prefix = std::string(kOrigin) + "/";
  return uri.substr(0, prefix.size()) == prefix;
}

// A text handed to the page as a string argument. The bytes are lent to the variant, not copied;
// they are valid UTF-8 without NUL (JSON text from the writer, or a name made valid).
GVariant* text_variant(std::string text) {
  auto* held = new std::string(std::move(text));
  return g_variant_new_from_data(G_VARIANT_TYPE_STRING, held->c_str(), held->size() + 1, TRUE,
                                 [](gpointer p) { delete static_cast<std::string*>(p); }, held);
}

// Calls `body` in the page's world with the named arguments as its local variables. Nothing of
// what is handed over becomes script source, whatever characters it holds.
void call_page(WebKitWebView* view, std::string_view body, GVariantBuilder* args) {
  webkit_web_view_call_async_javascript_function(view, body.data(), static_cast<gssize>(body.size()),
                                                 g_variant_builder_end(args), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

}  // namespace

void App::Impl::on_message(WindowRec& w, std::string_view text) {
  json msg = json::parse(text, nullptr, false);
  if (msg.is_discarded() || !msg.is_object() || !msg.contains("key") || !msg["key"].is_string()) {
    std::fprintf(stderr, "shell: dropped a malformed request from window \"%s\"\n", w.label.c_str());
    return;
  }
  if (!same_key(msg["key"].get_ref<const std::string&>(), key)) {
    std::fprintf(stderr, "shell: dropped a request with a wrong invoke key from window \"%s\"\n", w.label.c_str());
    return;
  }
  if (!msg.contains("id") || !msg["id"].is_number_unsigned() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    std::fprintf(stderr, "shell: dropped a malformed request from window \"%s\"\n", w.label.c_str());
    return;
  }
  auto state = std::make_shared<Reply::State>();
  state->impl = this;
  state->window_id = w.id;
  state->generation = w.generation;
  state->call_id = msg["id"].get<std::uint64_t>();
  Request request{w.label, msg["cmd"].get<std::string>(), msg.contains("args") ? std::move(msg["args"]) : json::object(),
                  Reply(std::move(state))};

  const char* uri_c = webkit_web_view_get_uri(w.view);
  const std::string uri = uri_c ? uri_c : "";
  const Caller caller{w.label, w.label, local_page(uri), uri};
  bool allowed = false;
  try {
    allowed = config.judge && config.judge(caller, request.command);
  } catch (const std::exception&) {
    allowed = false;
  }
  Reply reply = request.reply;
  const std::string command = request.command;
  if (!allowed) {
    reply.reject("Command " + command + " not allowed by ACL");
    return;
  }
  if (command.starts_with("plugin:")) {
    plugin_command(std::move(request), caller);
    return;
  }
  bool handled = false;
  try {
    handled = handler && handler(app, std::move(request));
  } catch (const std::exception& e) {
    reply.reject(e.what());
    return;
  }
  if (!handled && !reply.answered()) reply.reject("Command " + command + " not found");
}

void App::Impl::answer(std::uint64_t window_id, std::uint64_t generation, std::uint64_t call_id, bool ok,
                       std::string json_text) {
  WindowRec* w = find_id(window_id);
  if (!w || w->generation != generation) return;  // the window or the page that asked is gone
  static const std::string resolve = "window." + std::string(kInternal) + ".answer(id, true, text);";
  static const std::string reject = "window." + std::string(kInternal) + ".answer(id, false, text);";
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "id", g_variant_new_double(static_cast<double>(call_id)));
  g_variant_builder_add(&args, "{sv}", "text", text_variant(std::move(json_text)));
  call_page(w->view, ok ? resolve : reject, &args);
}

void App::Impl::deliver_event(WindowRec& w, std::string_view name, std::string payload_json) {
  static const std::string body = "const s = window." + std::string(kInternal) + "; if (s) s.deliver(name, text);";
  gchar* valid_name = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_take_string(valid_name));
  g_variant_builder_add(&args, "{sv}", "text", text_variant(std::move(payload_json)));
  call_page(w.view, body, &args);
}

void App::Impl::plugin_command(Request request, const Caller&) {
  const std::string& cmd = request.command;
  const json& args = request.args;
  if (cmd == "plugin:event|listen") {
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string() ||
        !valid_event_name(args["event"].get_ref<const std::string&>()))
      return request.reply.reject("invalid args `event` for command `listen`: expected an event name");
    if (!args.contains("handler") || !args["handler"].is_number_unsigned())
      return request.reply.reject("invalid args `handler` for command `listen`: expected a number");
    return request.reply.ok(args["handler"]);
  }
  if (cmd == "plugin:event|unlisten") return request.reply.ok(json(nullptr));
  if (cmd == "plugin:dialog|open") {
    if (!dialog_enabled) return request.reply.reject("the dialog facility is not registered");
    const json options = args.is_object() && args.contains("options") ? args["options"] : json::object();
    if (!options.is_object()) return request.reply.reject("invalid args `options` for command `open`: expected an object");
    const DialogOptions opts = dialog_options_from_json(options);
    Reply reply = request.reply;
    const bool multiple = opts.multiple;
    dialog(find(request.window), opts, [reply, multiple](std::optional<std::vector<std::string>> paths) {
      if (!paths || paths->empty()) return reply.ok(json(nullptr));
      if (multiple) return reply.ok(json(*paths));
      reply.ok(json(paths->front()));
    });
    return;
  }
  request.reply.reject(cmd + " is not available in this program");
}

}  // namespace qel::shell
