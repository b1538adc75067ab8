/*
 * Answers the state command with a fresh snapshot as JSON.
 */
#include "tune/commands.h"

#include "tune/state.h"

namespace qel::tune {

CommandResult tune_state() { return tune_state_json(read_tune_state()); }

}  // namespace qel::tune
