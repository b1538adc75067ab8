// Reading a command's arguments out of the request's JSON object.
//
// read_arg<T>(command, args, key) answers the member `key` read as T, or the argument error the
// page sees: "invalid args `<key>` for command `<command>`: <reason>", where the reason is
//   "command <command> missing required key <key>"      the member is missing / args no object
//   "invalid type: <what was found>, expected <what>"     a value of another JSON type
//   "invalid length <n>, expected <what>"                 a pair or triple of another size
//   "unknown variant `<kind>`, expected one of ..."       a WatchSrc of another kind
// read_optional_arg<T> treats a missing member, null, or args that are no object as none.
// Members a command does not read are ignored. Nothing has a default value.
#pragma once
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/command.h"
#include "tune/commands.h"
#include "watch/watch.h"

namespace qel {

using TextPair = std::pair<std::string, std::string>;  // [a, b]: pairs, UploadItem
using TextTriple = std::array<std::string, 3>;         // [id, name, hash]: DownloadItem

// The records the rooms take, read here straight into their own types.
using TuneChange = tune::TuneChange;
using WatchSrc = watch::WatchSrc;  // where a replay to watch comes from, tagged by `kind`

template <class T>
using ArgResult = std::expected<T, std::string>;

// The value read as T, or the reason it does not fit (without the "invalid args" frame).
// Defined for bool, std::string, TextPair, TextTriple, TuneChange, WatchSrc and vectors of them.
template <class T>
ArgResult<T> read_value(const json& value);

template <> ArgResult<bool> read_value<bool>(const json&);
template <> ArgResult<std::string> read_value<std::string>(const json&);
template <> ArgResult<TextPair> read_value<TextPair>(const json&);
template <> ArgResult<TextTriple> read_value<TextTriple>(const json&);
template <> ArgResult<TuneChange> read_value<TuneChange>(const json&);
template <> ArgResult<WatchSrc> read_value<WatchSrc>(const json&);
template <> ArgResult<std::vector<std::string>> read_value<std::vector<std::string>>(const json&);
template <> ArgResult<std::vector<TextPair>> read_value<std::vector<TextPair>>(const json&);
template <> ArgResult<std::vector<TextTriple>> read_value<std::vector<TextTriple>>(const json&);
template <> ArgResult<std::vector<TuneChange>> read_value<std::vector<TuneChange>>(const json&);

std::string arg_error(std::string_view command, std::string_view key, std::string_view reason);

template <class T>
ArgResult<T> read_arg(std::string_view command, const json& args, std::string_view key) {
  if (!args.is_object() || !args.contains(key))
    return std::unexpected(arg_error(command, key, "command " + std::string(command) +
                                                       " missing required key " + std::string(key)));
  auto v = read_value<T>(args[std::string(key)]);
  if (!v) return std::unexpected(arg_error(command, key, v.error()));
  return v;
}

template <class T>
ArgResult<std::optional<T>> read_optional_arg(std::string_view command, const json& args, std::string_view key) {
  if (!args.is_object()) return std::optional<T>();
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<T>();
  auto v = read_value<T>(*it);
  if (!v) return std::unexpected(arg_error(command, key, v.error()));
  return std::optional<T>(std::move(*v));
}

}  // namespace qel
