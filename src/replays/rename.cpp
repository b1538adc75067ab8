#include "replays/rename.h"

#include "common/data_folder.h"
#include "platform/files.h"
#include "platform/regular_files.h"
#include "replays/game_folders.h"
#include "replays/names.h"
#include "replays/text.h"

namespace qel::replays {
namespace {

namespace fs = std::filesystem;

bool usable_name(const std::string& name) {
  // A NUL never reaches the file system: such a name could only ever open a shorter one.
  return check_replay_name(name).has_value() && name.find('\0') == std::string::npos;
}

}  // namespace

BatchResult rename_pairs(const fs::path& folder, const std::vector<NamePair>& pairs) {
  BatchResult r;
  for (const auto& [from_name, to_name] : pairs) {
    if (!usable_name(from_name) || !usable_name(to_name)) {
      ++r.failed;
      continue;
    }
    const fs::path source = folder / from_name, target = folder / to_name;
    auto src = platform::file_info(source, true);
    if (!src || src->kind != platform::FileKind::File) {
      ++r.skipped;
      continue;
    }
    auto mode = platform::RenameMode::NoReplace;
    if (platform::file_info(target, false)) {
      auto same = platform::same_file(source, target);
      if (!ascii_iequal(from_name, to_name) || !same || !*same) {
        ++r.skipped;
        continue;
      }
      mode = platform::RenameMode::Replace;  // the same file under another letter case
    }
    if (auto moved = platform::rename_file(source, target, mode); !moved) {
      if (moved.error().already_exists()) {
        ++r.skipped;  // the name was taken after the check
        continue;
      }
      ++r.failed;
      if (moved.error().denied()) r.denied = true;
      continue;
    }
    ++r.done;
    r.pairs.emplace_back(from_name, to_name);
  }
  return r;
}

ordered_json batch_result_json(const BatchResult& r) {
  ordered_json j;
  j["done"] = r.done;
  j["skipped"] = r.skipped;
  j["failed"] = r.failed;
  j["denied"] = r.denied;
  j["pairs"] = ordered_json::array();
  for (const auto& [a, b] : r.pairs) j["pairs"].push_back(ordered_json::array({a, b}));
  return j;
}

CommandResult rename_batch(const std::vector<NamePair>& pairs) {
  auto dir = require_replay_dir();
  if (!dir) return std::unexpected(dir.error());
  BatchResult r = rename_pairs(*dir, pairs);
  if (!r.pairs.empty()) {
    json record;
    record["dir"] = path_text(*dir);
    record["pairs"] = json::array();
    for (const auto& [a, b] : r.pairs) record["pairs"].push_back(json::array({b, a}));
    if (auto written = write_json_file(UNDO_FILE, record); !written) return std::unexpected(written.error());
  }
  return batch_result_json(r);
}

CommandResult undo_last() {
  const json record = read_json_file(UNDO_FILE);
  constexpr const char* kNothing = "되돌릴 정리가 없습니다.";
  if (!record.is_object()) return std::unexpected(kNothing);
  auto dir = record.find("dir");
  auto list = record.find("pairs");
  if (dir == record.end() || !dir->is_string() || list == record.end() || !list->is_array() || list->empty())
    return std::unexpected(kNothing);
  std::vector<NamePair> pairs;
  for (const auto& p : *list) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_string() || !p[1].is_string()) return std::unexpected(kNothing);
    pairs.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
  }
  BatchResult r = rename_pairs(fs::path(dir->get<std::string>()), pairs);
  (void)platform::remove_file(data_dir() / UNDO_FILE);
  return batch_result_json(r);
}

}  // namespace qel::replays
