/*
 * Carries out the platform file interface with Win32 calls: reading with a size hint and a byte
 * limit, writing whole or created-new files, rewriting a file in place, renaming with retries,
 * linking, copying, removing, creating folder chains, querying attributes and identities, and
 * listing folders. Every public function first refuses a name holding NUL, then passes its paths
 * through long_form before its system calls, and turns Win32 codes into SysError values. File
 * handles from open are owned by win32::Handle, so early returns close them.
 */
#include "platform/files.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "platform/paths.h"
#include "platform/read_loop.h"
#include "platform/win32/handle.h"
#include "platform/win32/text.h"

namespace qel::platform {
namespace fs = std::filesystem;
using win32::Handle;

namespace {

// Every open shares read, write and delete, so this process's handle does not stop others from
// reading, writing, renaming or deleting the file while it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A name holding NUL would be cut short by the C interface; refuse it before any system call.
std::optional<SysError> bad_name(const fs::path& p) {
  if (p.native().find(L'\0') != std::wstring::npos) return sys_error(ERROR_INVALID_NAME);
  return std::nullopt;
}

// Wraps a Win32 code already held in a DWORD, for paths where GetLastError may no longer hold it.
SysResult<void> fail(DWORD code) { return std::unexpected(sys_error(static_cast<int>(code))); }

// Writes in pieces of at most 2^30 bytes, since WriteFile takes a 32-bit count, advancing by the n
// bytes actually written; 3 GiB goes out as three 1 GiB writes. Answers 0 on success, else the
// failing call's GetLastError code.
DWORD write_all(HANDLE h, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(h, bytes.data(), want, &n, nullptr)) return ::GetLastError();
    bytes = bytes.subspan(n);
  }
  return 0;
}

// Order matters: a reparse point that is also a directory counts as Symlink, and the directory
// flag is tested before the device flag.
FileKind kind_of(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileKind::Symlink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::Other;
  return FileKind::File;
}

FileInfo info_of(DWORD attributes, DWORD size_high, DWORD size_low, const FILETIME& written) {
  FileInfo info;
  info.kind = kind_of(attributes);
  // Directories report size 0; the two 32-bit halves form the size, e.g. high 1 and low 5 give
  // 4294967301.
  info.size = info.kind == FileKind::Directory ? 0 : (static_cast<std::uint64_t>(size_high) << 32) | size_low;
  info.mtime_ms = win32::filetime_ms(written);
  return info;
}

// Callers pass FILE_FLAG_BACKUP_SEMANTICS where a folder must open too; otherwise normal
// attributes are used.
Handle open(const fs::path& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return Handle(::CreateFileW(long_form(path).c_str(), access, kShareAll, nullptr, disposition, flags, nullptr));
}

}  // namespace

SysResult<Bytes> read_file(const fs::path& path, std::uint64_t max_bytes) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  Handle h = open(path, GENERIC_READ, OPEN_EXISTING);
  if (!h.valid()) return std::unexpected(last_sys_error());
  LARGE_INTEGER size{};
  // The size is passed to read_bounded only as a hint; a failed size query or an empty file passes
  // 0. Each read goes through read_once, capped at 2^30 bytes a request.
  std::uint64_t hint = ::GetFileSizeEx(h.get(), &size) && size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
  return read_bounded(hint, max_bytes, false,
                      [&](std::uint8_t* into, std::size_t n) { return win32::read_once(h.get(), into, n); });
}

namespace {

// CREATE_ALWAYS truncates an existing file or makes a new one, so a failure after the open can
// leave it partly written. With sync the data is flushed before the close, and the close's own
// result is checked rather than left to the destructor.
SysResult<void> write_whole(const fs::path& path, std::span<const std::uint8_t> bytes, bool sync) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  Handle h = open(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (!h.valid()) return std::unexpected(last_sys_error());
  if (DWORD e = write_all(h.get(), bytes)) return fail(e);
  if (sync && !::FlushFileBuffers(h.get())) return std::unexpected(last_sys_error());
  if (!h.close()) return std::unexpected(last_sys_error());
  return {};
}

}  // namespace

SysResult<void> write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return write_whole(path, bytes, false);
}

SysResult<void> write_file_synced(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return write_whole(path, bytes, true);
}

// Only checks the name; any other path succeeds without a system call.
SysResult<void> sync_folder(const fs::path& path) {
  // NTFS records a rename in its journal with the folder's entries; there is no folder handle
  // to flush the way a POSIX system needs.
  if (auto e = bad_name(path)) return std::unexpected(*e);
  return {};
}

namespace {

// CREATE_NEW fails when the name is taken, so two writers never share the file. Errors of writing,
// flushing and closing are gathered in e, the first one kept; on any of them the file is deleted
// after the close, so a failed create does not leave a half-written file under its name.
SysResult<void> create_new(const fs::path& path, std::span<const std::uint8_t> bytes, bool sync) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  Handle h = open(path, GENERIC_WRITE, CREATE_NEW);
  if (!h.valid()) return std::unexpected(last_sys_error());
  DWORD e = write_all(h.get(), bytes);
  if (e == 0 && sync && !::FlushFileBuffers(h.get())) e = ::GetLastError();
  if (!h.close() && e == 0) e = ::GetLastError();
  if (e != 0) {
    ::DeleteFileW(long_form(path).c_str());
    return fail(e);
  }
  return {};
}

}  // namespace

