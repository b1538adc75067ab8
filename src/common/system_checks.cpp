#include "common/system_checks.h"

#include <string>

#include "platform/files.h"
#include "platform/process.h"

namespace qel {

bool is_game_running() {
  const auto run = platform::run_tool("tasklist", {"/FI", "IMAGENAME eq FreeStyleReboot.exe", "/NH", "/FO", "CSV"});
  if (!run) return false;
  // The name is ASCII and no other character lower-cases onto its letters, so folding A-Z is
  // enough; invalid UTF-8 elsewhere cannot form or break the name either.
  std::string out = run->out;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out.find("freestylereboot.exe") != std::string::npos;
}

bool can_write_file(const std::filesystem::path& path) { return platform::can_open_for_append(path).has_value(); }

}  // namespace qel
