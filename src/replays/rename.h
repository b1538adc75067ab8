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
//   A new name that Windows keeps for a device (names.h) counts as failed.
// The undo record (undo-last.json in the data folder) is {"dir": folder, "pairs": [[new, old]...]},
// in the order the batch renamed. undo_last reverses the pairs last first, so that a chain
// [x→y, y→z] comes back whole. The pairs it could not undo because the system refused the move
// (a read-only folder), with those that wait on them, stay in the record for a later undo_last;
// the record goes once none is left.
//
// A batch that is killed halfway must stay reversible, so rename_batch first writes its
// intent (rename-intent.json in the data folder): {"dir": folder, "pairs": [{"from": old,
// "to": new, "file": identity of the file to be renamed, or null}...]}, the identity being
// {"volume", "index", "size", "mtime"} (platform::file_id, size and last-write time). When the
// intent cannot be written, the batch answers that error and renames nothing; when the batch
// ends, the record is written and the intent removed. An intent found later belongs to a batch
// that never ended: undo_last then reverses only its pairs whose new name still holds the
// recorded file (last pair first) and never the older record; the next rename_batch first
// keeps it as the record of that batch.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/command.h"
#include "replays/commands.h"

namespace qel::replays {

// What became of one pair: renamed; an unusable name; skipped for a missing old file or a
// taken new name; or the move refused by the system.
enum class PairOutcome { Done, Invalid, Missing, Taken, Refused };

struct BatchResult {
  std::uint64_t done = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
  bool denied = false;
  std::vector<NamePair> pairs;
  std::vector<PairOutcome> outcomes;  // one per pair asked, in order (not part of the answer)
};

BatchResult rename_pairs(const std::filesystem::path& folder, const std::vector<NamePair>& pairs);
ordered_json batch_result_json(const BatchResult& r);

inline constexpr const char* UNDO_FILE = "undo-last.json";
inline constexpr const char* INTENT_FILE = "rename-intent.json";

}  // namespace qel::replays
