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
// write_cfg_file(path, old, next): rewrites game.cfg from `old` (what was read) to `next`, in
//     place (platform rewrite_file: the file keeps its identity, attributes and the access
//     rights that may be granted on it alone, and a full disk refuses before any byte changes),
//     and recoverably: first the pending write (game.cfg's path, `old` and `next`) is saved in
//     the data folder and flushed to disk, then game.cfg is rewritten, then the pending write is
//     removed. A game.cfg that carries the read-only attribute fails at once (`read_only`), and
//     one that cannot be opened for writing before anything is saved: nothing is written and
//     nothing left pending. A rewrite refused before any byte of game.cfg changed removes the
//     pending write again; one that fails later keeps it, since game.cfg may be cut.
// finish_pending_cfg_write():      carries out a pending write that an interrupted rewrite left
//     behind, and removes it; none there is success. It is carried out only while game.cfg holds
//     what that rewrite can have left (interrupted_cfg_write); anything else was written after
//     it (by the game) and is newer, and the pending write is dropped, as it is when its target
//     can no longer be found. Any other failure keeps it for the next try and answers the error.
// interrupted_cfg_write(now, old, next): whether `now` is what an interrupted rewrite from `old`
//     to `next` can have left: `old` itself; a beginning of `next` (the empty file included, from
//     a rewrite that emptied the file first); or a beginning of `next` over the rest of `old`
//     (zeros past its end), as long as `old` or as the longer of the two (extended first, not
//     yet cut).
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

// The answer for a game.cfg that carries the read-only attribute: the grant run cannot help
// with it, the player has to take the attribute off.
inline constexpr std::string_view CFG_READ_ONLY =
    "game.cfg 에 「읽기 전용」 속성이 켜져 있어 바꾸지 못했습니다(파일 속성에서 「읽기 전용」을 끈 뒤 다시 해 주세요).";

// Why game.cfg was not rewritten: the read-only attribute, or the system error.
struct CfgWriteFailure {
  bool read_only = false;
  platform::SysError error;
};

platform::SysResult<std::string> read_cfg_file(const std::filesystem::path& path);
std::expected<void, CfgWriteFailure> write_cfg_file(const std::filesystem::path& path, std::string_view old,
                                                    std::string_view next);
platform::SysResult<void> finish_pending_cfg_write();
bool interrupted_cfg_write(std::string_view now, std::string_view old, std::string_view next);
bool path_exists(const std::filesystem::path& path);

}  // namespace qel::tune
