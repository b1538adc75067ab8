// Which names and bytes count as replays, and reading a replay file whole.
//
// check_replay_name(name): a plain file name inside the replay folder: not empty, no "\", "/"
//     or ":", not "." or "..", ending in ".rep" in any letter case; else the sentence
//     "이름이 올바르지 않습니다: <name>".
// has_rep_extension(name): the lower-cased name ends in ".rep".
// is_rep_file_name(name): at least 5 bytes and has_rep_extension.
// is_replay_bytes(bytes): at least 18 bytes with "Replay" at offsets 12 to 17.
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

Status check_replay_name(std::string_view name);
bool has_rep_extension(std::string_view name);
bool is_rep_file_name(std::string_view name);
bool is_replay_bytes(std::span<const std::uint8_t> bytes);
std::expected<Bytes, std::string> read_replay_file(const std::filesystem::path& path);

}  // namespace qel::replays
