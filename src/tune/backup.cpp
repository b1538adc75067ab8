/*
 * Records first originals into the backup object, and pulls its "cfg:" entries out one per call by
 * advancing the caller's iterator, so undo can sort them by key.
 */
#include "tune/backup.h"

#include <algorithm>

namespace qel::tune {

void remember_original(json& backup, std::string_view id, json value) {
  if (backup.is_null()) backup = json::object();
  const std::string key(id);
  // An id stored by an earlier apply keeps that value, so applying twice never records an already
  // changed value as the original.
  if (backup.contains(key)) return;
  backup[key] = std::move(value);
}

json dword_to_json(const std::optional<std::uint32_t>& n) { return n ? json(*n) : json(nullptr); }

std::optional<BackupEntry> next_cfg_backup_entry(json::const_iterator& it, json::const_iterator end) {
  for (; it != end; ++it) {
    if (it.key().starts_with("cfg:")) {
      BackupEntry entry{it.key(), it.value()};
      ++it;
      return entry;
    }
  }
  return std::nullopt;
}

void backup_key_order(std::vector<BackupEntry>& entries) {
  std::ranges::stable_sort(entries, [](const BackupEntry& a, const BackupEntry& b) {
    return std::string_view(a.first) < std::string_view(b.first);
  });
}

}  // namespace qel::tune
