/*
 * Sorts errno values into the SysError predicates and builds error sentences from the strerror_r
 * message plus the numeric code.
 */
#include "platform/sys_error.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace qel::platform {

bool SysError::not_found() const { return code == ENOENT || code == ENOTDIR; }
bool SysError::denied() const { return code == EACCES || code == EPERM; }
// ENOTEMPTY also counts as taken, since rename onto a non-empty directory can fail with it.
bool SysError::already_exists() const { return code == EEXIST || code == ENOTEMPTY; }
bool SysError::no_space() const { return code == ENOSPC || code == EDQUOT; }

std::string system_error_sentence(int code) {
  char buffer[256];
  // GNU strerror_r: answers a pointer to the message (maybe not into the buffer).
  std::string message = ::strerror_r(code, buffer, sizeof buffer);
  // Trailing blanks and line breaks go, so the result reads e.g. "Permission denied (os error
  // 13)".
  while (!message.empty() && (message.back() == ' ' || message.back() == '\n' ||
                              message.back() == '\r' || message.back() == '\t'))
    message.pop_back();
  return message + " (os error " + std::to_string(code) + ")";
}

SysError sys_error(int code) { return SysError{code, system_error_sentence(code)}; }

// Reads errno as it stands, so it must be called straight after the failing call.
SysError last_sys_error() { return sys_error(errno); }

}  // namespace qel::platform
