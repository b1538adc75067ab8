/*
 * Opens a path read-only without blocking, refuses anything but a regular file, and reads from
 * that descriptor; it also tells whether two paths reach one file. open_regular is the shared
 * gate: it rejects names holding NUL, retries open after EINTR, and checks the type with fstat on
 * the open descriptor. Both readers hold the descriptor in posix::Fd and read through
 * posix::read_once. read_regular_file routes it through read_bounded with the size fstat reported.
 */
#include "platform/regular_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/handle.h"
#include "platform/read_loop.h"

namespace qel::platform {
namespace {

// open takes the path as a C string, so an embedded NUL would end the name early; callers answer
// EINVAL instead.
bool holds_nul(const std::filesystem::path& p) {
  return p.native().find('\0') != std::string::npos;
}

// Opens the path without waiting and keeps it only when it is a regular file.
SysResult<int> open_regular(const std::filesystem::path& path, struct stat& st) {
  if (holds_nul(path)) return std::unexpected(sys_error(EINVAL));
  int fd;
  // O_NONBLOCK keeps open from waiting on a FIFO or device; the loop repeats only when a signal
  // interrupted the call.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_sys_error());
  // fstat on the descriptor, not stat on the path, so the file checked is the very file that gets
  // read.
  if (::fstat(fd, &st) != 0) {
    // errno is saved before close, which may change it.
    auto e = last_sys_error();
    ::close(fd);
    return std::unexpected(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // A directory answers EISDIR; a FIFO, socket or device answers EINVAL.
    return std::unexpected(sys_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  }
  return fd;
}

}  // namespace

SysResult<std::size_t> read_regular_head(const std::filesystem::path& path, std::span<std::uint8_t> buffer) {
  struct stat st{};
  auto opened = open_regular(path, st);
  if (!opened) return std::unexpected(opened.error());
  posix::Fd fd(*opened);
  return posix::read_once(fd.get(), buffer.data(), buffer.size());
}

SysResult<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path,
                                                       std::uint64_t max_bytes, bool single_read) {
  struct stat st{};
  auto opened = open_regular(path, st);
  if (!opened) return std::unexpected(opened.error());
  posix::Fd fd(*opened);
  // st_size only sizes the first buffer; a file that grew after fstat is still read on, up to
  // max_bytes.
  return read_bounded(static_cast<std::uint64_t>(st.st_size), max_bytes, single_read,
                      [&](std::uint8_t* into, std::size_t n) { return posix::read_once(fd.get(), into, n); });
}

SysResult<bool> same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (holds_nul(a) || holds_nul(b)) return std::unexpected(sys_error(EINVAL));
  struct stat sa{}, sb{};
  if (::stat(a.c_str(), &sa) != 0) return std::unexpected(last_sys_error());
  if (::stat(b.c_str(), &sb) != 0) return std::unexpected(last_sys_error());
  // stat follows links, so a symlink and its target, or two hard links, give equal device and
  // inode and answer true.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace qel::platform
