// The Windows entry. This build has no web view (see the README): the grant run works in full,
// and a normal start ends at once with the start-up failure code.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "replays/grant.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(qel::platform::path_to_utf8(std::filesystem::path(argv[i])));
  if (args.size() >= 2 && args[1] == "--grant") return qel::replays::grant_mode(args);
  std::fputs("error while running QEL helper: this build has no web view\n", stderr);
  return 101;
}
