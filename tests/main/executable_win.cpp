// The Windows executable: its resources as the system reads them, and what a start does.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"

namespace {

const std::filesystem::path kExe = QEL_HELPER_EXE;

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

TEST(Executable, ANormalStartEndsWithTheStartUpFailure) {
  auto r = qel::platform::run_process(qel::platform::path_to_utf8(kExe), {"--tray"});
  ASSERT_TRUE(r) << r.error().sentence;
  EXPECT_EQ(r->exit_code, 101);
  EXPECT_EQ(r->err, "error while running QEL helper: this build has no web view\r\n");  // a text stream
  EXPECT_EQ(r->out, "");
}

}  // namespace
