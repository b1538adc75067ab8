/*
 * Turns byte strings into valid UTF-8 and changes UTF-8 text. decode_one is the shared strict
 * decoder. utf8_lossy copies each well-formed sequence as it stands and writes U+FFFD for each
 * maximal invalid subpart. unicode_lower decodes the same way and re-encodes each lowered value
 * through append_utf8. cp437_to_utf8 maps each high byte through a 128-entry table and
 * append_utf8. path_text is utf8_lossy applied to a path's UTF-8 form.
 */
#include "replays/text.h"

#include <array>
#include <cstring>

#include "platform/lower_case.h"
#include "platform/paths.h"

namespace qel::replays {
namespace {

// Decodes one scalar value at `i`; answers the length taken, 0 when the bytes at `i` start an
// ill-formed sequence (then `len_invalid` holds the length of the maximal invalid subpart).
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out, std::size_t& len_invalid) {
  // Bytes are read as unsigned char, so the range tests below hold whatever the signedness of
  // char.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  // A byte that cannot start a sequence (a lone continuation byte, 0xC0, 0xC1, or 0xF5 and up) is
  // one invalid subpart of length 1.
  len_invalid = 1;
  if (c < 0x80) {
    out = c;
    return 1;
  }
  std::size_t need;
  char32_t cp;
  // lo and hi bound only the first continuation byte; narrowing them for E0, ED, F0 and F4 rejects
  // overlong forms, surrogates and values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      // The input ends after the lead byte and k-1 good continuation bytes, so those k bytes form
      // one invalid subpart.
      len_invalid = k;
      return 0;
    }
    unsigned char t = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) {
      // Example: E2 82 41 fails at k=2, so E2 82 becomes one U+FFFD and 41 is decoded next.
      len_invalid = k;
      return 0;
    }
    cp = (cp << 6) | (t & 0x3F);
  }
  out = cp;
  return need + 1;
}

constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

// The form's length is chosen by the value's range; for U+00E9, 0xE9>>6 is 3, giving C3, and
// 0xE9&0x3F is 0x29, giving A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t c;
    std::size_t bad;
    std::size_t n = decode_one(bytes, i, c, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string path_text(const std::filesystem::path& p) { return utf8_lossy(platform::path_to_utf8(p)); }

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c;
    std::size_t bad;
    std::size_t n = decode_one(text, i, c, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
      continue;
    }
    i += n;
    // ASCII is folded here without the platform lookup, and only A-Z change.
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      continue;
    }
    if (c == 0x130) {  // capital I with dot above: "i" and a combining dot
      out += "i\xCC\x87";
      continue;
    }
    // platform::lower_case gives a single value, so the two-character lowering of U+0130 is
    // handled above.
    append_utf8(out, platform::lower_case(c));
  }
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  // Unequal lengths never match. Bytes of 0x80 and above are compared unfolded, so non-ASCII
  // letters that differ only in case count as different.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool is_ascii(std::string_view text) {
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}


std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    // Bytes below 0x80 are copied as they are; each higher byte b is the table entry at b - 0x80.
    if (b < 0x80)
      out += ch;
    else
      append_utf8(out, kCp437High[b - 0x80]);
  }
  return out;
}

}  // namespace qel::replays
