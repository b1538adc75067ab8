// Inside the Win32 half: the state behind App and the pieces its source files share.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/internal.h"

namespace qel::shell {

struct WindowRec {
  std::uint64_t id = 0;
  std::string label;
  HWND hwnd = nullptr;
  std::uint64_t generation = 0;  // bumped when a new page is committed
};

struct App::Impl : Core {
  DWORD main_thread_id = 0;
  std::vector<std::unique_ptr<WindowRec>> windows;
  std::uint64_t next_window_id = 1;

  WindowRec* find(std::string_view label);
  WindowRec* find_id(std::uint64_t id);
};

inline App::Impl& impl_of(Core& core) { return static_cast<App::Impl&>(core); }

}  // namespace qel::shell
