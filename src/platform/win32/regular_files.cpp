/*
 * Reads regular files and compares file identities on Windows. open_regular is the one gate for
 * both readers: it refuses NUL-bearing paths, opens with read, write and delete sharing so other
 * processes keep their access, and returns the handle with the size the system reports.
 * read_regular_head makes a single read into the caller's buffer, while read_regular_file hands
 * that size and the limit to read_bounded with a reader over the same handle. same_file opens each
 * path on its own, for attributes only, and compares what the system reports.
 */
#include "platform/regular_files.h"

#include <algorithm>

#include "platform/paths.h"
#include "platform/read_loop.h"
#include "platform/win32/handle.h"

namespace qel::platform {
using win32::Handle;

namespace {

// A NUL inside the wide path would end the name early at the Win32 call, so such a path is refused
// before any open.
bool holds_nul(const std::filesystem::path& p) { return p.native().find(L'\0') != std::wstring::npos; }

// Opens the path for reading and keeps it only when it is a file on a disk: a folder, a device
// (CON, NUL, COM1, ...) or a pipe is refused, so nothing here ever waits on one.
SysResult<Handle> open_regular(const std::filesystem::path& path, std::uint64_t& size) {
  if (holds_nul(path)) return std::unexpected(sys_error(ERROR_INVALID_NAME));
  Handle h(::CreateFileW(long_form(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return std::unexpected(last_sys_error());
  BY_HANDLE_FILE_INFORMATION info{};
  // The checks run in order, and any of them failing reports ERROR_INVALID_PARAMETER instead of
  // the system's own status.
  if (::GetFileType(h.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::unexpected(sys_error(ERROR_INVALID_PARAMETER));
  // The two 32-bit halves are joined, so high 1 and low 0 give 4294967296 bytes.
  size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return h;
}

}  // namespace

SysResult<std::size_t> read_regular_head(const std::filesystem::path& path, std::span<std::uint8_t> buffer) {
  std::uint64_t size = 0;
  auto h = open_regular(path, size);
  if (!h) return std::unexpected(h.error());
  // A single read: the count returned can be below buffer.size() even when the file is longer.
  return win32::read_once(h->get(), buffer.data(), buffer.size());
}

SysResult<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                       bool single_read) {
  std::uint64_t size = 0;
  auto h = open_regular(path, size);
  if (!h) return std::unexpected(h.error());
  // The reader captures h by reference, which holds because read_bounded runs within this call.
  return read_bounded(size, max_bytes, single_read,
                      [&](std::uint8_t* into, std::size_t n) { return win32::read_once(h->get(), into, n); });
}

SysResult<bool> same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (holds_nul(a) || holds_nul(b)) return std::unexpected(sys_error(ERROR_INVALID_NAME));
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open folders too, so two folder paths can be
  // compared; FILE_READ_ATTRIBUTES is enough for GetFileInformationByHandle.
  auto identity = [](const std::filesystem::path& p) -> SysResult<BY_HANDLE_FILE_INFORMATION> {
    Handle h(::CreateFileW(long_form(p).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return std::unexpected(last_sys_error());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.get(), &info)) return std::unexpected(last_sys_error());
    return info;
  };
  auto ia = identity(a);
  if (!ia) return std::unexpected(ia.error());
  auto ib = identity(b);
  if (!ib) return std::unexpected(ib.error());
  // Two paths match when the volume serial and both halves of the file index agree, as for two
  // hard links to one file.
  return ia->dwVolumeSerialNumber == ib->dwVolumeSerialNumber && ia->nFileIndexHigh == ib->nFileIndexHigh &&
         ia->nFileIndexLow == ib->nFileIndexLow;
}

}  // namespace qel::platform
