// Runs one tuning step in a process of its own, so that a test can have it killed part way
// (through the platform's crash-test seam) and look at what is left:
//   qel_tune_runner start            what the program does as it starts
//   qel_tune_runner apply CHANGES    tune_apply with a JSON list of {"id", "value"}
//   qel_tune_runner undo             tune_undo
// Prints the answer (or "error: " and the sentence) and exits 0.
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tune/commands.h"
#include "tune/writes.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return 64;
  if (args[0] == "start") {
    auto done = qel::tune::finish_pending_cfg_write();
    std::cout << (done ? "ok" : "error: " + done.error().sentence) << "\n";
    return 0;
  }
  qel::CommandResult answer;
  if (args[0] == "apply" && args.size() == 2) {
    std::vector<qel::tune::TuneChange> changes;
    for (const auto& c : nlohmann::json::parse(args[1])) changes.push_back({c.at("id"), c.at("value")});
    answer = qel::tune::tune_apply(changes);
  } else if (args[0] == "undo") {
    answer = qel::tune::tune_undo();
  } else {
    return 64;
  }
  std::cout << (answer ? answer->dump() : "error: " + answer.error()) << "\n";
  return 0;
}