SysResult<void> create_new_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return create_new(path, bytes, false);
}

SysResult<void> create_new_file_synced(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return create_new(path, bytes, true);
}

// Opens with append access only and closes at once: answers whether an append would be allowed
// without changing the file.
SysResult<void> can_open_for_append(const fs::path& path) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  Handle h = open(path, FILE_APPEND_DATA, OPEN_EXISTING);
  if (!h.valid()) return std::unexpected(last_sys_error());
  return {};
}

// Rewrites the contents in place, keeping the file's identity and attributes. The failure tells
// whether bytes may have changed: untouched for failures before writing starts, changed from the
// seek to the start onwards. Example: growing a 10-byte file to 20 first extends it to 20; if that
// fails, say on a full disk, it is cut back to 10 and reported untouched.
std::expected<void, RewriteFailure> rewrite_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  auto untouched = [](DWORD code) { return std::unexpected(RewriteFailure{sys_error(static_cast<int>(code)), false}); };
  auto changed = [](DWORD code) { return std::unexpected(RewriteFailure{sys_error(static_cast<int>(code)), true}); };
  if (auto e = bad_name(path)) return std::unexpected(RewriteFailure{*e, false});
  // OPEN_EXISTING keeps the file and its attributes: CREATE_ALWAYS would make it anew with
  // normal attributes, which Windows refuses for a hidden or system file.
  Handle h = open(path, GENERIC_WRITE, OPEN_EXISTING);
  if (!h.valid()) return untouched(::GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info)) return untouched(::GetLastError());
  // A folder is refused as access denied before anything changes.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return untouched(ERROR_ACCESS_DENIED);
  LARGE_INTEGER old_size{}, new_size{}, start{};
  old_size.QuadPart = static_cast<LONGLONG>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  new_size.QuadPart = static_cast<LONGLONG>(bytes.size());
  if (new_size.QuadPart > old_size.QuadPart) {
    // The clusters are taken now, so a full disk refuses here, before any byte changes.
    if (!::SetFilePointerEx(h.get(), new_size, nullptr, FILE_BEGIN) || !::SetEndOfFile(h.get())) {
      const DWORD e = ::GetLastError();
      // Sets the end back to the old size to undo a partial growth; a failure here is ignored and
      // the first error reported.
      if (::SetFilePointerEx(h.get(), old_size, nullptr, FILE_BEGIN)) ::SetEndOfFile(h.get());
      return untouched(e);
    }
  }
  // start is zero, so writing begins at the first byte.
  if (!::SetFilePointerEx(h.get(), start, nullptr, FILE_BEGIN)) return changed(::GetLastError());
  if (DWORD e = write_all(h.get(), bytes)) return changed(e);
  // The end is set at new_size after writing, so shorter content cuts off the old tail: 20 bytes
  // over a 30-byte file leave 20. The flush makes the content reach the disk before success is
  // reported.
  if (!::SetFilePointerEx(h.get(), new_size, nullptr, FILE_BEGIN) || !::SetEndOfFile(h.get()) ||
      !::FlushFileBuffers(h.get()))
    return changed(::GetLastError());
  if (!h.close()) return changed(::GetLastError());
  return {};
}

// A NUL-holding name or unreadable attributes answer false, so a missing file counts as not
// read-only.
bool read_only(const fs::path& path) {
  if (bad_name(path)) return false;
  const DWORD attributes = ::GetFileAttributesW(long_form(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

SysResult<void> rename_file(const fs::path& from, const fs::path& to, RenameMode mode) {
  if (auto e = bad_name(from)) return std::unexpected(*e);
  if (auto e = bad_name(to)) return std::unexpected(*e);
  // Without Replace, MoveFileExW fails when the target exists.
  DWORD flags = mode == RenameMode::Replace ? MOVEFILE_REPLACE_EXISTING : 0;
  // Replacing a file that another process (a reader, a second copy of the program replacing it
  // too) has open at this moment fails for the moment only: such a replace is tried again for
  // up to about half a second.
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(long_form(from).c_str(), long_form(to).c_str(), flags)) return {};
    const DWORD e = ::GetLastError();
    const bool busy = e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION;
    // Other errors and other modes give up at once; a busy replace is tried 26 times in all with
    // 20 ms pauses, about 500 ms.
    if (mode != RenameMode::Replace || !busy || attempt == 25) return fail(e);
    ::Sleep(20);
  }
}

SysResult<void> hard_link(const fs::path& existing, const fs::path& link) {
  if (auto e = bad_name(existing)) return std::unexpected(*e);
  if (auto e = bad_name(link)) return std::unexpected(*e);
  // CreateHardLinkW takes the new name first and the existing file second, the reverse of this
  // function's parameters.
  if (!::CreateHardLinkW(long_form(link).c_str(), long_form(existing).c_str(), nullptr))
    return std::unexpected(last_sys_error());
  return {};
}

// Never overwrites: an existing target makes the copy fail.
SysResult<void> copy_file(const fs::path& from, const fs::path& to) {
  if (auto e = bad_name(from)) return std::unexpected(*e);
  if (auto e = bad_name(to)) return std::unexpected(*e);
  // CopyFileExW keeps the attributes and times and removes a partial copy itself.
  if (!::CopyFileExW(long_form(from).c_str(), long_form(to).c_str(), nullptr, nullptr, nullptr,
                     COPY_FILE_FAIL_IF_EXISTS))
    return std::unexpected(last_sys_error());
  return {};
}

SysResult<void> remove_file(const fs::path& path) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  if (!::DeleteFileW(long_form(path).c_str())) return std::unexpected(last_sys_error());
  return {};
}

