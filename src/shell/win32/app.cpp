// The application on Win32: the message loop, the browser environment, windows by label.
#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win32/text.h"
#include "shell/win32/impl.h"

namespace qel::shell {
namespace {

using platform::win32::narrow;
using platform::win32::widen;

// Read without a lock by both window procedures; Builder::run sets it before the message window
// exists so message_proc sees the application from its first message, and clears it last in
// teardown.
App::Impl* g_impl = nullptr;  // one application per process at a time
// Atomic because post_main reads it from any thread, such as task pool workers; it is set only
// after the message window exists and cleared before leftover work is freed, so a post outside
// that span frees its function at once.
std::atomic<HWND> g_message_window{nullptr};

constexpr wchar_t kWindowClass[] = L"QelShellWindow";
constexpr wchar_t kMessageClass[] = L"QelShellMessages";

Status not_found(std::string_view label) {
  return std::unexpected("no window labelled \"" + std::string(label) + "\"");
}

// GetDpiForWindow answers 0 for a handle it cannot use, and then the 96-DPI default is taken
// rather than scaling every size to zero.
UINT dpi_of(HWND hwnd) {
  const UINT dpi = hwnd ? ::GetDpiForWindow(hwnd) : ::GetDpiForSystem();
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The process measures windows in physical pixels on every display, so that logical sizes can
// be scaled per monitor. The executable's manifest does not say so; this call does.
void become_dpi_aware() {
  // The V2 context is tried first; the older per-monitor context is the fallback where V2 is
  // refused.
  if (!::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
}

// Resizes the window so its client area holds def.width × def.height logical pixels at the DPI of
// the display it is now on; position and z-order stay.
void set_client_size(WindowRec& w) {
  const UINT dpi = dpi_of(w.hwnd);
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(w.hwnd, GWL_STYLE));
  const DWORD ex = static_cast<DWORD>(::GetWindowLongPtrW(w.hwnd, GWL_EXSTYLE));
  const SIZE s = outer_size(w.def.width, w.def.height, style, ex, dpi);
  ::SetWindowPos(w.hwnd, nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The web view is sized to the whole client rectangle; a window whose view is still being made is
// skipped, and the view's creation callback fits it once it arrives.
void fit_view(WindowRec& w) {
  if (!w.view) return;
  RECT r{};
  ::GetClientRect(w.hwnd, &r);
  w.view->resize(r);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // A window not in the table, including one whose record is already gone, gets only default
  // handling.
  App::Impl* impl = g_impl;
  WindowRec* w = impl ? impl->find_hwnd(hwnd) : nullptr;
  if (!w) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_CLOSE: {
      WindowEvent ev{WindowEventKind::CloseRequested};
      // A copy, so the event's label does not point into the record while the handler runs.
      const std::string label = w->def.label;
      // After the loop has ended no CloseRequested is sent and nothing can set prevent_close, so
      // the window is always destroyed.
      if (!impl->ending) window_event(*impl, label, ev);
      if (!ev.prevent_close) ::DestroyWindow(hwnd);
      return 0;
    }
    case WM_DESTROY: {
      auto& ws = impl->windows;
      for (auto it = ws.begin(); it != ws.end(); ++it) {
        if (it->get() != w) continue;
        // The record is moved out before erasing so it stays alive until the Destroyed event has
        // been sent; its view goes first and the label is dropped before the event.
        std::unique_ptr<WindowRec> gone = std::move(*it);
        ws.erase(it);
        gone->view.reset();
        impl->remove_label(gone->def.label);
        WindowEvent ev{WindowEventKind::Destroyed};
        if (!impl->ending) window_event(*impl, gone->def.label, ev);
        // Stops at the one match, since erase has invalidated the iterator.
        break;
      }
      return 0;
    }
    case WM_SIZE:
      fit_view(*w);
      return 0;
    case WM_ACTIVATE:
      // Activation hands keyboard focus to the web view; deactivation and windows without a view
      // fall through to the default handling.
      if (LOWORD(wparam) != WA_INACTIVE && w->view) {
        w->view->focus();
        return 0;
      }
      break;
    case WM_GETMINMAXINFO: {
      // With neither minimum set the system's own limits stay; a minimum of zero or less leaves
      // that dimension to the system.
      if (w->def.min_width <= 0 && w->def.min_height <= 0) break;
      const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
      const DWORD ex = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
      // Example: min_width 400 at 144 DPI is MulDiv(400, 144, 96) = 600 physical pixels of client
      // area, then the frame and caption are added, so the limit is on the outer size.
      const SIZE s = outer_size(w->def.min_width, w->def.min_height, style, ex, dpi_of(hwnd));
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      if (w->def.min_width > 0) info->ptMinTrackSize.x = s.cx;
      if (w->def.min_height > 0) info->ptMinTrackSize.y = s.cy;
      return 0;
    }
    case WM_DPICHANGED: {
      // lParam is the rectangle the system proposes for the new DPI; taking it as given keeps the
      // window's scale in step with the display.
      const auto* r = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK message_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  App::Impl* impl = g_impl;
  // Checked before the impl test so a posted function is always freed, even when no application
  // runs; it is only run while the loop has not ended.
  if (msg == kRunMessage) {
    std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lparam));
    if (impl && !impl->ending) (*fn)();
    return 0;
  }
  if (!impl) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  if (msg == kQuitMessage) {
    ::PostQuitMessage(0);
    return 0;
  }
  if (msg == kTrayMessage) {
    impl->tray_notification(wparam, lparam);
    return 0;
  }
  if (msg == WM_HOTKEY) {
    impl->hotkey_pressed(wparam);
    return 0;
  }
  if (msg == WM_TIMER && wparam == kReleaseTimer) {
    impl->poll_released();
    return 0;
  }
  // Zero means the registration failed, and then no message is mistaken for the taskbar's restart.
  if (impl->taskbar_created && msg == impl->taskbar_created) {
    impl->readd_trays();
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace

HWND make_tray_window() {
  // Zero size and never shown; WS_EX_TOOLWINDOW keeps it off the taskbar.
  return ::CreateWindowExW(WS_EX_TOOLWINDOW, kMessageClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           ::GetModuleHandleW(nullptr), nullptr);
}

namespace {

// Registers the class once per process (a later run finds it registered).
bool register_class(const wchar_t* name, WNDPROC proc, bool visible) {
  HINSTANCE inst = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // A registered class is kept as it is, including its window procedure, and counts as success.
  if (::GetClassInfoExW(inst, name, &wc)) return true;
  wc.lpfnWndProc = proc;
  wc.hInstance = inst;
  wc.lpszClassName = name;
  if (visible) {
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // The system colour index plus one, as a class background brush is given.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.hIcon = ::LoadIconW(inst, MAKEINTRESOURCEW(32512));  // the executable's icon group, when it has one
  }
  return ::RegisterClassExW(&wc) != 0;
}

// Makes the web views of every window anew after the browser process died; ends the program
// when the environment cannot be made again.
void recover_browser(App::Impl& impl) {
  // Every window's view may report the same crash; only the first report starts a recovery.
  if (impl.recovering) return;
  // Only one restart is allowed per run; a second crash ends the program with an error.
  if (impl.recreated) {
    impl.quit("the browser process ended again after it was restarted");
    return;
  }
  impl.recovering = true;
  impl.recreated = true;
  std::fprintf(stderr, "shell: the browser process ended; starting it again\n");
  // Views go before the environment they were made from is released.
  for (auto& w : impl.windows) w->view.reset();
  win32::release_environment();
  // The callback keeps a reference to impl, which lives for the whole of run().
  win32::create_environment(webview_data_dir(impl.config), [&impl](Status st) {
    impl.recovering = false;
    if (!st) {
      impl.quit("the browser could not be started again: " + st.error());
      return;
    }
    // Windows created while the restart was pending were already given a view attempt by
    // create_window; this loop makes one for every window in the table.
    for (auto& w : impl.windows) impl.make_webview(*w);
  });
}

void start_windows(App::Impl& impl) {
  // Windows are made in config order; the first failure ends the program and later ones are not
  // made.
  for (const auto& def : impl.config.windows) {
    if (auto st = impl.app.create_window(def); !st) {
      impl.quit(st.error());
      return;
    }
  }
  // The setup hook runs only after every configured window exists.
  if (!run_setup_hook(impl)) impl.quit(*impl.setup_error);
}

}  // namespace

SIZE outer_size(int width, int height, DWORD style, DWORD ex_style, UINT dpi) {
  // Logical pixels scale to physical ones by dpi/96: width 800 at 120 DPI gives MulDiv(800, 120,
  // 96) = 1000 before the frame is added.
  RECT r{0, 0, MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
         MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  ::AdjustWindowRectExForDpi(&r, style, FALSE, ex_style, dpi);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

DWORD window_style(const WindowDef& def) {
  // Without decorations the popup still keeps a minimise box and system menu.
  DWORD style = def.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU;
  if (!def.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  // WS_CLIPCHILDREN keeps the top-level window's own painting out of its child windows' area.
  return style | WS_CLIPCHILDREN;
}

WindowRec* App::Impl::find(std::string_view label) {
  // Linear scans over the table; labels are unique because create_window refuses a duplicate, so
  // the first match is the only one.
  for (auto& w : windows)
    if (w->def.label == label) return w.get();
  return nullptr;
}

WindowRec* App::Impl::find_id(std::uint64_t id) {
  for (auto& w : windows)
    if (w->id == id) return w.get();
  return nullptr;
}

WindowRec* App::Impl::find_hwnd(HWND hwnd) {
  for (auto& w : windows)
    if (w->hwnd == hwnd) return w.get();
  return nullptr;
}

void App::Impl::quit(std::optional<std::string> error) {
  // Only the first error is kept; a later quit with another error does not replace it.
  if (error && !run_error) run_error = std::move(error);
  // The loop ends from its own turn of the queue; before the message window exists nothing is
  // posted.
  if (message_window) ::PostMessageW(message_window, kQuitMessage, 0, 0);
}

void App::Impl::make_webview(WindowRec& w) {
  if (skip_webviews) return;
  const std::uint64_t id = w.id;
  win32::WebViewCallbacks cb;
  // Requests are handled on the main loop, never inside the web view's own event handler: a
  // command may show a modal picker or wait for an elevation prompt.
  cb.message = [this, id](std::string text, std::string url) {
    WindowRec* rec = find_id(id);
    if (!rec) return;
    // The generation at arrival goes with the job, so a request from a page that was replaced
    // before the job ran is dropped.
    post_main([this, id, gen = rec->generation, text = std::move(text), url = std::move(url)] {
      WindowRec* r = find_id(id);
      if (!r || r->generation != gen) return;
      handle_request(*this, Sender{id, gen, r->def.label, url}, text);
    });
  };
  cb.page_started = [this, id] {
    // A new page bumps the generation, so send_answer drops answers to calls of the old page.
    if (WindowRec* rec = find_id(id)) ++rec->generation;
  };
  cb.browser_gone = [this] {
    // Recovery runs on the main loop, outside the web view's own handler.
    post_main([this] { recover_browser(*this); });
  };
  win32::WebView::create(w.hwnd, page_url(w.def.page), bridge_script(key, BridgeForm::webview2),
                         config.assets, std::move(cb),
                         [this, id](std::expected<std::unique_ptr<win32::WebView>, std::string> made) {
                           WindowRec* rec = find_id(id);
                           if (!rec) return;  // the window went while its web view was being made
                           if (!made) {
                             std::fprintf(stderr, "shell: the page of window \"%s\" cannot be shown: %s\n",
                                          rec->def.label.c_str(), made.error().c_str());
                             return;
                           }
                           rec->view = std::move(*made);
                           fit_view(*rec);
                         });
}

App::Impl* running_impl() { return g_impl; }

Core* new_core() {
  // App is given a pointer back to its Impl so App methods and the Impl reach each other.
  auto* impl = new App::Impl();
  impl->app = App(impl);
  return impl;
}

Core& core_of(App::Impl* impl) { return *impl; }

void post_main(std::function<void()> fn) {
  // Ownership passes to the message: message_proc frees it after running, Builder::run frees any
  // left when the loop ends, and it is freed here when there is no target or the post fails.
  auto* heap = new std::function<void()>(std::move(fn));
  const HWND target = g_message_window.load();
  if (!target || !::PostMessageW(target, kRunMessage, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
}

void show_startup_failure(std::string_view title, std::string_view text) {
  // A non-empty value suppresses the box; an empty one does not.
  const char* off = std::getenv("QEL_NO_MESSAGE_BOX");
  if (off && *off) return;
  ::MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// ---- App ----

bool App::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

Status App::create_window(const WindowDef& def) {
  if (def.label.empty()) return std::unexpected(std::string("a window needs a label"));
  if (impl_->find(def.label)) return std::unexpected("a window labelled \"" + def.label + "\" exists already");
  auto rec = std::make_unique<WindowRec>();
  rec->id = impl_->next_window_id++;
  rec->def = def;
  const DWORD style = window_style(def);
  // The window has no display yet, so the size is computed at the system DPI.
  const SIZE s = outer_size(def.width, def.height, style, 0, dpi_of(nullptr));
  // Created hidden; the table knows it before its first message arrives.
  WindowRec* w = rec.get();
  impl_->windows.push_back(std::move(rec));
  w->hwnd = ::CreateWindowExW(0, kWindowClass, widen(def.title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, s.cx,
                              s.cy, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (!w->hwnd) {
    const DWORD err = ::GetLastError();
    // The record pushed above is still the last one, so this removes exactly it.
    impl_->windows.pop_back();
    return std::unexpected("the window \"" + def.label + "\" cannot be created (os error " + std::to_string(err) + ")");
  }
  // The size is computed again at the DPI of the display the window landed on.
  if (dpi_of(w->hwnd) != dpi_of(nullptr)) set_client_size(*w);  // placed on a display of another scale
  impl_->add_label(def.label);
  impl_->make_webview(*w);
  // SW_SHOWNA shows the window without activating it.
  if (def.visible) ::ShowWindow(w->hwnd, def.focus ? SW_SHOW : SW_SHOWNA);
  return {};
}

Status App::show(std::string_view label) {
  WindowRec* w = impl_->find(label);
  if (!w) return not_found(label);
  // An already visible window is left as it is, minimised or not.
  if (::IsWindowVisible(w->hwnd)) return {};
  // A window hidden while minimised comes back minimised.
  int cmd = w->def.focus ? SW_SHOW : SW_SHOWNA;
  // A minimised window that was not hidden that way is restored instead.
  if (w->hidden_minimized) cmd = SW_SHOWMINNOACTIVE;
  else if (::IsIconic(w->hwnd)) cmd = SW_SHOWNORMAL;
  ::ShowWindow(w->hwnd, cmd);
  return {};
}

Status App::hide(std::string_view label) {
  WindowRec* w = impl_->find(label);
  if (!w) return not_found(label);
  // Recorded only when the window is visible, so hiding an already hidden window keeps the state
  // it had when first hidden.
  if (::IsWindowVisible(w->hwnd)) w->hidden_minimized = ::IsIconic(w->hwnd);
  ::ShowWindow(w->hwnd, SW_HIDE);
  return {};
}

Status App::focus(std::string_view label) {
  WindowRec* w = impl_->find(label);
  if (!w) return not_found(label);
  // Hidden and minimised windows are left alone, and this still answers success.
  if (!::IsWindowVisible(w->hwnd) || ::IsIconic(w->hwnd)) return {};
  ::SetForegroundWindow(w->hwnd);
  if (w->view) w->view->focus();
  return {};
}

Status App::unminimize(std::string_view label) {
  WindowRec* w = impl_->find(label);
  if (!w) return not_found(label);
  if (!::IsWindowVisible(w->hwnd)) w->hidden_minimized = false;  // comes back restored when shown
  else if (::IsIconic(w->hwnd)) ::ShowWindow(w->hwnd, SW_RESTORE);
  return {};
}

Status App::set_always_on_top(std::string_view label, bool on) {
  WindowRec* w = impl_->find(label);
  if (!w) return not_found(label);
  ::SetWindowPos(w->hwnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return {};
}

Status App::close(std::string_view label) {
  WindowRec* w = impl_->find(label);
  if (!w) return not_found(label);
  ::SendMessageW(w->hwnd, WM_CLOSE, 0, 0);
  return {};
}

void App::exit(int code) {
  impl_->exit_code = code;
  // With the loop running the code is stored for run() to answer after teardown.
  if (impl_->running && impl_->message_window) {
    impl_->quit();
    return;
  }
  std::fflush(nullptr);
  // _Exit runs no atexit handlers or static destructors, so output is flushed just before it.
  std::_Exit(code);
}

void App::post(std::function<void(App&)> fn) {
  post_main([impl = impl_, f = std::move(fn)] { f(impl->app); });
}

Status App::add_tray(TrayDef def) { return impl_->tray(std::move(def)); }

// ---- Builder ----

std::expected<int, std::string> Builder::run(Config config) {
  // Only one application may run per process at a time.
  if (g_impl) return std::unexpected(std::string("the application runs already"));
  App::Impl& impl = impl_of(*parts_->core);
  impl.main_thread = std::this_thread::get_id();
  impl.main_thread_id = ::GetCurrentThreadId();
  impl.config = std::move(config);
  const char* skip = std::getenv("QEL_SHELL_NO_WEBVIEW");
  impl.skip_webviews = skip && *skip;

  become_dpi_aware();
  if (!register_class(kWindowClass, window_proc, true) || !register_class(kMessageClass, message_proc, false))
    return std::unexpected("cannot register the window classes (os error " + std::to_string(::GetLastError()) + ")");
  // A single-threaded apartment for the main thread; only a successful result is later balanced by
  // CoUninitialize.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  g_impl = &impl;
  impl.taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
  // HWND_MESSAGE makes it a message-only window.
  impl.message_window = ::CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          ::GetModuleHandleW(nullptr), nullptr);
  if (!impl.message_window) {
    g_impl = nullptr;
    if (SUCCEEDED(com)) ::CoUninitialize();
    return std::unexpected("cannot create the message window (os error " + std::to_string(::GetLastError()) + ")");
  }
  // Published only now that the window exists; work posted earlier was freed unrun.
  g_message_window = impl.message_window;

  if (impl.skip_webviews) {
    // Window creation is posted so it runs inside the loop, as it does after the browser
    // environment is ready.
    post_main([&impl] { start_windows(impl); });
  } else {
    win32::create_environment(webview_data_dir(impl.config), [&impl](Status st) {
      if (!st) return impl.quit(st.error());
      start_windows(impl);
    });
  }

  impl.running = true;
  MSG msg;
  // GetMessageW answers 0 on WM_QUIT and -1 on failure; both end the loop.
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  impl.running = false;

  // The loop has ended: nothing of ours stays on the screen or holds a key.
  impl.ending = true;
  impl.remove_trays();
  release_shortcuts(impl);
  // A window destroyed here leaves the table through WM_DESTROY; when DestroyWindow fails the
  // record is dropped directly so the loop still ends.
  while (!impl.windows.empty())
    if (!::DestroyWindow(impl.windows.back()->hwnd)) impl.windows.pop_back();
  // The environment is released only after every view is gone.
  win32::release_environment();
  // Cleared before leftover work is freed so no later post lands on the window being destroyed.
  g_message_window = nullptr;
  // Work still queued is freed without running.
  for (MSG left; ::PeekMessageW(&left, impl.message_window, kRunMessage, kRunMessage, PM_REMOVE);)
    delete reinterpret_cast<std::function<void()>*>(left.lParam);
  ::DestroyWindow(impl.message_window);
  impl.message_window = nullptr;
  if (impl.tray_window) ::DestroyWindow(impl.tray_window);
  impl.tray_window = nullptr;
  if (SUCCEEDED(com)) ::CoUninitialize();
  g_impl = nullptr;

  // A run error comes before a setup error, and either before the exit code.
  if (impl.run_error) return std::unexpected(*impl.run_error);
  if (impl.setup_error) return std::unexpected(*impl.setup_error);
  return impl.exit_code.load();
}

}  // namespace qel::shell
