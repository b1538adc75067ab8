// Renaming replays inside one folder, and the record that lets the last batch be reversed.
//
// rename_pairs(folder, pairs): each [old, new] in order, never stopping early:
//   failed   either name is not a plain .rep name, or the system refused the move
//            (`denied` when it refused for lack of permission)
//   skipped  the old file is not a regular file, or the new name is taken. A taken name is
//            replaced only when it differs from the old one by ASCII letter case alone and
//            both names are the very same file (a case-insensitive folder); a name that turns
//            up between the check and the move is never replaced either.
//   done     renamed; [old, new] appended to `pairs`.
// The undo record (undo-last.json in the data folder) is {"dir": folder, "pairs": [[new, old]...]}.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/command.h"
#include "replays/commands.h"

namespace qel::replays {

struct BatchResult {
  std::uint64_t done = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
  bool denied = false;
  std::vector<NamePair> pairs;
};

BatchResult rename_pairs(const std::filesystem::path& folder, const std::vector<NamePair>& pairs);
ordered_json batch_result_json(const BatchResult& r);

inline constexpr const char* UNDO_FILE = "undo-last.json";

}  // namespace qel::replays
