// Files that reach their names whole or not at all, in any folder the program writes.
//
// The content is written under a temporary name in the same folder (".qel-helper-", 16 random
// hexadecimal digits, ".part": never a replay or data-file name, so no listing counts it),
// created new, so no other writer (another command, another copy of the program on the same
// folders) ever shares it, and then moved to its name. A process killed on the way leaves at
// most a temporary, never a cut-off file; a reader always finds the old or the new file whole.
//
// place_file(dir, name, write, mode): makes a temporary with `write`, which must create its file
//     new (an already_exists() failure when the name is taken, tried again under another),
//     then moves it to dir/name with `mode`. On any failure the temporary is gone again and the
//     answer is the system error.
// is_own_temporary(name): whether a folder entry's name is one of these temporaries.
// remove_stale_temporaries(dir, entries): removes, among the listed entries of dir, the
//     temporaries more than an hour old: those of a killed run. Younger ones may belong to a
//     writer at work in the same folder right now.
#pragma once
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace qel::platform {

using CreateNew = std::function<SysResult<void>(const std::filesystem::path& temporary)>;

SysResult<void> place_file(const std::filesystem::path& dir, const std::filesystem::path& name, const CreateNew& write,
                           RenameMode mode);
bool is_own_temporary(std::string_view name);
void remove_stale_temporaries(const std::filesystem::path& dir, const std::vector<DirEntry>& entries);

}  // namespace qel::platform
