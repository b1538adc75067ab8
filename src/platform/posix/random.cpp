/*
 * Fills the buffer from getrandom, looping because a call may return fewer bytes than asked and
 * retrying when a signal interrupts it.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace qel::platform {

SysResult<void> fill_random(std::span<std::uint8_t> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n = ::getrandom(buffer.data() + done, buffer.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_sys_error());
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace qel::platform
