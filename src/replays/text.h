// Small text helpers of the replay library: lossy UTF-8, Unicode lower-casing, Base64, CP437.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace qel::replays {

// The bytes as UTF-8 text; every ill-formed sequence (each maximal invalid subpart) becomes
// U+FFFD, so the result is always valid UTF-8.
std::string utf8_lossy(std::string_view bytes);

// A path as text, parts that are not valid Unicode replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);

// The text with each character replaced by its Unicode lower-case mapping (invalid UTF-8 is
// first made lossy).
std::string unicode_lower(std::string_view text);

// Equal when the ASCII letters A-Z are folded to a-z; every other byte compares exactly.
bool ascii_iequal(std::string_view a, std::string_view b);

// Every byte below 0x80.
bool is_ascii(std::string_view text);

// Bytes read as code page 437 (the original IBM PC character set), as UTF-8 text.
std::string cp437_to_utf8(std::string_view bytes);

// Appends the UTF-8 form of one Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

}  // namespace qel::replays
