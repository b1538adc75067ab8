// A replay folder read once, and storing replays in it without overwriting or duplicating.
//
// index_replay_dir(dir): one listing of the folder: the lower-cased names of all its entries,
//     and its ".rep" entries by size; or the system error sentence of the listing. The
//     temporaries of unfinished writes are left out (and removed when over an hour old).
// add_replay(index, name, bytes): stores one replay as a new file (see AddOutcome), whole or
//     not at all (whole_files.h). Same content (size and SHA-256) already there answers Same.
//     The name: the one asked for when it is ASCII, a valid replay name and a plain name
//     (names.h: not a device name, not too long), else the game's own name, else
//     "VozAdoviz_import_" and 12 digits of the digest. A chosen name present in any letter case
//     (a file of other content, a folder) gives way to the next free one by the planner's
//     suffix rule: its stem, "_" and 2, 3, ..., then ".rep". The index learns every file it
//     adds. An existing file is read for its digest only when a replay of its size is added,
//     at most once per index, and is read no further once a match is found; adding is one
//     digest look-up, whatever the number of files of that size.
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
#include <unordered_set>
#include <string>
#include <vector>

namespace qel::replays {

// The folder's replays of one size: the digests known so far, and the files not read yet.
struct SizeGroup {
  std::unordered_set<std::string> digests;
  std::vector<std::filesystem::path> unread;
};

struct ReplayFolderIndex {
  std::filesystem::path dir;
  std::map<std::uint64_t, SizeGroup> by_size;
  std::set<std::string> names;
  std::uint64_t files_read = 0;   // existing files read for their digest
  std::uint64_t comparisons = 0;  // digest comparisons and look-ups made
};

struct AddOutcome {
  enum class Kind { Added, Same, Bad, Denied };
  Kind kind = Kind::Bad;
  std::string name;      // Added: the stored file name
  bool renamed = false;  // Added: the stored name differs from the one asked for
};

std::expected<ReplayFolderIndex, std::string> index_replay_dir(const std::filesystem::path& dir);
AddOutcome add_replay(ReplayFolderIndex& index, const std::string& name,
                      std::span<const std::uint8_t> bytes);
std::optional<std::string> original_replay_name(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace qel::replays
