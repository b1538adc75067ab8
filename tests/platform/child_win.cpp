// A small child program for the Windows process tests (the Linux tests use sh).
//   child args ...      prints each argument as the C runtime parsed it, each followed by NUL
//   child flood N CODE  writes N 'e' to stderr, then N 'o' to stdout, exits with CODE
//   child streams       reads standard input to its end, prints "out <bytes read>" and "err"
//   child touch FILE    writes "done" into FILE
//   child cwd           prints its working folder
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

void put(HANDLE h, const std::string& bytes) {
  DWORD n = 0;
  for (size_t done = 0; done < bytes.size(); done += n)
    if (!::WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr)) return;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 100;
  std::wstring mode = argv[1];
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE), err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (mode == L"args") {
    std::string all;
    for (int i = 2; i < argc; ++i) all += utf8(argv[i]) + '\0';
    put(out, all);
    return 0;
  }
  if (mode == L"flood" && argc == 4) {
    size_t n = std::wcstoul(argv[2], nullptr, 10);
    put(err, std::string(n, 'e'));
    put(out, std::string(n, 'o'));
    return static_cast<int>(std::wcstol(argv[3], nullptr, 10));
  }
  if (mode == L"streams") {
    char buffer[4096];
    DWORD n = 0;
    size_t total = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0) total += n;
    put(out, "out " + std::to_string(total) + "\n");
    put(err, "err\n");
    return 0;
  }
  if (mode == L"touch" && argc == 3) {
    HANDLE f = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 1;
    put(f, "done");
    ::CloseHandle(f);
    return 0;
  }
  if (mode == L"cwd") {
    wchar_t folder[32768];
    DWORD n = ::GetCurrentDirectoryW(32768, folder);
    folder[n < 32768 ? n : 0] = L'\0';
    put(out, utf8(folder));
    return 0;
  }
  return 100;
}
