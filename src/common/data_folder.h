// The program's data folder and its JSON files.
//
// data_dir():  $LOCALAPPDATA/QEL-Helper, or <temp>/QEL-Helper when that variable is missing or
//              not valid text; created (with parents) on every call, a failure to create it
//              ignored. Never fails.
// nick_dir():  $USERPROFILE/Documents/QEL 리플레이, or <temp>/QEL 리플레이 when USERPROFILE is
//              missing. Creates nothing.
// write_json_file(name, value): writes the value into the data folder under `name` as
//              write_data_file does. The form: two-space indent, ": " after keys, keys in
//              ascending byte order, only the escapes JSON requires (control characters as
//              \u00xx lower case), non-ASCII unescaped, no final line break. A failure answers
//              the system error sentence.
// write_data_file(name, bytes, durability): any file of the data folder, written under a
//              temporary name of its own and renamed over the target (platform/whole_files.h),
//              so a crash leaves the old or the new file whole, and two writers (two copies of
//              the program on one data folder included) never break each other's writes: a
//              reader finds one whole version. A failure leaves the target untouched and no
//              temporary behind; temporaries of a killed run are removed after an hour, at a
//              later write. Durability::PowerCut also flushes the temporary file to disk before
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

enum class Durability { Crash, PowerCut };

platform::SysResult<void> write_data_file(std::string_view name, std::string_view bytes, Durability durability);
Status write_json_file(std::string_view name, const json& value);
json read_json_file(std::string_view name);

}  // namespace qel
