// New files in the replay and nickname folders that reach their names whole or not at all.
//
// The content is written under a temporary name in the same folder (".qel-helper-" and 16
// random hexadecimal digits, then ".part": never a replay name, so no listing counts it),
// closed, and then moved to its name without replacing anything. A process killed on the way
// leaves at most a temporary, never a cut-off replay.
//
// store_new_file(dir, name, bytes): dir/name (name as UTF-8 text) with these bytes; fails with the system error
//     (an already_exists() one when the name is taken, which is then left untouched).
// copy_new_file(from, dir, name): the same for a copy of the file `from` (bytes, permission
//     bits and times).
// is_own_temporary(name): whether a folder entry's name is one of these temporaries.
// remove_stale_temporaries(dir, entries): removes, among the listed entries of dir, the
//     temporaries of this program more than an hour old: those of a killed run. Younger ones
//     may belong to another command writing into the same folder right now.
#pragma once
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace qel::replays {

platform::SysResult<void> store_new_file(const std::filesystem::path& dir, std::string_view name,
                                         std::span<const std::uint8_t> bytes);
platform::SysResult<void> copy_new_file(const std::filesystem::path& from, const std::filesystem::path& dir,
                                        std::string_view name);
bool is_own_temporary(std::string_view name);
void remove_stale_temporaries(const std::filesystem::path& dir, const std::vector<platform::DirEntry>& entries);

}  // namespace qel::replays
