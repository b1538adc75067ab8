// New files in the replay and nickname folders that reach their names whole or not at all
// (platform/whole_files.h), never replacing anything.
//
// store_new_file(dir, name, bytes): dir/name (name as UTF-8 text) with these bytes; fails with the system error
//     (an already_exists() one when the name is taken, which is then left untouched).
// copy_new_file(from, dir, name): the same for a copy of the file `from` (bytes, permission
//     bits and times).
#pragma once
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/files.h"

namespace qel::replays {

platform::SysResult<void> store_new_file(const std::filesystem::path& dir, std::string_view name,
                                         std::span<const std::uint8_t> bytes);
platform::SysResult<void> copy_new_file(const std::filesystem::path& from, const std::filesystem::path& dir,
                                        std::string_view name);

}  // namespace qel::replays
