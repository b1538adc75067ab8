// The Windows entry: the command line as UTF-8, then the same start as on Linux.
#include <windows.h>

#include <string>
#include <vector>

#include "main/start.h"
#include "platform/paths.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(qel::platform::path_to_utf8(std::filesystem::path(argv[i])));
  return qel::run_program(args);
}
