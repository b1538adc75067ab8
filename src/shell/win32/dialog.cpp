// The file and folder picker: the system's IFileOpenDialog, shown from the main loop.
#include <windows.h>

#include <shobjidl.h>

#include <cstdio>
#include <filesystem>

#include "platform/paths.h"
#include "platform/win32/text.h"
#include "shell/win32/impl.h"

namespace qel::shell {
namespace {

using platform::win32::narrow;
using platform::win32::widen;

template <class T>
struct ComRef {
  T* p = nullptr;
  ~ComRef() {
    if (p) p->Release();
  }
  T** put() { return &p; }
  T* operator->() const { return p; }
};

std::wstring lower(std::wstring s) {
  for (auto& c : s)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return s;
}

ComRef<IShellItem> shell_item(const std::wstring& path) {
  ComRef<IShellItem> item;
  if (FAILED(::SHCreateItemFromParsingName(path.c_str(), nullptr, IID_PPV_ARGS(item.put())))) item.p = nullptr;
  return item;
}

std::optional<std::vector<std::string>> run_picker(HWND owner, const PickerSpec& spec) {
  ComRef<IFileOpenDialog> dlg;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dlg.put())))) {
    std::fprintf(stderr, "shell: the picker cannot be created\n");
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS opts = 0;
  dlg->GetOptions(&opts);
  dlg->SetOptions(opts | spec.options);
  if (!spec.title.empty()) dlg->SetTitle(spec.title.c_str());
  std::vector<COMDLG_FILTERSPEC> types;
  for (const auto& [name, pattern] : spec.types) types.push_back({name.c_str(), pattern.c_str()});
  if (!types.empty()) {
    dlg->SetFileTypes(static_cast<UINT>(types.size()), types.data());
    dlg->SetFileTypeIndex(1);
  }
  if (!spec.folder.empty())
    if (auto folder = shell_item(spec.folder); folder.p) dlg->SetFolder(folder.p);
  if (!spec.file_name.empty()) dlg->SetFileName(spec.file_name.c_str());
  if (FAILED(dlg->Show(owner))) return std::nullopt;  // cancelled
  ComRef<IShellItemArray> chosen;
  if (FAILED(dlg->GetResults(chosen.put()))) return std::nullopt;
  DWORD count = 0;
  chosen->GetCount(&count);
  std::vector<std::string> paths;
  for (DWORD i = 0; i < count; ++i) {
    ComRef<IShellItem> item;
    if (FAILED(chosen->GetItemAt(i, item.put()))) continue;
    PWSTR name = nullptr;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name))) {
      paths.push_back(platform::path_to_utf8(std::filesystem::path(name)));
      ::CoTaskMemFree(name);
    }
  }
  return paths;
}

}  // namespace

PickerSpec picker_spec(const DialogOptions& options) {
  PickerSpec spec;
  spec.options = FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
  spec.options |= options.directory ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
  if (options.multiple) spec.options |= FOS_ALLOWMULTISELECT;
  spec.title = widen(options.title);
  if (!options.default_path.empty()) {
    // A folder opens there; a file opens its folder with its name filled in; a path that does
    // not exist opens its parent when that exists.
    std::wstring wide = widen(options.default_path);
    for (auto& c : wide)
      if (c == L'/') c = L'\\';
    const std::filesystem::path p(wide);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      spec.folder = p.wstring();
    } else if (std::filesystem::exists(p, ec)) {
      spec.folder = p.parent_path().wstring();
      if (!options.directory) spec.file_name = p.filename().wstring();
    } else if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec)) {
      spec.folder = p.parent_path().wstring();
    }
  }
  if (!options.directory) {
    for (const DialogFilter& f : options.filters) {
      std::wstring pattern, shown;
      for (const std::string& e : f.extensions) {
        std::wstring ext = lower(widen(e));
        while (!ext.empty() && ext.front() == L'.') ext.erase(ext.begin());
        if (ext.empty()) continue;
        pattern += (pattern.empty() ? L"*." : L";*.") + ext;
        shown += (shown.empty() ? L"*." : L", *.") + ext;
      }
      if (pattern.empty()) continue;
      spec.types.emplace_back(f.name.empty() ? shown : widen(f.name), pattern);
    }
  }
  return spec;
}

void show_dialog(Core& core, std::string_view parent, const DialogOptions& options, DialogDone done) {
  App::Impl& impl = impl_of(core);
  PickerSpec spec = picker_spec(options);
  if (impl.picker_recorder) {  // test hook: record what would be shown, answer as cancelled
    impl.picker_recorder(spec);
    impl.app.post([done = std::move(done)](App&) { done(std::nullopt); });
    return;
  }
  // Shown from a fresh turn of the main loop: its modal loop never runs inside another handler.
  impl.app.post([label = std::string(parent), spec = std::move(spec), done = std::move(done)](App&) {
    App::Impl* running = running_impl();
    WindowRec* w = running ? running->find(label) : nullptr;
    done(run_picker(w ? w->hwnd : nullptr, spec));
  });
}

}  // namespace qel::shell
