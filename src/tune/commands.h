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
// The dispatcher decodes `changes` (a JSON array of objects with the text members `id` and
// `value`) before tune_apply runs; a malformed list never reaches it.
#pragma once
#include <string>
#include <vector>

#include "common/command.h"

namespace qel::tune {

struct TuneChange {
  std::string id;     // "cfg:<game.cfg key>" or "win:gpu" / "win:power" / "win:dvroff" / "win:gamemode"
  std::string value;  // the new game.cfg value; for a "win:" id, "true" switches it on
};

CommandResult tune_state();
CommandResult tune_apply(const std::vector<TuneChange>& changes);
CommandResult tune_undo();

}  // namespace qel::tune
