#include "platform/regular_files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::platform {
namespace {

bool holds_nul(const std::filesystem::path& p) {
  return p.native().find('\0') != std::string::npos;
}

// Opens the path without waiting and keeps it only when it is a regular file.
SysResult<int> open_regular(const std::filesystem::path& path, struct stat& st) {
  if (holds_nul(path)) return std::unexpected(sys_error(EINVAL));
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_sys_error());
  if (::fstat(fd, &st) != 0) {
    auto e = last_sys_error();
    ::close(fd);
    return std::unexpected(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(sys_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  }
  return fd;
}

}  // namespace

SysResult<std::size_t> read_regular_head(const std::filesystem::path& path, std::span<std::uint8_t> buffer) {
  struct stat st{};
  auto fd = open_regular(path, st);
  if (!fd) return std::unexpected(fd.error());
  ssize_t n;
  do {
    n = ::read(*fd, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  auto e = n < 0 ? std::optional(last_sys_error()) : std::nullopt;
  ::close(*fd);
  if (e) return std::unexpected(*e);
  return static_cast<std::size_t>(n);
}

SysResult<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path,
                                                       std::uint64_t max_bytes, bool single_read) {
  struct stat st{};
  auto opened = open_regular(path, st);
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  std::vector<std::uint8_t> out;
  std::uint64_t want = max_bytes;
  if (!single_read && static_cast<std::uint64_t>(st.st_size) < want)
    want = static_cast<std::uint64_t>(st.st_size) + 1;  // grows only when the file grows
  out.resize(static_cast<std::size_t>(want));
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (single_read || out.size() >= max_bytes) break;
      std::uint64_t grow = std::min<std::uint64_t>(max_bytes, out.size() * 2 + 65536);
      out.resize(static_cast<std::size_t>(grow));
    }
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto e = last_sys_error();
      ::close(fd);
      return std::unexpected(e);
    }
    got += static_cast<std::size_t>(n);
    if (n == 0 || single_read) break;
  }
  ::close(fd);
  out.resize(got);
  return out;
}

SysResult<bool> same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (holds_nul(a) || holds_nul(b)) return std::unexpected(sys_error(EINVAL));
  struct stat sa{}, sb{};
  if (::stat(a.c_str(), &sa) != 0) return std::unexpected(last_sys_error());
  if (::stat(b.c_str(), &sb) != 0) return std::unexpected(last_sys_error());
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace qel::platform
