// Listed files as the pages see them, and the three stable orders of the native lists.
//
// replay_newest_first: mtime descending, equal times by name ascending (UTF-8 bytes; a
//     prefix first).
// zip_newest_first:    mtime descending; equal times keep their order.
// backup_key_order:    (id, value) entries by id ascending (UTF-8 bytes).
// All three are stable sorts in place.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/command.h"

namespace qel::replays {

struct ReplayEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;  // ms since 1970-01-01 UTC
};

struct FoundZip {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
};

ordered_json replay_entry_json(const ReplayEntry& e);
ordered_json found_zip_json(const FoundZip& z);

void replay_newest_first(std::vector<ReplayEntry>& list);
void zip_newest_first(std::vector<FoundZip>& list);

template <class Value>
void backup_key_order(std::vector<std::pair<std::string, Value>>& entries) {
  // std::string compares as unsigned bytes, which for UTF-8 is code point order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace qel::replays
