// The Windows executable: its resources as the system reads them, and what a start does.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace {

const std::filesystem::path kExe = QEL_HELPER_EXE;

// The DLL names (lower-case) in a PE file's import and delay-import tables, read from its bytes.
std::vector<std::string> imported_dlls(const std::string& file) {
  auto at = [&](std::size_t offset, auto& out) {
    if (offset + sizeof out > file.size()) throw std::runtime_error("truncated PE file");
    std::memcpy(&out, file.data() + offset, sizeof out);
  };
  IMAGE_DOS_HEADER dos;
  at(0, dos);
  IMAGE_NT_HEADERS64 nt;
  at(dos.e_lfanew, nt);
  const std::size_t sections = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  auto offset_of = [&](DWORD rva) -> std::size_t {
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER s;
      at(sections + i * sizeof s, s);
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData))
        return rva - s.VirtualAddress + s.PointerToRawData;
    }
    throw std::runtime_error("address outside every section");
  };
  auto name_at = [&](DWORD rva) {
    std::string name(file.c_str() + offset_of(rva));
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
  };
  std::vector<std::string> names;
  const auto& dirs = nt.OptionalHeader.DataDirectory;
  if (DWORD rva = dirs[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress) {
    for (IMAGE_IMPORT_DESCRIPTOR d; at(offset_of(rva), d), d.Name != 0; rva += sizeof d) names.push_back(name_at(d.Name));
  }
  if (DWORD rva = dirs[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress) {
    for (IMAGE_DELAYLOAD_DESCRIPTOR d; at(offset_of(rva), d), d.DllNameRVA != 0; rva += sizeof d)
      names.push_back(name_at(d.DllNameRVA));
  }
  return names;
}

std::string version_string(const std::vector<std::uint8_t>& block, const wchar_t* name) {
  std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
  wchar_t* value = nullptr;
  UINT size = 0;
  if (!::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &size) || !value) return "<none>";
  return qel::platform::path_to_utf8(std::filesystem::path(std::wstring(value, size > 0 ? size - 1 : 0)));
}

