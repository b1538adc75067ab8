#include "platform/process.h"

#include <mutex>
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

// The folder a system call names, without its trailing separator; empty when it fails.
std::wstring folder_of(UINT(WINAPI* get)(LPWSTR, UINT)) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    UINT n = get(buffer.data(), static_cast<UINT>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      while (!buffer.empty() && buffer.back() == L'\\') buffer.pop_back();
      return buffer;
    }
    buffer.resize(n);
  }
}

std::mutex tool_folder_lock;
std::optional<std::filesystem::path> tool_folder_for_tests;

// A system tool's file: in the system folder (explorer in the Windows folder), or in the tests'
// folder when they set one.
SysResult<std::wstring> tool_file(const std::string& tool) {
  if (tool.empty() || tool.find_first_of("\\/:") != std::string::npos) return std::unexpected(sys_error(ERROR_INVALID_NAME));
  {
    std::lock_guard lock(tool_folder_lock);
    if (tool_folder_for_tests) return (*tool_folder_for_tests / (win32::widen(tool) + L".exe")).native();
  }
  std::wstring folder = tool == "explorer" ? folder_of(::GetWindowsDirectoryW) : folder_of(::GetSystemDirectoryW);
  if (folder.empty()) return std::unexpected(last_sys_error());
  if (tool == "powershell") return folder + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
  return folder + L"\\" + win32::widen(tool) + L".exe";
}

struct Started {
  Handle process;
};

// Starts the program file without a console window, with the given standard handles
// (inherited), in `workdir` when one is given; `program` is the name its command line shows.
SysResult<Started> start(const SysResult<std::wstring>& file, const std::string& program,
                         const std::vector<std::string>& args, HANDLE in, HANDLE out, HANDLE err,
                         const std::wstring* workdir) {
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
                              workdir ? workdir->c_str() : nullptr, &info.StartupInfo, &pi);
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

SysResult<ProcessOutput> run(const SysResult<std::wstring>& file, const std::string& program,
                             const std::vector<std::string>& args, const std::wstring* workdir) {
  Handle out_read, out_write, err_read, err_write;
  if (auto r = make_pipe(out_read, out_write); !r) return std::unexpected(r.error());
  if (auto r = make_pipe(err_read, err_write); !r) return std::unexpected(r.error());
  Handle in = open_null(GENERIC_READ);
  if (!in.valid()) return std::unexpected(last_sys_error());
  auto started = start(file, program, args, in.get(), out_write.get(), err_write.get(), workdir);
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

SysResult<void> start_quiet(const SysResult<std::wstring>& file, const std::string& program,
                            const std::vector<std::string>& args, const std::wstring* workdir) {
  Handle in = open_null(GENERIC_READ);
  Handle out = open_null(GENERIC_WRITE);
  if (!in.valid() || !out.valid()) return std::unexpected(last_sys_error());
  auto started = start(file, program, args, in.get(), out.get(), out.get(), workdir);
  if (!started) return std::unexpected(started.error());
  return {};
}

}  // namespace

SysResult<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args) {
  return run(find_program(program), program, args, nullptr);
}

SysResult<void> start_detached(const std::string& program, const std::vector<std::string>& args) {
  return start_quiet(find_program(program), program, args, nullptr);
}

SysResult<ProcessOutput> run_tool(const std::string& tool, const std::vector<std::string>& args) {
  const std::wstring workdir = system_folder().native();
  return run(tool_file(tool), tool, args, &workdir);
}

SysResult<void> start_tool(const std::string& tool, const std::vector<std::string>& args) {
  const std::wstring workdir = system_folder().native();
  return start_quiet(tool_file(tool), tool, args, &workdir);
}

std::filesystem::path system_folder() { return folder_of(::GetSystemDirectoryW); }

void use_tool_folder_for_tests(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(tool_folder_lock);
  tool_folder_for_tests = std::move(folder);
}

}  // namespace qel::platform
