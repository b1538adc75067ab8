// A native command: JSON object in, a JSON value or one user-facing error sentence out.
// Nothing throws across the bridge; every room's commands have this shape.
#pragma once
#include <expected>
#include <string>
#include <nlohmann/json.hpp>

namespace qel {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// The answer of a command: a value (records keep their declared member order, so most
// commands answer an ordered_json) or the error sentence the page shows verbatim.
using CommandResult = std::expected<ordered_json, std::string>;

// Nothing on success, or the error sentence.
using Status = std::expected<void, std::string>;

}  // namespace qel