namespace {

// Creates the folder, its missing parents first; the system's own error of the step that failed
// (a file standing in the way: "already exists" for that file).
DWORD create_folder(const fs::path& path) {
  const std::wstring name = long_form(path);
  if (::CreateDirectoryW(name.c_str(), nullptr)) return 0;
  DWORD e = ::GetLastError();
  // These errors mean a parent is missing: parents are made first by recursion, then this folder
  // is tried again. For C:\a\b\c with only C:\a present, c fails, b is made, then c.
  if (e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND || e == ERROR_DIRECTORY) {
    const fs::path parent = path.parent_path();
    // No parent left, or a parent equal to the path (a root), ends the recursion with the original
    // error.
    if (parent.empty() || parent == path) return e;
    if (DWORD up = create_folder(parent)) return up;
    if (::CreateDirectoryW(name.c_str(), nullptr)) return 0;
    e = ::GetLastError();
  }
  // Another writer making the same folder at the same moment also lands here, and its finished
  // folder counts as success.
  if (e == ERROR_ALREADY_EXISTS || e == ERROR_ACCESS_DENIED) {
    // A drive root refuses to be made (access denied) the way a folder that exists does.
    DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_ALREADY_EXISTS;
  }
  return e;
}

}  // namespace

SysResult<void> create_dirs(const fs::path& path) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  if (DWORD e = create_folder(path)) return fail(e);
  return {};
}

SysResult<FileInfo> file_info(const fs::path& path, bool follow_links) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  if (follow_links) {
    // Opening the path lets the system follow any link, so the answer describes the target;
    // BACKUP_SEMANTICS lets a folder open.
    Handle h = open(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (!h.valid()) return std::unexpected(last_sys_error());
    BY_HANDLE_FILE_INFORMATION bh{};
    if (!::GetFileInformationByHandle(h.get(), &bh)) return std::unexpected(last_sys_error());
    // The reparse flag is masked off so a followed target is never reported as Symlink.
    return info_of(bh.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_REPARSE_POINT}, bh.nFileSizeHigh, bh.nFileSizeLow,
                   bh.ftLastWriteTime);
  }
  // Without following, the path's own attributes are read, so a link reports as Symlink.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(long_form(path).c_str(), GetFileExInfoStandard, &data))
    return std::unexpected(last_sys_error());
  return info_of(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
}

SysResult<FileId> file_id(const fs::path& path) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  Handle h = open(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (!h.valid()) return std::unexpected(last_sys_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info)) return std::unexpected(last_sys_error());
  // Volume serial plus the 64-bit file index identify a file across its names: two hard links to
  // one file give equal FileIds.
  return FileId{info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

SysResult<std::vector<DirEntry>> list_dir(const fs::path& path) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  WIN32_FIND_DATAW found{};
  fs::path pattern = path / L"*";
  HANDLE find =
      ::FindFirstFileExW(long_form(pattern).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    // A folder that exists but is empty has no entry at all, not even "." (a drive root).
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) {
      DWORD attributes = ::GetFileAttributesW(long_form(path).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::vector<DirEntry>{};
      // A path that is not a folder, or whose attributes can't be read, is reported as
      // path-not-found.
      return std::unexpected(sys_error(ERROR_PATH_NOT_FOUND));
    }
    return std::unexpected(last_sys_error());
  }
  std::vector<DirEntry> entries;
  do {
    std::wstring_view name = found.cFileName;
    // The "." and ".." entries are skipped so callers see only real entries.
    if (name == L"." || name == L"..") continue;
    DirEntry entry;
    entry.name = win32::narrow(name);
    entry.info = info_of(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow, found.ftLastWriteTime);
    entries.push_back(std::move(entry));
  } while (::FindNextFileW(find, &found));
  // The loop ends when FindNextFileW fails; only ERROR_NO_MORE_FILES means the listing is
  // complete, and any other code discards the entries gathered. The code is read before FindClose,
  // which could overwrite it.
  DWORD e = ::GetLastError();
  ::FindClose(find);
  if (e != ERROR_NO_MORE_FILES) return std::unexpected(sys_error(static_cast<int>(e)));
  return entries;
}

}  // namespace qel::platform
