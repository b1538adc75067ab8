#include "platform/json_text.h"

namespace qel::platform {

namespace {

template <class Iterator>
std::optional<nlohmann::json> parse_bounded(Iterator begin, Iterator end) {
  bool too_deep = false;
  // The parser itself keeps its nesting on the heap; only what is built from it recurses.
  // A container past the limit is dropped at once, so nothing deep is ever built.
  auto value = nlohmann::json::parse(
      begin, end,
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        // `depth` counts the containers around this one: the outermost is at 0.
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth >= kMaxJsonDepth) too_deep = true;
        return !too_deep;
      },
      false);
  if (value.is_discarded() || too_deep) return std::nullopt;
  return value;
}

}  // namespace

std::optional<nlohmann::json> parse_json_text(std::span<const std::uint8_t> bytes) {
  return parse_bounded(bytes.begin(), bytes.end());
}

std::optional<nlohmann::json> parse_json_text(std::string_view text) {
  return parse_bounded(text.begin(), text.end());
}

}  // namespace qel::platform
