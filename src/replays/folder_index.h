// A replay folder read once, and storing replays in it without overwriting or duplicating.
//
// index_replay_dir(dir): one listing of the folder: the lower-cased names of all its entries,
//     and its ".rep" entries by size; or the system error sentence of the listing.
// add_replay(index, name, bytes): stores one replay as a new file (see AddOutcome). Same
//     content (size and SHA-256) already there, or the chosen name already present in any
//     letter case, answers Same; the index learns every file it adds.
// original_replay_name(bytes): the name the game gives a replay, rebuilt from its header:
//     "VozAdoviz_YYYY_MM_DD_hh_mm_mmmm" (milliseconds in four digits), then, for matches from
//     2026-09-23 on, "_" and the match number (at least 10^15), then ".rep"; nothing when the
//     header is too short, its time implausible or a needed match number too small.
// sha256_hex(bytes): 64 lower-case hexadecimal digits.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace qel::replays {

struct ReplayFolderIndex {
  std::filesystem::path dir;
  std::map<std::uint64_t, std::vector<std::filesystem::path>> by_size;
  std::set<std::string> names;
  std::map<std::filesystem::path, std::string> hashes;
};

struct AddOutcome {
  enum class Kind { Added, Same, Bad, Denied };
  Kind kind = Kind::Bad;
  std::string name;           // Added: the stored file name
  bool renamed = false;       // Added: the stored name differs from the one asked for
  bool same_content = false;  // Same: a file of this very content is there (false: only the
                              // name is taken, by a file or folder whose content may differ)
};

std::expected<ReplayFolderIndex, std::string> index_replay_dir(const std::filesystem::path& dir);
AddOutcome add_replay(ReplayFolderIndex& index, const std::string& name,
                      std::span<const std::uint8_t> bytes);
std::optional<std::string> original_replay_name(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace qel::replays
