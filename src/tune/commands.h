// The tuning commands, as the dispatcher calls them once it has decoded their arguments.
// Each answers the fresh TuneState as one JSON object (members in the order of tune_state_json,
// see tune/state.h) or the one error sentence the page shows.
//
//   tune_state()          the current TuneState; never an error
//   tune_apply(changes)   applies the changes, keeping each setting's first original in
//                         tune-backup.json (written before anything changes); TuneState, or the
//                         problems met joined with one blank
//   tune_undo()           restores everything the backup holds and deletes it; TuneState, or a
//                         sentence when game.cfg could not be restored yet
//
// Argument decoding: `changes` is a JSON array of objects with the text members `id` and
// `value` (other members ignored). read_tune_changes answers the decoded list, or the JSON
// reader's reason for the first element that does not fit ("invalid type: ..., expected
// struct TuneChange", ...); the dispatcher wraps that reason in its argument error.
#pragma once
#include <expected>
#include <string>
#include <vector>

#include "common/command.h"

namespace qel::tune {

struct TuneChange {
  std::string id;     // "cfg:<game.cfg key>" or "win:gpu" / "win:power" / "win:dvroff" / "win:gamemode"
  std::string value;  // the new game.cfg value; for a "win:" id, "true" switches it on
};

std::expected<std::vector<TuneChange>, std::string> read_tune_changes(const json& value);

CommandResult tune_state();
CommandResult tune_apply(const std::vector<TuneChange>& changes);
CommandResult tune_undo();

}  // namespace qel::tune
