#include "platform/process.h"

#include <thread>

#include "platform/win32/handle.h"
#include "platform/win32/text.h"

namespace qel::platform {
using win32::Handle;

namespace {

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

// One argument as the C runtime's command-line parser (CommandLineToArgvW) reads it back.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
    else line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The program's file: a name with a folder part is used as it is; a bare name is looked up in
// the folders of PATH only (never the program's own folder or the system folders first), with
// ".exe" added when it has no extension.
SysResult<std::wstring> find_program(const std::string& program) {
  if (program.empty()) return std::unexpected(sys_error(ERROR_FILE_NOT_FOUND));
  if (has_nul(program)) return std::unexpected(sys_error(ERROR_INVALID_NAME));
  std::wstring name = win32::widen(program);
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
  auto path = win32::env_var(L"PATH");
  if (!path || path->empty()) return std::unexpected(sys_error(ERROR_FILE_NOT_FOUND));
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::SearchPathW(path->c_str(), name.c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (n == 0) return std::unexpected(sys_error(ERROR_FILE_NOT_FOUND));
    if (n < found.size()) {
      found.resize(n);
      return found;
    }
    found.resize(n);
  }
}

struct Started {
  Handle process;
};

// Starts the program without a console window, with the given standard handles (inherited).
SysResult<Started> start(const std::string& program, const std::vector<std::string>& args, HANDLE in, HANDLE out,
                         HANDLE err) {
  auto file = find_program(program);
  if (!file) return std::unexpected(file.error());
  std::wstring line;
  append_quoted(line, win32::widen(program));
  for (const auto& a : args) {
    if (has_nul(a)) return std::unexpected(sys_error(ERROR_INVALID_PARAMETER));
    line += L' ';
    append_quoted(line, win32::widen(a));
  }
  // Only the three standard handles are inherited, never another handle of this process.
  HANDLE handles[3] = {in, out, err};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<std::uint8_t> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return std::unexpected(last_sys_error());
  DWORD count = out == err ? 2 : 3;
  bool ok = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                        count * sizeof(HANDLE), nullptr, nullptr);
  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = in;
  info.StartupInfo.hStdOutput = out;
  info.StartupInfo.hStdError = err;
  info.lpAttributeList = attributes;
  PROCESS_INFORMATION pi{};
  ok = ok && ::CreateProcessW(file->c_str(), line.data(), nullptr, nullptr, TRUE,
                              CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                              nullptr, &info.StartupInfo, &pi);
  auto error = ok ? SysError{} : last_sys_error();
  ::DeleteProcThreadAttributeList(attributes);
  if (!ok) return std::unexpected(error);
  ::CloseHandle(pi.hThread);
  return Started{Handle(pi.hProcess)};
}

Handle open_null(DWORD access) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return Handle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
}

SysResult<void> make_pipe(Handle& read_end, Handle& write_end) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, 0)) return std::unexpected(last_sys_error());
  read_end = Handle(r);
  write_end = Handle(w);
  ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);  // the child gets the write end only
  return {};
}

void drain(HANDLE h, std::string& sink) {
  char chunk[65536];
  DWORD n = 0;
  while (::ReadFile(h, chunk, sizeof chunk, &n, nullptr) && n > 0) sink.append(chunk, n);
}

}  // namespace

SysResult<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args) {
  Handle out_read, out_write, err_read, err_write;
  if (auto r = make_pipe(out_read, out_write); !r) return std::unexpected(r.error());
  if (auto r = make_pipe(err_read, err_write); !r) return std::unexpected(r.error());
  Handle in = open_null(GENERIC_READ);
  if (!in.valid()) return std::unexpected(last_sys_error());
  auto started = start(program, args, in.get(), out_write.get(), err_write.get());
  // The child holds its own copies; ours must go so that the pipes end when the child ends.
  out_write.reset();
  err_write.reset();
  in.reset();
  if (!started) return std::unexpected(started.error());

  // Both pipes are drained at once, so a child filling one while we read the other never blocks.
  ProcessOutput result;
  std::thread err_reader([&] { drain(err_read.get(), result.err); });
  drain(out_read.get(), result.out);
  err_reader.join();
  ::WaitForSingleObject(started->process.get(), INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(started->process.get(), &code);
  result.exit_code = static_cast<int>(code);
  return result;
}

SysResult<void> start_detached(const std::string& program, const std::vector<std::string>& args) {
  Handle in = open_null(GENERIC_READ);
  Handle out = open_null(GENERIC_WRITE);
  if (!in.valid() || !out.valid()) return std::unexpected(last_sys_error());
  auto started = start(program, args, in.get(), out.get(), out.get());
  if (!started) return std::unexpected(started.error());
  return {};
}

}  // namespace qel::platform
