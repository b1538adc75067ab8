// The changes the tuning makes, shared by apply and undo. Registry places are under the
// current user; every error text is the system error sentence.
//
// write_hkcu_dword(key, name, n):  creates the key path when missing and sets a DWORD value.
// delete_hkcu_value(key, name):    removes the value; a missing key or value is success (there
//                                  is nothing to delete), any other failure (a refusal) its
//                                  error text; never creates or removes a key.
// write_gpu_preference(exe, text): sets the string value named by the executable's path text
//                                  under the GPU preference key, creating the key when missing.
// set_power_scheme(guid):          runs "powercfg /setactive <guid>" and waits; its exit status,
//                                  or the error text when it cannot be started.
// read_cfg_file(path):             the whole file, or the system error sentence. A pending write
//     that an interrupted rewrite left behind is carried out first (finish_pending_cfg_write),
//     so game.cfg is never read half written; when it cannot be, that error is the answer.
// write_cfg_file(path, bytes):     rewrites game.cfg in place (truncated and written whole, so
//     it keeps its identity and the access rights that may be granted on it alone), and
//     recoverably: the complete new content, with game.cfg's path, is first saved in the data
//     folder as the pending write (flushed to disk), then game.cfg is written and flushed, then
//     the pending write is removed. A game.cfg that cannot be opened for writing fails first,
//     leaving nothing pending; a write that fails later keeps it, since game.cfg may be cut.
// finish_pending_cfg_write():      carries out a pending write that an interrupted rewrite left
//     behind, in place, and removes it; none there is success. A target that can no longer be
//     found drops it; any other failure keeps it for the next try and answers the error.
// path_exists(path):               the entry exists, of any kind (links not followed).
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/command.h"
#include "platform/sys_error.h"

namespace qel::tune {

Status write_hkcu_dword(std::string_view key, std::string_view name, std::uint32_t number);
Status delete_hkcu_value(std::string_view key, std::string_view name);
Status write_gpu_preference(std::string_view exe_text, std::string_view value);
std::expected<int, std::string> set_power_scheme(std::string_view guid);

platform::SysResult<std::string> read_cfg_file(const std::filesystem::path& path);
platform::SysResult<void> write_cfg_file(const std::filesystem::path& path, std::string_view bytes);
platform::SysResult<void> finish_pending_cfg_write();
bool path_exists(const std::filesystem::path& path);

}  // namespace qel::tune
