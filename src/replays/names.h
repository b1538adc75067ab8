// Which names and bytes count as replays, and reading a replay file whole.
//
// check_replay_name(name): a plain file name inside the replay folder: not empty, no "\", "/"
//     or ":", not "." or "..", ending in ".rep" in any letter case; else the sentence
//     "이름이 올바르지 않습니다: <name>".
// has_rep_extension(name): the lower-cased name ends in ".rep".
// is_rep_file_name(name): at least 5 bytes and has_rep_extension.
// is_replay_bytes(bytes): at least 18 bytes with "Replay" at offsets 12 to 17.
// is_reserved_device_name(name): Windows opens a device, not a file, for such a name: the
//     part before the first dot, trailing blanks removed, is CON, PRN, AUX, NUL, COM0-COM9 or
//     LPT0-LPT9 in any letter case (the superscript digits ¹ ² ³ count as digits). A file is
//     never created under such a name from outside, on any system, since replays move
//     between players' PCs; reading and listing existing files is unaffected.
// MAX_NAME_BYTES: the longest file name made from outside, in UTF-8 bytes: what Linux takes,
//     and within the 255 UTF-16 units Windows takes, so that one rule holds on both.
// is_plain_name(name): a name a file may be created under as it is: at most MAX_NAME_BYTES
//     and not a device name.
// read_replay_file(path): the whole file, at most MAX_REPLAY_BYTES, or one of the sentences
//     for a wrong name, a missing file, a folder, a file too large or empty, and one for any
//     failure to open or read it.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/command.h"

namespace qel::replays {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint64_t MAX_REPLAY_BYTES = 67'108'864;
inline constexpr std::size_t HEAD_BYTES = 65'536;
inline constexpr std::size_t MAX_NAME_BYTES = 255;

Status check_replay_name(std::string_view name);
bool has_rep_extension(std::string_view name);
bool is_rep_file_name(std::string_view name);
bool is_replay_bytes(std::span<const std::uint8_t> bytes);
bool is_reserved_device_name(std::string_view name);
bool is_plain_name(std::string_view name);
std::expected<Bytes, std::string> read_replay_file(const std::filesystem::path& path);

}  // namespace qel::replays
