// A Win32 handle closed on destruction (private to the platform layer).
// read_once(h, into, n): one read request of at most n bytes (0 at the end of the file).
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "platform/sys_error.h"

namespace qel::platform::win32 {

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = other.release();
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset() {
    if (valid()) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }
  // Closes now and answers whether the close succeeded.
  bool close() {
    bool ok = !valid() || ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

inline SysResult<std::size_t> read_once(HANDLE h, std::uint8_t* into, std::size_t n) {
  DWORD got = 0;
  if (!::ReadFile(h, into, static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30)), &got, nullptr))
    return std::unexpected(last_sys_error());
  return got;
}

// Milliseconds since 1970-01-01 UTC of a file time, truncated; 0 before 1970.
inline std::uint64_t filetime_ms(const FILETIME& t) {
  std::uint64_t ticks = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  constexpr std::uint64_t kEpoch = 116444736000000000ull;  // 1970-01-01 in 100 ns since 1601
  return ticks < kEpoch ? 0 : (ticks - kEpoch) / 10000;
}

}  // namespace qel::platform::win32
