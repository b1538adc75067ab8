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
  // Holds one reference and releases it on destruction; put does not release what it holds, so it
  // is used only on an empty ComRef.
  T* p = nullptr;
  ~ComRef() {
    if (p) p->Release();
  }
  T** put() { return &p; }
  T* operator->() const { return p; }
};

std::wstring lower(std::wstring s) {
  // Only ASCII letters change, so "PNG" becomes "png" and other letters stay as they are.
  for (auto& c : s)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return s;
}

ComRef<IShellItem> shell_item(const std::wstring& path) {
  ComRef<IShellItem> item;
  // Stays null on failure, so callers test p before use.
  if (FAILED(::SHCreateItemFromParsingName(path.c_str(), nullptr, IID_PPV_ARGS(item.put())))) item.p = nullptr;
  return item;
}

std::optional<std::vector<std::string>> run_picker(HWND owner, const PickerSetup& setup) {
  ComRef<IFileOpenDialog> dlg;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dlg.put())))) {
    std::fprintf(stderr, "shell: the picker cannot be created\n");
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS opts = 0;
  // The requested flags are added to the dialog's own rather than replacing them.
  dlg->GetOptions(&opts);
  dlg->SetOptions(opts | setup.options);
  if (!setup.title.empty()) dlg->SetTitle(setup.title.c_str());
  std::vector<COMDLG_FILTERSPEC> types;
  // The specs point into setup's strings, which outlive the Show call.
  for (const auto& [name, pattern] : setup.types) types.push_back({name.c_str(), pattern.c_str()});
  if (!types.empty()) {
    dlg->SetFileTypes(static_cast<UINT>(types.size()), types.data());
    // The index is one-based, so this selects the first type.
    dlg->SetFileTypeIndex(1);
  }
  if (!setup.folder.empty())
    if (auto folder = shell_item(setup.folder); folder.p) dlg->SetFolder(folder.p);
  if (!setup.file_name.empty()) dlg->SetFileName(setup.file_name.c_str());
  // Show answers a failure on cancel as well as on error; both give nullopt.
  if (FAILED(dlg->Show(owner))) return std::nullopt;  // cancelled
  ComRef<IShellItemArray> chosen;
  if (FAILED(dlg->GetResults(chosen.put()))) return std::nullopt;
  DWORD count = 0;
  chosen->GetCount(&count);
  std::vector<std::string> paths;
  for (DWORD i = 0; i < count; ++i) {
    ComRef<IShellItem> item;
    // Items without a file system path are skipped, so the answer may hold fewer paths than were
    // chosen, or none.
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

PickerSetup picker_setup(const DialogOptions& options) {
  PickerSetup setup;
  // Every pick must be an existing path in the file system; folders when directory is set,
  // otherwise existing files.
  setup.options = FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
  setup.options |= options.directory ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
  if (options.multiple) setup.options |= FOS_ALLOWMULTISELECT;
  setup.title = widen(options.title);
  if (!options.default_path.empty()) {
    // A folder opens there; a file opens its folder with its name filled in; a path that does
    // not exist opens its parent when that exists.
    std::wstring wide = widen(options.default_path);
    // Forward slashes become backslashes, so "C:/work/a.txt" is read as "C:\work\a.txt".
    for (auto& c : wide)
      if (c == L'/') c = L'\\';
    const std::filesystem::path p(wide);
    // Errors are swallowed; a path that cannot be checked counts as not existing and gets no
    // folder.
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      setup.folder = p.wstring();
    } else if (std::filesystem::exists(p, ec)) {
      setup.folder = p.parent_path().wstring();
      // When picking folders only the folder is used, never a file name.
      if (!options.directory) setup.file_name = p.filename().wstring();
    } else if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec)) {
      setup.folder = p.parent_path().wstring();
    }
  }
  // Filters apply only to file picks.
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
      // A filter whose extensions all came out empty is dropped.
      if (pattern.empty()) continue;
      // A filter without a name is shown as its list of patterns.
      setup.types.emplace_back(f.name.empty() ? shown : widen(f.name), pattern);
    }
  }
  return setup;
}

void show_dialog(Core& core, std::string_view parent, const DialogOptions& options, DialogDone done) {
  App::Impl& impl = impl_of(core);
  PickerSetup setup = picker_setup(options);
  if (impl.picker_recorder) {  // test hook: record what would be shown, answer as cancelled
    impl.picker_recorder(setup);
    // Even here the answer is posted, so done never runs inside show_dialog itself.
    impl.app.post([done = std::move(done)](App&) { done(std::nullopt); });
    return;
  }
  // Shown from a fresh turn of the main loop: its modal loop never runs inside another handler.
  impl.app.post([label = std::string(parent), setup = std::move(setup), done = std::move(done)](App&) {
    App::Impl* running = running_impl();
    // The parent is looked up again by label when the job runs; if it is gone the picker opens
    // without an owner.
    WindowRec* w = running ? running->find(label) : nullptr;
    done(run_picker(w ? w->hwnd : nullptr, setup));
  });
}

}  // namespace qel::shell
