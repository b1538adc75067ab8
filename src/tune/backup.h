// The tune backup (tune-backup.json in the data folder): one JSON object mapping a setting's id
// to the value it had before the tuning first changed it.
//
// remember_original(backup, id, value): stores the value unless the id is stored already (the
//     first original always wins); a null backup becomes an object first.
// dword_to_json(n): the number, or null when absent.
// next_cfg_backup_entry(it, end): from `it` onward, the next entry whose key begins "cfg:", as
//     a copy of its key and value, with `it` moved past it; nothing when the object is done.
// backup_key_order(entries): stable sort by key, comparing the UTF-8 bytes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/command.h"

namespace qel::tune {

using BackupEntry = std::pair<std::string, json>;

void remember_original(json& backup, std::string_view id, json value);
json dword_to_json(const std::optional<std::uint32_t>& n);
std::optional<BackupEntry> next_cfg_backup_entry(json::const_iterator& it, json::const_iterator end);
void backup_key_order(std::vector<BackupEntry>& entries);

}  // namespace qel::tune
