// Small text helpers of the tuning room: UTF-8 decoding with replacement, Unicode white space,
// and ASCII lower-casing of tool output.
//
// lossy_utf8(bytes): the bytes as valid UTF-8; every maximal invalid subsequence becomes one
//     U+FFFD (the way a web view or a standard decoder replaces them), so an ASCII byte is
//     never swallowed by a broken sequence before it.
// trim_white(text): text (valid UTF-8) without Unicode White_Space at both ends.
// split_white(text): the non-empty pieces of text between runs of Unicode White_Space.
// ascii_lower(text): A-Z turned into a-z, every other byte kept. The names and identifiers
//     looked for in tool output are ASCII, and no other character lower-cases onto the letters
//     they hold, so this matches what full Unicode lower-casing would find.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qel::tune {

std::string lossy_utf8(std::string_view bytes);
std::string_view trim_white(std::string_view text);
std::vector<std::string_view> split_white(std::string_view text);
std::string ascii_lower(std::string_view text);

}  // namespace qel::tune
