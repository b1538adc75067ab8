// Z85: 4 bytes as 5 characters of an 85-character alphabet that is safe inside source text and
// JSON strings. The input length must be a multiple of 4.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::shell {

// nullopt when the length is not a multiple of 4.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);
// nullopt when the length is not a multiple of 5 or a character is outside the alphabet or a
// group overflows 32 bits.
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace qel::shell
