#include "replays/rename.h"

#include <optional>
#include <set>

#include "common/data_folder.h"
#include "platform/files.h"
#include "platform/paths.h"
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

// The identity of the file a path names, as the intent records it; null when there is none.
json file_identity(const fs::path& path) {
  auto id = platform::file_id(path);
  auto info = platform::file_info(path, true);
  if (!id || !info || info->kind != platform::FileKind::File) return nullptr;
  return {{"volume", id->volume}, {"index", id->index}, {"size", info->size}, {"mtime", info->mtime_ms}};
}

json intent_of(const fs::path& folder, const std::vector<NamePair>& pairs) {
  json list = json::array();
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [from_name, to_name] = pairs[i];
    json file = usable_name(from_name) ? file_identity(folder / platform::path_from_utf8(from_name)) : json(nullptr);
    // An old name that only an earlier pair of the batch brings into being names that pair's file.
    for (std::size_t j = i; file.is_null() && j-- > 0;)
      if (pairs[j].second == from_name) file = list[j]["file"];
    list.push_back({{"from", from_name}, {"to", to_name}, {"file", std::move(file)}});
  }
  return {{"dir", path_text(folder)}, {"pairs", std::move(list)}};
}

// An interrupted batch: its folder, its pairs reversed whose new name still holds the recorded
// file (last pair first), and the number of its pairs.
struct Interrupted {
  fs::path dir;
  std::vector<NamePair> undo;
  std::size_t asked = 0;
};

std::optional<Interrupted> read_intent() {
  const json intent = read_json_file(INTENT_FILE);
  auto dir = intent.find("dir");
  auto list = intent.find("pairs");
  if (dir == intent.end() || !dir->is_string() || list == intent.end() || !list->is_array()) return std::nullopt;
  Interrupted r{platform::path_from_utf8(dir->get<std::string>()), {}, list->size()};
  for (auto p = list->rbegin(); p != list->rend(); ++p) {
    if (!p->is_object() || !p->contains("from") || !p->contains("to")) continue;
    const json &from = (*p)["from"], &to = (*p)["to"];
    const auto file = p->find("file");
    if (!from.is_string() || !to.is_string() || file == p->end() || file->is_null()) continue;
    const std::string to_name = to.get<std::string>();
    if (!usable_name(to_name) || file_identity(r.dir / platform::path_from_utf8(to_name)) != *file) continue;
    r.undo.emplace_back(to_name, from.get<std::string>());
  }
  return r;
}

Status write_undo_record(const fs::path& folder, const std::vector<NamePair>& renamed) {
  json record;
  record["dir"] = path_text(folder);
  record["pairs"] = json::array();
  for (const auto& [a, b] : renamed) record["pairs"].push_back(json::array({b, a}));
  return write_json_file(UNDO_FILE, record);
}

// The record of reversing pairs (given last pair first): the batch's renames, old name first,
// in the order they were made.
Status write_undo_pairs(const fs::path& folder, const std::vector<NamePair>& undo) {
  std::vector<NamePair> renamed;
  for (auto p = undo.rbegin(); p != undo.rend(); ++p) renamed.emplace_back(p->second, p->first);
  return write_undo_record(folder, renamed);
}

// A batch killed before it ended becomes the last batch on record, as if it had ended.
void settle_interrupted_batch() {
  auto interrupted = read_intent();
  if (!interrupted) return;
  if (!interrupted->undo.empty() && !write_undo_pairs(interrupted->dir, interrupted->undo)) return;
  (void)platform::remove_file(data_dir() / INTENT_FILE);
}

// Reverses renames, given last pair first. `left` gets the pairs still to be undone, in the
// same order: those the system refused, and those that wait on one of them (whose file a
// refused pair would have brought to its old name, or whose new name a refused pair still holds).
BatchResult undo_pairs(const fs::path& folder, const std::vector<NamePair>& undo, std::vector<NamePair>& left) {
  BatchResult r = rename_pairs(folder, undo);
  std::set<std::string> still_held, not_back;
  for (std::size_t i = 0; i < undo.size(); ++i) {
    const auto& [from_name, to_name] = undo[i];
    const PairOutcome o = r.outcomes[i];
    if (o == PairOutcome::Refused || (o == PairOutcome::Missing && not_back.contains(from_name)) ||
        (o == PairOutcome::Taken && still_held.contains(to_name))) {
      left.push_back(undo[i]);
      still_held.insert(from_name);
      not_back.insert(to_name);
    }
  }
  return r;
}

