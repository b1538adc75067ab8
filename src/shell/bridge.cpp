// The native end of the page bridge: key check, access judging, routing, the shell's own
// commands. The half hands each request text over with its sender and carries the answers.
#include <cstdio>

#include "platform/json_text.h"
#include "shell/internal.h"
#include "shell/request_text.h"

namespace qel::shell {
namespace {

// Always scans every byte once the lengths agree, so the time taken does not depend on where the
// first difference lies. Only a difference in length returns early.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Accepts a non-empty run of ASCII letters, digits, '-', '/', ':' and '_'. Any other byte rejects
// the name, including every non-ASCII byte.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!(alnum || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

// Handles "plugin:" commands after the access check. "listen" only validates its arguments and
// answers with the handler number, which the page then files as its own listener. "unlisten"
// answers null without looking at its arguments.
void plugin_command(Core& core, Request request) {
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
    // The dialog command is open only when Builder::dialog() was called.
    if (!core.dialog_enabled) return request.reply.reject("the dialog facility is not registered");
    // Missing args or a missing "options" field count as an empty object. A present "options" that
    // is not an object is rejected.
    const json options = args.is_object() && args.contains("options") ? args["options"] : json::object();
    if (!options.is_object()) return request.reply.reject("invalid args `options` for command `open`: expected an object");
    const DialogOptions opts = dialog_options_from_json(options);
    // A copy of the reply goes into the callback, since the picker answers later. The copies share
    // one state, so only the first answer is sent.
    Reply reply = request.reply;
    const bool multiple = opts.multiple;
    core.app.open_dialog(request.window, opts, [reply, multiple](std::optional<std::vector<std::string>> paths) {
      // A cancelled picker or an empty selection answers null. Otherwise the answer is an array
      // when "multiple" was asked for, and the first path when it was not.
      if (!paths || paths->empty()) return reply.ok(json(nullptr));
      if (multiple) return reply.ok(json(*paths));
      reply.ok(json(paths->front()));
    });
    return;
  }
  // Every other "plugin:" command is rejected here; none of them reach core.handler.
  request.reply.reject(cmd + " is not available in this program");
}

}  // namespace

// The steps run in this order: read the text, check the key, check the shape, build the Reply,
// judge access, check the depth, route. A request dropped before the Reply exists gets no answer
// at all, so its promise in the page stays pending.
void handle_request(Core& core, const Sender& from, std::string_view text) {
  const std::string label(from.label);
  auto read = read_request_text(text);
  if (!read || !read->value.is_object() || !read->value.contains("key") || !read->value["key"].is_string()) {
    std::fprintf(stderr, "shell: dropped a malformed request from window \"%s\"\n", label.c_str());
    return;
  }
  json& msg = read->value;
  // The key is checked before "id" and "cmd" are read, so a request with a wrong key is only
  // logged, never answered.
  if (!same_key(msg["key"].get_ref<const std::string&>(), core.key)) {
    std::fprintf(stderr, "shell: dropped a request with a wrong invoke key from window \"%s\"\n", label.c_str());
    return;
  }
  if (!msg.contains("id") || !msg["id"].is_number_unsigned() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    std::fprintf(stderr, "shell: dropped a malformed request from window \"%s\"\n", label.c_str());
    return;
  }
  // The window id and its generation let the answer reach the page that asked, and no later page
  // in that window.
  auto state = std::make_shared<Reply::State>();
  state->core = &core;
  state->window_id = from.window_id;
  state->generation = from.generation;
  state->call_id = msg["id"].get<std::uint64_t>();
  // The args are moved out of the parsed message. Missing args become an empty object.
  Request request{label, msg["cmd"].get<std::string>(), msg.contains("args") ? std::move(msg["args"]) : json::object(),
                  Reply(std::move(state))};

  const Caller caller{from.label, from.label, in_origin(from.url), from.url};
  bool allowed = false;
  try {
    // With no judge configured, every command is denied. A judge that throws also denies.
    allowed = core.config.judge && core.config.judge(caller, request.command);
  } catch (const std::exception&) {
    allowed = false;
  }
  // The reply and the command name are copied because the request is moved into its handler below.
  Reply reply = request.reply;
  const std::string command = request.command;
  if (!allowed) {
    reply.reject("Command " + command + " not allowed by ACL");
    return;
  }
  // The depth check comes after the access check, so a denied command is reported as not allowed
  // even when its args nest too deep.
  if (read->too_deep) {
    reply.reject("invalid args `" + *read->too_deep + "` for command `" + command + "`: nested deeper than " +
                 std::to_string(platform::kMaxJsonDepth) + " levels");
    return;
  }
  if (command.starts_with("plugin:")) {
    plugin_command(core, std::move(request));
    return;
  }
  bool handled = false;
  try {
    // A handler that throws has its message sent as the rejection. If it had already answered,
    // that second answer is dropped by Reply::send.
    handled = core.handler && core.handler(core.app, std::move(request));
  } catch (const std::exception& e) {
    reply.reject(e.what());
    return;
  }
  // A handler may answer later and return true, or answer and still return false. Only a request
  // that is both unhandled and unanswered gets "not found".
  if (!handled && !reply.answered()) reply.reject("Command " + command + " not found");
}

// Lenient reading: a field of the wrong type keeps its default (false or empty). A filter that is
// not an object is skipped, and so is an extension that is not a string.
DialogOptions dialog_options_from_json(const json& o) {
  DialogOptions opts;
  auto text = [&](const char* key) { return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string(); };
  opts.directory = o.contains("directory") && o["directory"].is_boolean() && o["directory"].get<bool>();
  opts.multiple = o.contains("multiple") && o["multiple"].is_boolean() && o["multiple"].get<bool>();
  opts.title = text("title");
  opts.default_path = text("defaultPath");
  if (o.contains("filters") && o["filters"].is_array()) {
    for (const json& f : o["filters"]) {
      if (!f.is_object()) continue;
      DialogFilter filter;
      if (f.contains("name") && f["name"].is_string()) filter.name = f["name"].get<std::string>();
      if (f.contains("extensions") && f["extensions"].is_array())
        for (const json& e : f["extensions"])
          if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
      opts.filters.push_back(std::move(filter));
    }
  }
  return opts;
}

}  // namespace qel::shell
