#include "shell/request_text.h"

#include "platform/json_text.h"

namespace qel::shell {

using json = nlohmann::json;

std::optional<RequestText> read_request_text(std::string_view text) {
  RequestText out;
  std::string member, arg;  // the top-level member and the member of "args" being read
  // The parser keeps its own nesting on the heap; a container refused here is skipped whole,
  // and only the names of the two outer levels are kept to say where it was.
  auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key) {
      if (depth == 1) {
        member = parsed.get<std::string>();
        arg.clear();
      } else if (depth == 2) {
        arg = parsed.get<std::string>();
      }
      return true;
    }
    const bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (!opens || depth < platform::kMaxJsonDepth) return true;
    if (!out.too_deep) out.too_deep = member != "args" ? member : arg.empty() ? "args" : arg;
    return false;
  };
  out.value = json::parse(text.begin(), text.end(), watch, false);
  if (out.value.is_discarded()) return std::nullopt;
  return out;
}

}  // namespace qel::shell
