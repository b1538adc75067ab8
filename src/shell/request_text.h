// The text of a page's request, read once where it arrives, before anything else sees it.
//
// read_request_text(text): the JSON value the text holds, or nothing when it holds anything else.
//     An array or object nested deeper than platform::kMaxJsonDepth levels is dropped as it is
//     read, never built: copying or destroying a value recurses once per level, and a Windows
//     main thread has little stack. `too_deep` then names the first such place: the member of
//     "args" that held it ("args" itself when that is no object), or else the top-level member.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qel::shell {

struct RequestText {
  nlohmann::json value;
  std::optional<std::string> too_deep;
};

std::optional<RequestText> read_request_text(std::string_view text);

}  // namespace qel::shell
