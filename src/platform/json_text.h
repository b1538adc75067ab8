// JSON text read from a file the program keeps (data-folder files, the registry stand-in).
//
// parse_json_text(bytes, max_depth): the one JSON value the bytes hold (white space may
//     surround it; the text must be valid UTF-8), or nothing when they hold anything else or
//     nest arrays and objects deeper than max_depth levels. Copying, comparing and printing a
//     value recurse once per level, so a damaged or hostile file is refused here, before any
//     of that can run out of stack.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

namespace qel::platform {

std::optional<nlohmann::json> parse_json_text(std::span<const std::uint8_t> bytes, int max_depth);

}  // namespace qel::platform
