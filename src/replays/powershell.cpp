/*
 * Builds the PowerShell command that starts the program again with administrator rights.
 * powershell_quote makes each value a single-quoted literal, elevation_script places those
 * literals in a Start-Process argument list, and encode_powershell_command turns the script into
 * the Base64 UTF-16LE text that -EncodedCommand takes.
 */
#include "replays/powershell.h"

#include <cstdint>
#include <vector>

#include "common/base64.h"
#include "replays/text.h"

namespace qel::replays {

std::string powershell_quote(std::string_view text) {
  static constexpr std::string_view kQuotes[] = {"'", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A",
                                                 "\xE2\x80\x9B"};
  std::string out = "'";
  std::size_t i = 0;
  while (i < text.size()) {
    bool quoted = false;
    for (auto q : kQuotes) {
      // Each quote character, one byte or three, is doubled whole: it's becomes 'it''s'.
      if (text.substr(i).starts_with(q)) {
        out.append(q).append(q);
        i += q.size();
        quoted = true;
        break;
      }
    }
    // Any other byte is copied alone, so multi-byte UTF-8 characters pass through unchanged.
    if (!quoted) out += text[i++];
  }
  out += "'";
  return out;
}

std::string elevation_script(const std::string& exe, const std::string& replay_dir, const std::string& sid,
                             const std::optional<std::string>& cfg) {
  std::string list = "'--grant'," + powershell_quote("\"" + replay_dir + "\"") + "," + powershell_quote(sid);
  if (cfg) list += "," + powershell_quote("\"" + *cfg + "\"");
  return "$p = Start-Process -FilePath " + powershell_quote(exe) + " -ArgumentList @(" + list +
         ") -Verb RunAs -Wait -PassThru -ErrorAction Stop; exit $p.ExitCode";
}

std::string encode_powershell_command(std::string_view script) {
  // The decoder below reads continuation bytes without checking them; it relies on the text from
  // utf8_lossy being well formed.
  const std::string text = utf8_lossy(script);
  std::vector<std::uint8_t> utf16;
  utf16.reserve(text.size() * 2);
  // Little-endian: the low byte of each 16-bit unit comes first.
  auto unit = [&](std::uint32_t u) {
    utf16.push_back(static_cast<std::uint8_t>(u & 0xFF));
    utf16.push_back(static_cast<std::uint8_t>(u >> 8));
  };
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::uint32_t cp;
    std::size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if (c < 0xE0) {
      cp = c & 0x1F;
      n = 2;
    } else if (c < 0xF0) {
      cp = c & 0x0F;
      n = 3;
    } else {
      cp = c & 0x07;
      n = 4;
    }
    // é is C3 A9: the lead byte gives 0x03, then (0x03 << 6) | 0x29 gives 0xE9.
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    // U+1F600 minus 0x10000 is 0xF600; 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00, the
    // surrogate pair.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return base64_encode(utf16);
}

}  // namespace qel::replays
