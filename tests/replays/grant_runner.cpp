// Runs the grant mode with this program's command line, as the application does for --grant.
#include <string>
#include <vector>

#include "replays/grant.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() < 2 || args[1] != "--grant") return 64;
  return qel::replays::grant_mode(args);
}
