#include <csignal>
#include <string>
#include <vector>

#include "main/start.h"

int main(int argc, char** argv) {
  // A peer that closes a pipe or socket must never end the program, the grant run included.
  std::signal(SIGPIPE, SIG_IGN);
  return qel::run_program(std::vector<std::string>(argv, argv + argc));
}