// After an undo: the pairs left become the record, or the record goes when none is left.
// Answers whether that worked.
bool settle_undo_record(const fs::path& folder, const std::vector<NamePair>& left) {
  if (left.empty()) {
    (void)platform::remove_file(data_dir() / UNDO_FILE);
    return true;
  }
  return write_undo_pairs(folder, left).has_value();
}

PairOutcome rename_one(const fs::path& folder, const std::string& from_name, const std::string& to_name, bool& denied) {
  if (!usable_name(from_name) || !usable_name(to_name) || is_reserved_device_name(to_name)) return PairOutcome::Invalid;
  const fs::path source = folder / platform::path_from_utf8(from_name), target = folder / platform::path_from_utf8(to_name);
  auto src = platform::file_info(source, true);
  if (!src || src->kind != platform::FileKind::File) return PairOutcome::Missing;
  auto mode = platform::RenameMode::NoReplace;
  if (platform::file_info(target, false)) {
    auto same = platform::same_file(source, target);
    if (!ascii_iequal(from_name, to_name) || !same || !*same) return PairOutcome::Taken;
    mode = platform::RenameMode::Replace;  // the same file under another letter case
  }
  if (auto moved = platform::rename_file(source, target, mode); !moved) {
    if (moved.error().already_exists()) return PairOutcome::Taken;  // the name was taken after the check
    if (moved.error().denied()) denied = true;
    return PairOutcome::Refused;
  }
  return PairOutcome::Done;
}

}  // namespace

BatchResult rename_pairs(const fs::path& folder, const std::vector<NamePair>& pairs) {
  BatchResult r;
  for (const auto& [from_name, to_name] : pairs) {
    const PairOutcome o = rename_one(folder, from_name, to_name, r.denied);
    r.outcomes.push_back(o);
    switch (o) {
      case PairOutcome::Done:
        ++r.done;
        r.pairs.emplace_back(from_name, to_name);
        break;
      case PairOutcome::Missing:
      case PairOutcome::Taken:
        ++r.skipped;
        break;
      case PairOutcome::Invalid:
      case PairOutcome::Refused:
        ++r.failed;
        break;
    }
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
  settle_interrupted_batch();
  if (pairs.empty()) return batch_result_json(rename_pairs(*dir, pairs));
  if (auto written = write_json_file(INTENT_FILE, intent_of(*dir, pairs)); !written)
    return std::unexpected(written.error());
  BatchResult r = rename_pairs(*dir, pairs);
  // When the record cannot be written the intent stays, so that undo_last still finds the batch.
  if (!r.pairs.empty()) {
    if (auto written = write_undo_record(*dir, r.pairs); !written) return std::unexpected(written.error());
  }
  (void)platform::remove_file(data_dir() / INTENT_FILE);
  return batch_result_json(r);
}

CommandResult undo_last() {
  if (auto interrupted = read_intent()) {
    std::vector<NamePair> left;
    BatchResult r = undo_pairs(interrupted->dir, interrupted->undo, left);
    r.skipped += interrupted->asked - interrupted->undo.size();
    // The record describes a batch older than the one just reversed: it goes, or holds what is
    // left of this one. Until that is settled the intent stays.
    if (interrupted->undo.empty() || settle_undo_record(interrupted->dir, left))
      (void)platform::remove_file(data_dir() / INTENT_FILE);
    return batch_result_json(r);
  }
  const json record = read_json_file(UNDO_FILE);
  constexpr const char* kNothing = "되돌릴 정리가 없습니다.";
  if (!record.is_object()) return std::unexpected(kNothing);
  auto dir = record.find("dir");
  auto list = record.find("pairs");
  if (dir == record.end() || !dir->is_string() || list == record.end() || !list->is_array() || list->empty())
    return std::unexpected(kNothing);
  std::vector<NamePair> undo;  // last pair first
  for (auto p = list->rbegin(); p != list->rend(); ++p) {
    if (!p->is_array() || p->size() != 2 || !(*p)[0].is_string() || !(*p)[1].is_string()) return std::unexpected(kNothing);
    undo.emplace_back((*p)[0].get<std::string>(), (*p)[1].get<std::string>());
  }
  const fs::path folder = platform::path_from_utf8(dir->get<std::string>());
  std::vector<NamePair> left;
  BatchResult r = undo_pairs(folder, undo, left);
  // When the smaller record cannot be written, the whole one stays: its pairs already undone
  // are only skipped next time.
  (void)settle_undo_record(folder, left);
  return batch_result_json(r);
}

}  // namespace qel::replays
