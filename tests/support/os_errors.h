// The system's error codes the tests expect, for the system they run on, and the check of an
// error sentence: Linux's own wording is pinned; on Windows the wording is the system's (and
// Wine's differs from Windows'), so only the form "<message> (os error <code>)" is checked.
#pragma once
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace qel::test {

#ifdef _WIN32
inline constexpr bool kWindows = true;
inline constexpr int kErrInvalidName = ERROR_INVALID_NAME;
inline constexpr int kErrNotFound = ERROR_FILE_NOT_FOUND;
inline constexpr int kErrIsFolder = ERROR_ACCESS_DENIED;  // opening a folder as a file
#else
inline constexpr bool kWindows = false;
inline constexpr int kErrInvalidName = EINVAL;
inline constexpr int kErrNotFound = ENOENT;
inline constexpr int kErrIsFolder = EISDIR;
#endif

// Whether `sentence` is the error sentence for `code`: `linux_text` exactly on Linux.
inline bool is_error_sentence(const std::string& sentence, int code, const std::string& linux_text) {
  if (!kWindows) return sentence == linux_text;
  std::string tail = " (os error " + std::to_string(code) + ")";
  return sentence.size() > tail.size() && sentence.ends_with(tail);
}

}  // namespace qel::test
