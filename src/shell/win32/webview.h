// The web view of a Windows window: WebView2, reached through its loader DLL.
//
// One browser environment serves every window, so that all pages share the application origin
// and its local storage. The loader (WebView2Loader.dll) is loaded at run time from the
// executable's folder, never linked, so a run that needs no web view never needs it.
//
// A web view shows only the application origin (kOrigin): the shell's custom scheme is
// registered with an authority, pages live at "qel://localhost/<page>" and every request there
// is answered by the AssetResolver. Navigation of any frame elsewhere is cancelled and pages open
// no new windows. The page script is registered before the first navigation, so it runs in every
// document before the document's own scripts. Page -> native: string messages of the top frame
// only, with the address of the page that sent them. Native -> page: posted string messages only
// (never script), an envelope longer than kPieceMax going as its pieces. Zoom hotkeys are off.
//
// Threads: everything here, the callbacks included, runs on the one UI thread that created the
// environment. That thread has COM initialised single-threaded (CoInitializeEx with
// COINIT_APARTMENTTHREADED) and pumps messages: completions and events arrive through its
// message loop. Callbacks run inside WebView2's event handlers: they may destroy their web view,
// but must not run a nested message loop (a modal dialog); post such work to the main loop.
#pragma once
#include <windows.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/command.h"
#include "shell/shell.h"

namespace qel::shell::win32 {

// Failure texts of create_environment (each the whole sentence, or its start before ": ").
inline constexpr std::string_view kNoLoader = "WebView2Loader.dll cannot be loaded";       // + ": <system error>"
inline constexpr std::string_view kNoRuntime = "the WebView2 runtime is not installed";
inline constexpr std::string_view kNoEnvironment = "the WebView2 environment cannot be created";  // + ": <error>"

// Loads the loader beside the executable and starts creating the one environment, its user data
// (local storage, cache) kept in `user_data_dir` between runs. `done` runs once on the UI thread,
// at once when the loader is missing or answers a failure at once, else later, with one of the
// failures above (or success). Calling it again replaces the environment (after a browser
// process died); web views made from the old one must be destroyed first.
void create_environment(const std::filesystem::path& user_data_dir, std::function<void(Status)> done);

// Drops this process's reference to the environment (after its last web view is destroyed).
void release_environment();

struct WebViewCallbacks {
  // A string message posted by the top frame's page, with that page's address. Messages that
  // are not strings and messages of other frames never arrive here.
  std::function<void(std::string text, std::string source_url)> message;
  // A new document begins to load in the top frame: answers meant for the old one are stale.
  std::function<void()> page_started;
  // The browser process exited. Every web view of the environment reports it; all of them are
  // dead and should be destroyed, and the environment made anew.
  std::function<void()> browser_gone;
};

class WebView {
 public:
  using Created = std::function<void(std::expected<std::unique_ptr<WebView>, std::string>)>;

  // Makes a web view filling the client area of `parent` (visible), registers `page_script`,
  // then navigates to `url` (an address of the application origin). `done` runs once on the
  // UI thread, later (at once when there is no environment), with the web view or the reason it
  // could not be made. The callbacks start once `done` has the web view.
  static void create(HWND parent, std::string url, std::string page_script, AssetResolver assets,
                     WebViewCallbacks callbacks, Created done);

  // Removes every handler, closes the controller and releases every reference.
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Posts one envelope (an answer or an event) to the page as a string message; one longer than
  // kPieceMax bytes goes as its pieces, in order. UTF-8 in, UTF-16 to the page.
  void post(std::string_view envelope);

  // The web view's bounds inside the parent's client area (after the parent resized).
  void resize(RECT bounds);
  void set_visible(bool visible);
  // Gives the keyboard focus to the page (when its window is activated).
  void focus();
  // The top frame's current address.
  std::string source() const;

  struct Impl;
  explicit WebView(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qel::shell::win32
