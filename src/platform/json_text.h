// JSON text the program reads: its own files (data folder, the registry stand-in) and answers
// that come from outside.
//
// parse_json_text(bytes or text): the one JSON value the bytes hold (white space may surround
//     it; the text must be valid UTF-8), or nothing when they hold anything else or nest arrays
//     and objects deeper than kMaxJsonDepth levels. Copying, comparing and printing a value
//     recurse once per level, so damaged or hostile text is refused here, before any of that
//     can run out of stack.
// kMaxJsonDepth: the bound for every JSON text the program reads, its own files and what comes
//     from outside (page requests, web-service and Drive answers): far deeper than any record
//     it keeps or is sent, far shallower than what a small stack can copy.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qel::platform {

inline constexpr int kMaxJsonDepth = 512;

std::optional<nlohmann::json> parse_json_text(std::span<const std::uint8_t> bytes);
std::optional<nlohmann::json> parse_json_text(std::string_view text);

}  // namespace qel::platform
