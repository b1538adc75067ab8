/*
 * Both functions call platform::place_file with the target folder, the name converted from UTF-8,
 * NoReplace, and a callback that fills the temporary path place_file gives it. store_new_file's
 * callback writes the given bytes, and copy_new_file's callback copies `from`. Each answers
 * place_file's result unchanged.
 */
#include "replays/whole_files.h"

#include "platform/paths.h"
#include "platform/whole_files.h"

namespace qel::replays {

platform::SysResult<void> store_new_file(const std::filesystem::path& dir, std::string_view name,
                                         std::span<const std::uint8_t> bytes) {
  return platform::place_file(
      dir, platform::path_from_utf8(name),
      [&](const std::filesystem::path& temporary) { return platform::create_new_file(temporary, bytes); },
      platform::RenameMode::NoReplace);
}

platform::SysResult<void> copy_new_file(const std::filesystem::path& from, const std::filesystem::path& dir,
                                        std::string_view name) {
  return platform::place_file(
      dir, platform::path_from_utf8(name),
      [&](const std::filesystem::path& temporary) { return platform::copy_file(from, temporary); },
      platform::RenameMode::NoReplace);
}

}  // namespace qel::replays
