// A file descriptor owned by one object of the platform layer (private to it): closed when the
// owner goes, or earlier by close(), which reports a delayed write error.
// read_once(fd, into, n): one read request of at most n bytes (0 at the end of the file).
#pragma once
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/sys_error.h"

namespace qel::platform::posix {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports a failure of the close (a delayed write error).
  int close() {
    int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

inline SysResult<std::size_t> read_once(int fd, std::uint8_t* into, std::size_t n) {
  ssize_t got;
  do {
    got = ::read(fd, into, n);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(last_sys_error());
  return static_cast<std::size_t>(got);
}

}  // namespace qel::platform::posix
