#include "tune/commands.h"

#include "tune/state.h"

namespace qel::tune {
namespace {

// How the JSON reader names a value it did not expect.
std::string unexpected_kind(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "sequence";
    default: return "map";
  }
}

std::expected<std::string, std::string> text_member(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::unexpected(std::string("missing field `") + name + "`");
  if (!it->is_string()) return std::unexpected("invalid type: " + unexpected_kind(*it) + ", expected a string");
  return it->get<std::string>();
}

}  // namespace

std::expected<std::vector<TuneChange>, std::string> read_tune_changes(const json& value) {
  if (!value.is_array()) return std::unexpected("invalid type: " + unexpected_kind(value) + ", expected a sequence");
  std::vector<TuneChange> changes;
  changes.reserve(value.size());
  for (const json& element : value) {
    if (!element.is_object()) {
      return std::unexpected("invalid type: " + unexpected_kind(element) + ", expected struct TuneChange");
    }
    auto id = text_member(element, "id");
    if (!id) return std::unexpected(id.error());
    auto text = text_member(element, "value");
    if (!text) return std::unexpected(text.error());
    changes.push_back({std::move(*id), std::move(*text)});
  }
  return changes;
}

CommandResult tune_state() { return tune_state_json(read_tune_state()); }

}  // namespace qel::tune
