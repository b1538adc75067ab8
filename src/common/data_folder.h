// The program's data folder and its JSON files.
//
// data_dir():  $LOCALAPPDATA/QEL-Helper, or <temp>/QEL-Helper when that variable is missing or
//              not valid text; created (with parents) on every call, a failure to create it
//              ignored. Never fails.
// nick_dir():  $USERPROFILE/Documents/QEL 리플레이, or <temp>/QEL 리플레이 when USERPROFILE is
//              missing. Creates nothing.
// write_json_file(name, value): writes the value into the data folder under `name` through the
//              temporary name (extension replaced by "tmp") and a rename over the target. The form:
//              two-space indent, ": " after keys, keys in ascending byte order, only the escapes
//              JSON requires (control characters as \u00xx lower case), non-ASCII unescaped, no
//              final line break. A failure answers the system error sentence; the target is
//              untouched and the temporary file stays.
// write_data_file(name, bytes, durability): any file of the data folder, written the same way
//              (temporary name, rename over the target), so a crash leaves the old or the new
//              file whole. Durability::PowerCut also flushes the temporary file to disk before
//              the rename and the folder after it, for a file that must outlive a power cut.
// read_json_file(name): the parsed value, or {} when the file is missing, unreadable or not
//              exactly one JSON value surrounded by white space. Never fails.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "common/command.h"
#include "platform/sys_error.h"

namespace qel {

std::filesystem::path data_dir();
std::filesystem::path nick_dir();

// The JSON text as the data-folder files hold it.
std::string json_file_text(const json& value);

// The temporary name of a file: its extension (after the last dot, a leading dot not counting)
// replaced by "tmp", or ".tmp" appended when there is none.
std::string temporary_name(std::string_view name);

enum class Durability { Crash, PowerCut };

platform::SysResult<void> write_data_file(std::string_view name, std::string_view bytes, Durability durability);
Status write_json_file(std::string_view name, const json& value);
json read_json_file(std::string_view name);

}  // namespace qel
