#include "platform/regular_files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::platform {
namespace {

bool holds_nul(const std::filesystem::path& p) {
  return p.native().find('\0') != std::string::npos;
}

}  // namespace

SysResult<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path,
                                                       std::uint64_t max_bytes, bool single_read) {
  if (holds_nul(path)) return std::unexpected(sys_error(EINVAL));
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_sys_error());
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    auto e = last_sys_error();
    ::close(fd);
    return std::unexpected(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(sys_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  }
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
