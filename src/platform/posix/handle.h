// A file descriptor owned by one object of the platform layer (private to it): closed when the
// owner goes, or earlier by close(), which reports a delayed write error.
#pragma once
#include <unistd.h>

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

}  // namespace qel::platform::posix
