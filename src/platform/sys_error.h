// Operating-system errors as values.
//
// Every failure of the platform layer carries the system's error code and the error sentence
// that commands show verbatim: the system's message for the code, trailing white space removed,
// then " (os error <code>)". On Linux the message is strerror's text and the code is errno
// (e.g. "No such file or directory (os error 2)", "Permission denied (os error 13)").
#pragma once
#include <expected>
#include <string>

namespace qel::platform {

struct SysError {
  int code = 0;          // errno on Linux, the Win32 error code on Windows
  std::string sentence;  // "<message> (os error <code>)"

  bool not_found() const;       // the file, folder, key or program does not exist
  bool denied() const;          // refused for lack of permission
  bool already_exists() const;  // the name is taken
  bool no_space() const;        // the disk (or the user's quota) is full
};

template <class T>
using SysResult = std::expected<T, SysError>;

// The error sentence for a system error code.
std::string system_error_sentence(int code);

// A SysError for that code, with its sentence.
SysError sys_error(int code);

// A SysError for the calling thread's last system error (errno).
SysError last_sys_error();

}  // namespace qel::platform
