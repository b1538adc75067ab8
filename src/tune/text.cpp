/*
 * Decodes UTF-8 one sequence at a time through next_sequence, which both lossy_utf8 and each_char
 * use. trim_white and split_white return views into the caller's text, so their results must not
 * outlive it.
 */
#include "tune/text.h"

#include <cstdint>

namespace qel::tune {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at the start of `s`, or the length of its maximal
// invalid prefix (at least 1) with `valid` false.
std::size_t next_sequence(std::string_view s, bool& valid, char32_t& cp) {
  auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t b0 = at(0);
  valid = false;
  if (b0 < 0x80) {
    valid = true;
    cp = b0;
    return 1;
  }
  std::size_t need = 0;
  // lo and hi bound only the second byte. E0, ED, F0 and F4 narrow it to refuse overlong forms,
  // surrogates and code points above U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Bytes 80 to C1 and F5 to FF can never start a sequence, so each one counts as a single
    // invalid byte.
    return 1;
  }
  char32_t value = b0 & (need == 1 ? 0x1F : need == 2 ? 0x0F : 0x07);
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= s.size()) return i;
    const std::uint8_t b = at(i);
    const std::uint8_t l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    // Stops before a missing or bad continuation byte. For E2 82 41, the invalid prefix is 2 bytes
    // long and the A is decoded next.
    if (b < l || b > h) return i;
    value = (value << 6) | (b & 0x3F);
  }
  valid = true;
  cp = value;
  return i;
}

bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Walks valid UTF-8 text, calling f(offset, length, is_white) per character.
template <class F>
void each_char(std::string_view text, F f) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    bool valid = false;
    char32_t cp = 0;
    const std::size_t n = next_sequence(text.substr(pos), valid, cp);
    // An invalid sequence is never white space, so trimming and splitting treat it as text.
    f(pos, n, valid && is_white(cp));
    pos += n;
  }
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    bool valid = false;
    char32_t cp = 0;
    const std::size_t n = next_sequence(bytes.substr(pos), valid, cp);
    if (valid) {
      out.append(bytes.substr(pos, n));
    } else {
      out.append(kReplacement);
    }
    pos += n;
  }
  return out;
}

std::string_view trim_white(std::string_view text) {
  std::size_t begin = text.size(), end = 0;
  each_char(text, [&](std::size_t pos, std::size_t n, bool white) {
    if (white) return;
    // begin is set at the first non-white character, and end moves past every later one. So "  ab
    // " gives begin 2 and end 4, which is "ab".
    if (begin == text.size()) begin = pos;
    end = pos + n;
  });
  // Text that is empty or all white gives an empty view at its start.
  if (begin == text.size()) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_white(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = std::string_view::npos;
  each_char(text, [&](std::size_t pos, std::size_t, bool white) {
    if (white) {
      if (start != std::string_view::npos) pieces.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
  });
  // A piece that runs to the end has no white space after it, so it is closed here.
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace qel::tune
