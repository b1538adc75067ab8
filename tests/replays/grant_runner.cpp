// Runs the grant mode with this program's command line, as the application does for --grant.
#include <string>
#include <vector>

#include "platform/paths.h"
#include "replays/grant.h"
#include "support/test_support.h"

namespace {

int run(const std::vector<std::string>& args) {
  if (args.size() < 2 || args[1] != "--grant") return 64;
  qel::test::use_test_tools();
  return qel::replays::grant_mode(args);
}

}  // namespace

#ifdef _WIN32
// The command line as the system holds it (UTF-16), read as UTF-8 like the application does.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(qel::platform::path_to_utf8(std::filesystem::path(argv[i])));
  return run(args);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv, argv + argc)); }
#endif
