// Runs one replay-library command in a process of its own, so that tests can kill it at any
// point: qel_replays_command <command> [<JSON arguments>]; prints the answer, or "error: "
// and the sentence.
#include <cstdio>
#include <string>

#include "replays/commands.h"

namespace {

std::vector<qel::replays::NamePair> pairs_of(const qel::json& args) {
  std::vector<qel::replays::NamePair> pairs;
  for (const auto& p : args.at("pairs")) pairs.emplace_back(p.at(0).get<std::string>(), p.at(1).get<std::string>());
  return pairs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const std::string command = argv[1];
  const qel::json args = argc > 2 ? qel::json::parse(argv[2]) : qel::json::object();
  qel::CommandResult r;
  if (command == "import_zip")
    r = qel::replays::import_zip(args.at("path").get<std::string>());
  else if (command == "link_batch")
    r = qel::replays::link_batch(pairs_of(args));
  else if (command == "rename_batch")
    r = qel::replays::rename_batch(pairs_of(args));
  else if (command == "undo_last")
    r = qel::replays::undo_last();
  else
    return 64;
  std::string out = r ? r->dump() : "error: " + r.error();
  std::printf("%s\n", out.c_str());
  return 0;
}
