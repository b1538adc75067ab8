// The stand-in WebView2 loader as the tests see it.
//
// The stand-in is a DLL named WebView2Loader.dll, built with the SDK's WebView2.h, that stands
// beside the adapter's test program. It exports CreateCoreWebView2EnvironmentWithOptions like
// the real loader and answers with objects of its own (environment, controllers, web views,
// settings, event arguments) that implement the interfaces the adapter uses. Every call of the
// adapter into them is recorded with its thread; every other method answers E_NOTIMPL and is
// recorded too. Completions arrive later, through the calling thread's message loop, as the
// real browser's do. The test reaches the stand-in through the export kControlExport and raises
// the browser's events with it.
#pragma once
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace qel::standin {

struct Call {
  std::string what;  // the method, e.g. "Navigate", "put_IsZoomControlEnabled"
  std::string arg;   // its main argument as UTF-8 (an address, a script, "0"/"1"), or ""
  int view = 0;      // the web view (and its controller) it was made on, from 1; 0: the environment
  DWORD thread = 0;
};

// The answer the adapter put on a resource request.
struct Resource {
  bool answered = false;
  int status = 0;
  std::string reason;
  std::string headers;  // "Name: value" lines joined by CR LF, as the adapter gave them
  std::string body;
};

class Control {
 public:
  virtual std::vector<Call> calls() = 0;
  // The next environment creation fails with `hr`: at once (the loader's answer) or through
  // the completion handler.
  virtual void fail_environment(HRESULT hr, bool at_once) = 0;
  virtual int views() = 0;  // web views made so far

  // The browser's events, raised on the calling thread.
  virtual void page_message(int view, const std::wstring& source, const std::wstring& text, bool is_string) = 0;
  virtual Resource request(int view, const std::wstring& uri) = 0;
  // A navigation of the top frame (or of a frame) starts; answers whether it was cancelled.
  virtual bool navigate(int view, const std::wstring& uri, bool frame) = 0;
  // A page asks for a new window; answers whether the adapter handled it and the window it gave.
  virtual bool new_window(int view, const std::wstring& uri, bool* gave_window) = 0;
  virtual void content_loading(int view) = 0;
  virtual void browser_exited() = 0;

  virtual std::vector<std::wstring> posted(int view) = 0;  // texts of PostWebMessageAsString
  virtual int live_objects() = 0;                          // stand-in objects not yet destroyed
  virtual int handlers(int view) = 0;                      // event handlers added and not removed

 protected:
  ~Control() = default;
};

using ControlFn = Control* (*)();
inline constexpr const char* kControlExport = "qel_standin_control";

// The stand-in beside the running program.
inline Control& control() {
  static Control* control = [] {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dll(path, n);
    dll = dll.substr(0, dll.find_last_of(L'\\') + 1) + L"WebView2Loader.dll";
    HMODULE module = ::LoadLibraryW(dll.c_str());
    auto fn = module ? reinterpret_cast<ControlFn>(reinterpret_cast<void*>(::GetProcAddress(module, kControlExport)))
                     : nullptr;
    if (!fn) std::abort();  // the stand-in is not beside this program
    return fn();
  }();
  return *control;
}

}  // namespace qel::standin
