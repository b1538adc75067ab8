/*
 * Reads the /proc/self/exe link into a buffer that starts at 256 bytes and doubles until the
 * answer fits.
 */
#include "platform/self_path.h"

#include <unistd.h>

#include <string>

namespace qel::platform {

SysResult<std::filesystem::path> executable_path() {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(last_sys_error());
    // readlink truncates without NUL-terminating, so a result that fills the buffer may be cut and
    // is retried larger.
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace qel::platform
