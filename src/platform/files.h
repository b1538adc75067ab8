// File operations. Every function takes a std::filesystem::path; a path holding a NUL
// character never reaches the file system and fails as an invalid name (EINVAL here, the
// way Windows refuses such names). Failures carry the system error (see sys_error.h), so a
// caller can tell a missing file, a refused access and a taken name apart.
//
// read_file(path, max_bytes): the file's first max_bytes bytes (the whole file when shorter),
//     read with one open; a folder fails (EISDIR).
// write_file(path, bytes): creates the file or empties an existing one and writes all bytes.
// write_file_synced(path, bytes): as write_file, and the bytes have reached the disk before
//     it answers (a file that must survive a power cut, not only a crash of the program).
// sync_folder(path): the folder's entries (a name just renamed into it) reach the disk.
// create_new_file(path, bytes): creates the file only when the name is free (EEXIST when
//     taken; an existing file is never touched) and writes all bytes; a file that could not be
//     written whole is removed again.
// create_new_file_synced(path, bytes): as create_new_file, and the bytes have reached the disk
//     before it answers.
// can_open_for_append(path): opens an existing file for appending without creating it and
//     closes it at once; nothing is written.
// rewrite_file(path, bytes): overwrites an existing file in place, so that it stays the file it
//     is (its identity, its attributes such as hidden or system, the access rights granted on
//     it): opened for writing as it stands, never created or made anew. A file that grows is
//     extended to its new length first, the space taken, so that a full disk refuses before any
//     byte of it changes; then the bytes are written from its start, the file is cut at their
//     end and flushed to disk. A failure tells whether the file may have changed (`changed`
//     false: it is byte for byte as it was).
// read_only(path): the file carries the read-only attribute (Windows; refuses every write,
//     whatever the access rights say). Linux has no such attribute: always false there.
// rename_file(from, to, replace): moves a file or folder. With RenameMode::NoReplace an
//     existing target fails with EEXIST and stays untouched (atomic check, never a race);
//     with RenameMode::Replace an existing file at `to` is replaced.
// hard_link(existing, link): a second name for an existing file; an existing link name fails.
//     Here (POSIX) a symbolic link at `existing` is followed: the new name is one of the file
//     it points to, never a second name of the link itself.
// copy_file(from, to): copies a regular file's bytes, permission bits and times to a new file;
//     an existing target fails with EEXIST and is not touched; a partial copy is removed.
// remove_file(path): removes a file (not a folder).
// create_dirs(path): creates the folder with missing parents; an existing folder is success.
// file_info(path, follow_links): kind, size and last-write time of one entry.
// file_id(path): the identity of the file a path names (links followed), the same for all its
//     names and kept across renames: device and inode numbers here, the volume serial number
//     and file index on Windows.
// list_dir(path): one pass over a folder (no "." and ".."), in the order the system gives,
//     each entry with its kind, size and modification time taken without following links.
//     An entry whose details cannot be read is listed with `ok` false.
// Times are milliseconds since 1970-01-01 UTC, truncated; 0 for any time before that.
//
// Test seam for crash tests, Linux only (unset in normal use; read once, at the first write or
// rename):
//   QEL_TEST_KILL_AFTER_BYTES=N    the process is killed (SIGKILL, as a crash or the task
//                                  manager would end it) once N bytes in total have been
//                                  written by write_file, write_file_synced, create_new_file,
//                                  rewrite_file and copy_file; the write that reaches N is cut
//                                  there.
//   QEL_TEST_KILL_AFTER_RENAMES=N  the process is killed right after the N-th rename_file
//                                  that succeeded.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/sys_error.h"

namespace qel::platform {

using Bytes = std::vector<std::uint8_t>;

enum class FileKind { File, Directory, Symlink, Other };

struct FileInfo {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
  std::uint64_t mtime_ms = 0;
};

struct DirEntry {
  std::string name;  // the entry's name as the system gives it (bytes; UTF-8 in practice)
  bool ok = true;    // false: the entry's details could not be read; the fields below are 0
  FileInfo info;
};

enum class RenameMode { NoReplace, Replace };

struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

SysResult<Bytes> read_file(const std::filesystem::path& path, std::uint64_t max_bytes);
SysResult<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
SysResult<void> write_file_synced(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
SysResult<void> sync_folder(const std::filesystem::path& path);
SysResult<void> create_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
SysResult<void> create_new_file_synced(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
SysResult<void> can_open_for_append(const std::filesystem::path& path);
struct RewriteFailure {
  SysError error;
  bool changed = false;
};
std::expected<void, RewriteFailure> rewrite_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
bool read_only(const std::filesystem::path& path);
SysResult<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to,
                            RenameMode mode);
SysResult<void> hard_link(const std::filesystem::path& existing, const std::filesystem::path& link);
SysResult<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);
SysResult<void> remove_file(const std::filesystem::path& path);
SysResult<void> create_dirs(const std::filesystem::path& path);
SysResult<FileInfo> file_info(const std::filesystem::path& path, bool follow_links);
SysResult<FileId> file_id(const std::filesystem::path& path);
SysResult<std::vector<DirEntry>> list_dir(const std::filesystem::path& path);

// Text and byte views for the many callers that hold JSON text or fixture strings.
inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace qel::platform
