#include <string>
#include <vector>

#include "main/start.h"

int main(int argc, char** argv) {
  return qel::run_program(std::vector<std::string>(argv, argv + argc));
}