TEST(Executable, VersionBlock) {
  DWORD handle = 0;
  DWORD size = ::GetFileVersionInfoSizeW(kExe.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<std::uint8_t> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(kExe.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000001u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x000D0000u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x000D0000u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(version_string(block, L"FileVersion"), "0.1.13");
  EXPECT_EQ(version_string(block, L"ProductVersion"), "0.1.13");
  EXPECT_EQ(version_string(block, L"ProductName"), "QEL 도우미");
  EXPECT_EQ(version_string(block, L"FileDescription"), "QEL 도우미");
  EXPECT_NE(version_string(block, L"CompanyName"), "<none>");
  struct Translation {
    WORD language, code_page;
  }* translation = nullptr;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
  ASSERT_EQ(len, sizeof(Translation));
  EXPECT_EQ(translation->language, 0x0000);
  EXPECT_EQ(translation->code_page, 1200);
}

TEST(Executable, IconGroupAndManifest) {
  HMODULE module = ::LoadLibraryExW(kExe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  HRSRC group = ::FindResourceW(module, MAKEINTRESOURCEW(32512), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
#pragma pack(push, 2)
  struct GroupEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bits;
    DWORD bytes;
    WORD id;
  };
#pragma pack(pop)
  const auto* dir = static_cast<const WORD*>(::LockResource(::LoadResource(module, group)));
  ASSERT_NE(dir, nullptr);
  ASSERT_EQ(dir[2], 7);  // seven images
  const auto* entries = reinterpret_cast<const GroupEntry*>(dir + 3);
  std::vector<int> sizes;
  for (int i = 0; i < 7; ++i) {
    sizes.push_back(entries[i].width == 0 ? 256 : entries[i].width);
    EXPECT_EQ(entries[i].bits, 32);
    HRSRC image = ::FindResourceW(module, MAKEINTRESOURCEW(entries[i].id), RT_ICON);
    ASSERT_NE(image, nullptr);
    const auto* png = static_cast<const char*>(::LockResource(::LoadResource(module, image)));
    EXPECT_EQ(std::string(png, 4), "\x89PNG");
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));

  HRSRC manifest = ::FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(manifest, nullptr);
  std::string text(static_cast<const char*>(::LockResource(::LoadResource(module, manifest))),
                   ::SizeofResource(module, manifest));
  EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(text.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos);
  EXPECT_EQ(text.find("requestedExecutionLevel"), std::string::npos);  // no elevation asked
  ::FreeLibrary(module);
}

TEST(Executable, IsAGuiProgram) {
  HMODULE module = ::LoadLibraryExW(kExe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  // A data-file module handle points one byte past the image's start.
  const auto* base = reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(module) & ~std::uintptr_t{3});
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  ::FreeLibrary(module);
}

// The web view's loader is loaded at run time from the program's folder: it stands there in the
// build output, the program does not import it, and a grant run needs no loader at all.
TEST(Executable, WebViewLoaderBesideNotImported) {
  auto dlls = imported_dlls(qel::test::read_file(kExe));
  EXPECT_NE(std::ranges::find(dlls, "kernel32.dll"), dlls.end());
  EXPECT_EQ(std::ranges::find(dlls, "webview2loader.dll"), dlls.end());
  EXPECT_EQ(qel::test::read_file(kExe.parent_path() / "WebView2Loader.dll"), qel::test::read_file(QEL_WEBVIEW2_LOADER));

  // The program copied alone into a folder of its own runs the grant mode: a folder in no game is
  // refused by the mode's own check (a program that could not start would end with the loader's
  // status instead). The program only starts the system's icacls, so no grant goes further here.
  qel::test::TempDir dir;
  const auto alone = dir / "program" / "qel-helper.exe";
  std::filesystem::create_directories(alone.parent_path());
  std::filesystem::copy_file(kExe, alone);
  ASSERT_FALSE(std::filesystem::exists(alone.parent_path() / "WebView2Loader.dll"));
  std::filesystem::create_directories(dir / "replay");
  auto r = qel::platform::run_process(qel::platform::path_to_utf8(alone),
                                      {"--grant", qel::platform::path_to_utf8(dir / "replay"), "S-1-5-21-1-2-3-1001"});
  ASSERT_TRUE(r) << r.error().sentence;
  EXPECT_EQ(r->exit_code, 3) << r->err;
}

// Whether the real loader beside the program finds a WebView2 runtime on this machine.
bool webview_runtime_installed() {
  HMODULE loader = ::LoadLibraryW((kExe.parent_path() / L"WebView2Loader.dll").c_str());
  if (!loader) return false;
  using VersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  auto version = reinterpret_cast<VersionFn>(
      reinterpret_cast<void*>(::GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  LPWSTR text = nullptr;
  const bool found = version && SUCCEEDED(version(nullptr, &text)) && text;
  if (text) ::CoTaskMemFree(text);
  ::FreeLibrary(loader);
  return found;
}

// Without a WebView2 runtime (a fresh Wine prefix has none) a normal start ends with the
// start-up failure that names it; without the loader beside the program, with one naming that.
TEST(Executable, ANormalStartWithoutTheWebViewRuntimeSaysWhy) {
  if (webview_runtime_installed()) GTEST_SKIP() << "a WebView2 runtime is installed here";
  qel::test::TempDir dir;
  qel::test::EnvGuard data("LOCALAPPDATA", qel::platform::path_to_utf8(dir / "local"));
  qel::test::EnvGuard quiet("QEL_NO_MESSAGE_BOX", "1");  // the failure is shown in a box too
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--tray"}}) {
    auto r = qel::platform::run_process(qel::platform::path_to_utf8(kExe), args);
    ASSERT_TRUE(r) << r.error().sentence;
    EXPECT_EQ(r->exit_code, 101);
    EXPECT_EQ(r->err, "error while running QEL helper: the WebView2 runtime is not installed\r\n");  // a text stream
    EXPECT_EQ(r->out, "");
  }

  const auto alone = dir / "program" / "qel-helper.exe";
  std::filesystem::create_directories(alone.parent_path());
  std::filesystem::copy_file(kExe, alone);
  auto r = qel::platform::run_process(qel::platform::path_to_utf8(alone), {});
  ASSERT_TRUE(r) << r.error().sentence;
  EXPECT_EQ(r->exit_code, 101);
  EXPECT_TRUE(r->err.starts_with("error while running QEL helper: WebView2Loader.dll cannot be loaded: ")) << r->err;
}

}  // namespace
