/*
 * Turns JSON values into the typed arguments commands take, each reader answering the value or a
 * bare reason that read_arg and read_optional_arg wrap in the "invalid args" frame. Scalars check
 * only the JSON type. Pairs and triples go through read_texts, which checks type, then length,
 * then each element. Lists read element by element and stop at the first bad one. TuneChange and
 * WatchSrc read named string members from an object.
 */
#include "main/args.h"

namespace qel {
namespace {

// How a mismatching value is named in the reason: `invalid type: <this>, expected ...`.
std::string describe(const json& v) {
  // Strings are dumped with invalid UTF-8 replaced rather than throwing, so a bad byte in the
  // page's text still yields a reason; for example 7 gives "integer `7`" and true gives "boolean
  // `true`".
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

template <class T>
ArgResult<std::vector<T>> read_list(const json& v) {
  // The first failing element's reason is returned unchanged, without its index; an empty array
  // gives an empty vector.
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto item = read_value<T>(e);
    if (!item) return std::unexpected(item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

ArgResult<std::vector<std::string>> read_texts(const json& v, size_t size, std::string_view expected) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, expected));
  // Length is checked before any element, so [1,2,3] read as a pair fails with "invalid length 3,
  // expected a tuple of size 2" even if its elements are not strings.
  if (v.size() != size)
    return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected " + std::string(expected));
  std::vector<std::string> out;
  for (const auto& e : v) {
    if (!e.is_string()) return std::unexpected(invalid_type(e, "a string"));
    out.push_back(e.get<std::string>());
  }
  return out;
}

ArgResult<std::string> text_member(const json& obj, std::string_view key) {
  // Callers check that obj is an object first; a member present with a null value is a type error
  // here, not a missing field.
  auto it = obj.find(key);
  if (it == obj.end()) return std::unexpected("missing field `" + std::string(key) + "`");
  if (!it->is_string()) return std::unexpected(invalid_type(*it, "a string"));
  return it->get<std::string>();
}

}  // namespace

std::string arg_error(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
         std::string(reason);
}

template <>
ArgResult<bool> read_value<bool>(const json& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

template <>
ArgResult<std::string> read_value<std::string>(const json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

template <>
ArgResult<TextPair> read_value<TextPair>(const json& v) {
  auto t = read_texts(v, 2, "a tuple of size 2");
  if (!t) return std::unexpected(t.error());
  return TextPair{std::move((*t)[0]), std::move((*t)[1])};
}

template <>
ArgResult<TextTriple> read_value<TextTriple>(const json& v) {
  auto t = read_texts(v, 3, "a tuple of size 3");
  if (!t) return std::unexpected(t.error());
  return TextTriple{std::move((*t)[0]), std::move((*t)[1]), std::move((*t)[2])};
}

template <>
ArgResult<TuneChange> read_value<TuneChange>(const json& v) {
  // Members other than id and value are ignored; id is read first, so when both are bad the reason
  // names id.
  if (!v.is_object()) return std::unexpected(invalid_type(v, "struct TuneChange"));
  auto id = text_member(v, "id");
  if (!id) return std::unexpected(id.error());
  auto value = text_member(v, "value");
  if (!value) return std::unexpected(value.error());
  return TuneChange{std::move(*id), std::move(*value)};
}

template <>
ArgResult<WatchSrc> read_value<WatchSrc>(const json& v) {
  // Only the members of the named kind are read, so the other fields keep whatever WatchSrc
  // default-constructs them to.
  if (!v.is_object()) return std::unexpected(invalid_type(v, "internally tagged enum WatchSrc"));
  auto kind = v.find("kind");
  if (kind == v.end()) return std::unexpected("missing field `kind`");
  if (!kind->is_string()) return std::unexpected(invalid_type(*kind, "variant identifier"));
  const auto k = kind->get<std::string>();
  WatchSrc src;
  if (k == "local") {
    src.kind = WatchSrc::Kind::Local;
    auto name = text_member(v, "name");
    if (!name) return std::unexpected(name.error());
    src.name = std::move(*name);
  } else if (k == "path") {
    src.kind = WatchSrc::Kind::Path;
    auto path = text_member(v, "path");
    if (!path) return std::unexpected(path.error());
    src.path = std::move(*path);
  } else if (k == "drive") {
    src.kind = WatchSrc::Kind::Drive;
    // For a drive source, id, name and hash are read in that order, and the first missing or
    // non-string one ends the read.
    for (auto [key, out] : {std::pair{"id", &src.id}, {"name", &src.name}, {"hash", &src.hash}}) {
      auto t = text_member(v, key);
      if (!t) return std::unexpected(t.error());
      *out = std::move(*t);
    }
  } else {
    // Kind matching is exact bytes, so "Drive" or "local " is an unknown variant.
    return std::unexpected("unknown variant `" + k + "`, expected one of `local`, `path`, `drive`");
  }
  return src;
}

// Each vector kind that a table row takes needs its own specialization here, forwarding to
// read_list.
template <>
ArgResult<std::vector<std::string>> read_value<std::vector<std::string>>(const json& v) {
  return read_list<std::string>(v);
}
template <>
ArgResult<std::vector<TextPair>> read_value<std::vector<TextPair>>(const json& v) {
  return read_list<TextPair>(v);
}
template <>
ArgResult<std::vector<TextTriple>> read_value<std::vector<TextTriple>>(const json& v) {
  return read_list<TextTriple>(v);
}
template <>
ArgResult<std::vector<TuneChange>> read_value<std::vector<TuneChange>>(const json& v) {
  return read_list<TuneChange>(v);
}

}  // namespace qel
