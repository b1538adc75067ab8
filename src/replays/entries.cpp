/*
 * Builds the JSON records for replay entries and found archives, and stably sorts both lists
 * newest first.
 */
#include "replays/entries.h"

namespace qel::replays {

ordered_json replay_entry_json(const ReplayEntry& e) {
  ordered_json j;
  j["name"] = e.name;
  j["size"] = e.size;
  j["mtime"] = e.mtime;
  return j;
}

ordered_json found_zip_json(const FoundZip& z) {
  ordered_json j;
  j["path"] = z.path;
  j["name"] = z.name;
  j["size"] = z.size;
  j["mtime"] = z.mtime;
  return j;
}

// Ties go by name, so equal times give "a.rep" before "b.rep" whatever the listing order.
void replay_newest_first(std::vector<ReplayEntry>& list) {
  std::stable_sort(list.begin(), list.end(), [](const ReplayEntry& a, const ReplayEntry& b) {
    if (a.mtime != b.mtime) return a.mtime > b.mtime;
    return a.name < b.name;
  });
}

void zip_newest_first(std::vector<FoundZip>& list) {
  std::stable_sort(list.begin(), list.end(), [](const FoundZip& a, const FoundZip& b) { return a.mtime > b.mtime; });
}

}  // namespace qel::replays
