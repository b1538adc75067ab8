/*
 * Reads and rewrites one "<key>value</key>" span in game.cfg bytes. Getting and setting both
 * locate the span through find_value, so they always agree on which occurrence is meant. Only keys
 * in TUNE_CFG_KEYS pass accepts_cfg_value.
 */
#include "tune/cfg.h"

#include <algorithm>
#include <utility>

#include "tune/text.h"

namespace qel::tune {
namespace {

// Offsets of the value between the key's tags: [first, second).
std::optional<std::pair<std::size_t, std::size_t>> find_value(std::string_view bytes, std::string_view key) {
  // Tags are built from the key exactly as given, so matching is case-sensitive: for "fpstype"
  // they are "<fpstype>" and "</fpstype>".
  const std::string open = "<" + std::string(key) + ">";
  const std::string close = "</" + std::string(key) + ">";
  const std::size_t at = bytes.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t begin = at + open.size();
  // The close tag is searched for only from the value's start. In "<a>1</a>", begin is 3 and end
  // is 4.
  const std::size_t end = bytes.find(close, begin);
  if (end == std::string_view::npos) return std::nullopt;
  return std::pair{begin, end};
}

}  // namespace

bool is_tune_cfg_key(std::string_view key) {
  return std::ranges::find(TUNE_CFG_KEYS, key) != TUNE_CFG_KEYS.end();
}

bool accepts_cfg_value(std::string_view key, std::string_view value) {
  if (!is_tune_cfg_key(key)) return false;
  // Only a single digit from 0 to 3 passes; "03" and "4" are refused.
  if (key == "fpstype") return value.size() == 1 && value[0] >= '0' && value[0] <= '3';
  return value == "true" || value == "false";
}

std::optional<std::string> get_cfg_value(std::string_view bytes, std::string_view key) {
  const auto span = find_value(bytes, key);
  if (!span) return std::nullopt;
  const std::string text = lossy_utf8(bytes.substr(span->first, span->second - span->first));
  return std::string(trim_white(text));
}

std::optional<std::string> set_cfg_value(std::string_view bytes, std::string_view key, std::string_view value) {
  const auto span = find_value(bytes, key);
  if (!span) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() + value.size());
  out.append(bytes.substr(0, span->first));
  out.append(value);
  out.append(bytes.substr(span->second));
  return out;
}

}  // namespace qel::tune
