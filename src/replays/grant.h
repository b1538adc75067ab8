// The elevated grant run: `<program> --grant <replay folder> <SID> [<game.cfg>]`.
//
// grant_mode(args): args is the whole command line, program path first and "--grant" second.
// Gives the user Modify rights on the replay folder (inherited by its content) and on the
// game's game.cfg through icacls, and answers the process exit code:
//   0  every icacls run started and ended with 0
//   1  an icacls run failed to start or ended otherwise
//   2  fewer than four arguments in all
//   3  the SID does not begin "S-1-", the folder does not exist, or its parent folder holds
//      no FreeStyleReboot.exe
// Shows nothing; main ends the process with this code.
#pragma once
#include <string>
#include <vector>

namespace qel::replays {

int grant_mode(const std::vector<std::string>& args);

}  // namespace qel::replays
