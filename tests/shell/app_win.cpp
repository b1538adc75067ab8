// The Win32 half of the shell through the real App, without web views (QEL_SHELL_NO_WEBVIEW):
// windows from their definition, close rules, the tray, global shortcuts and the picker's options.
// Each test runs the application's loop in this process; the display-scale test runs this
// program again as a child under another scale.
#include <windows.h>

#include <shellapi.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <functional>
#include <semaphore>
#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/self_path.h"
#include "platform/paths.h"
#include "shell/win32/impl.h"
#include "support/test_support.h"

namespace qel::shell {
namespace {

// Main is created hidden (visible = false), so the display-scale child reports "hidden"; its 760
// by 700 and 380 by 480 are the logical sizes the scale tests multiply by DPI / 96.
WindowDef main_def() {
  return WindowDef{.label = "main", .page = "index.html", .title = "QEL 도우미", .width = 760, .height = 700,
                   .min_width = 380, .min_height = 480, .visible = false};
}

// Watch sets no visibility, and CloseHidesMainAndDestroysWatch expects it shown as soon as it is
// created.
WindowDef watch_def() {
  return WindowDef{.label = "watch", .page = "watch.html", .title = "QEL 같이 보기", .width = 460, .height = 820,
                   .min_width = 340, .min_height = 420};
}

// A 16 by 16 icon has 16 * 16 * 4 = 1024 RGBA bytes, all 0xff; the tray test drops one byte to get
// a size that does not match and must be refused.
Icon icon16() {
  Icon i;
  i.width = i.height = 16;
  i.rgba.assign(16 * 16 * 4, 0xff);
  return i;
}

// Runs an application with `main` from its definition, the program's close rules (close hides
// main; watch's end releases every shortcut) and every request allowed from main. The setup hook
// calls `body`, then the loop ends. Answers run()'s outcome.
std::expected<int, std::string> run_app(const std::function<void(App&, App::Impl&)>& body) {
  // While the guard lives, QEL_SHELL_NO_WEBVIEW is 1, so the windows are built without web views.
  qel::test::EnvGuard no_views("QEL_SHELL_NO_WEBVIEW", "1");
  Builder builder;
  builder.dialog()
      .global_shortcut([](App&, std::uint32_t, ShortcutState) {})
      .setup([&body](App& app) -> Status {
        // The body gets the running Impl as well as the App, so tests can read native state such
        // as hwnd, trays and hotkeys; an ASSERT failing in body only returns from the lambda, so
        // exit below still runs.
        body(app, *running_impl());
        // Ending the loop right after the body makes run() answer 0 whenever setup succeeded.
        app.exit(0);
        return {};
      })
      .on_window_event([](App& app, std::string_view label, WindowEvent& ev) {
        // Vetoing the close and hiding instead keeps main's HWND alive, whether the close comes
        // from App::close or from WM_CLOSE.
        if (label == "main" && ev.kind == WindowEventKind::CloseRequested) {
          ev.prevent_close = true;
          (void)app.hide("main");
        }
        // Watch's destruction drops every global shortcut, which the shortcut test checks through
        // impl.hotkeys.
        if (label == "watch" && ev.kind == WindowEventKind::Destroyed) (void)app.unregister_all_shortcuts();
      });
  Config config;
  config.name = "test";
  config.identifier = "test.shell.win";
  config.windows = {main_def()};
  config.icon = icon16();
  // Only requests from the window labelled main pass; the picker test sends its requests as main.
  config.judge = [](const Caller& c, std::string_view) { return c.window == "main"; };
  return builder.run(std::move(config));
}

// Client area size in physical pixels; GetClientRect's origin is always 0,0, so right and bottom
// are the width and height.
SIZE client_size(HWND hwnd) {
  RECT r{};
  ::GetClientRect(hwnd, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// The least client size the window lets the user drag it to.
SIZE min_client_size(HWND hwnd) {
  // WM_GETMINMAXINFO gives the least outer size; subtracting the frame (outer width minus client
  // width) turns it into a client size, e.g. outer 776 with client 760 is a 16 frame, so a 396
  // track minimum is 380.
  MINMAXINFO info{};
  ::SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  RECT outer{}, client{};
  ::GetWindowRect(hwnd, &outer);
  ::GetClientRect(hwnd, &client);
  return SIZE{info.ptMinTrackSize.x - ((outer.right - outer.left) - client.right),
              info.ptMinTrackSize.y - ((outer.bottom - outer.top) - client.bottom)};
}

// What the child run prints: the display's DPI, then main's visibility, client size, least
// client size, and the largest client size the screen lets a window have (Wine's screen is
// 1024 by 768 whatever the X server's, so a window larger than that is cut down to it).
int child_main() {
  // The report is built inside the body while main exists and is printed only after run() has
  // returned.
  std::string line;
  auto ran = run_app([&](App&, App::Impl& impl) {
    HWND hwnd = impl.find("main")->hwnd;
    const SIZE c = client_size(hwnd), m = min_client_size(hwnd);
    RECT outer{}, client{};
    ::GetWindowRect(hwnd, &outer);
    ::GetClientRect(hwnd, &client);
    // SM_CXMAXTRACK and SM_CYMAXTRACK bound the outer size; minus the frame they give the largest
    // client size, which caps the client size the parent expects.
    const long limit_w = ::GetSystemMetrics(SM_CXMAXTRACK) - ((outer.right - outer.left) - client.right);
    const long limit_h = ::GetSystemMetrics(SM_CYMAXTRACK) - ((outer.bottom - outer.top) - client.bottom);
    // The layout "dpi visible|hidden WxH WxH WxH" must match the parent's sscanf format field for
    // field.
    line = std::to_string(::GetDpiForWindow(hwnd)) + " " + (::IsWindowVisible(hwnd) ? "visible" : "hidden") + " " +
           std::to_string(c.cx) + "x" + std::to_string(c.cy) + " " + std::to_string(m.cx) + "x" + std::to_string(m.cy) +
           " " + std::to_string(limit_w) + "x" + std::to_string(limit_h);
  });
  // A nonzero exit makes the parent's exit_code assertion fail and show the child's stderr.
  if (!ran) return 3;
  std::printf("%s\n", line.c_str());
  return 0;
}

// Writes the per-user LogPixels value; the test relies on a child started afterwards taking this
// DPI.
void set_log_pixels(DWORD dpi) {
  HKEY key;
  // Inside this void helper, a failed ASSERT returns from the helper only, and the caller carries
  // on.
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
            ERROR_SUCCESS);
  ::RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
  ::RegCloseKey(key);
}

TEST(ShellWindows, MainIsCreatedHiddenAtItsLogicalSizeOnEveryDisplayScale) {
  // The test starts this same executable again as its child.
  const auto self = platform::executable_path();
  ASSERT_TRUE(self);
  // The first window of a session starts Wine's desktop process; started by a child, it would
  // inherit the child's output pipes and hold them open.
  ::DestroyWindow(::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
  // 96 is the 1x scale and 144 is 1.5x, so every expected size is multiplied by 1.5 on the second
  // pass.
  for (DWORD dpi : {96u, 144u}) {
    set_log_pixels(dpi);
    // With the variable set, main() calls child_main instead of running the tests.
    qel::test::EnvGuard child("QEL_SHELL_TEST_CHILD", "1");
    auto r = platform::run_process(platform::path_to_utf8(*self), {});
    ASSERT_TRUE(r) << r.error().sentence;
    ASSERT_EQ(r->exit_code, 0) << r->err;
    int got_dpi = 0;
    char shown[16] = {};
    long cw = 0, ch = 0, mw = 0, mh = 0, lw = 0, lh = 0;
    // All eight fields must parse; otherwise the raw output is printed.
    ASSERT_EQ(std::sscanf(r->out.c_str(), "%d %15s %ldx%ld %ldx%ld %ldx%ld", &got_dpi, shown, &cw, &ch, &mw, &mh, &lw, &lh), 8)
        << r->out;
    // Logical to physical pixels: MulDiv(760, 144, 96) = 1140.
    const auto px = [dpi](int logical) { return static_cast<long>(MulDiv(logical, static_cast<int>(dpi), 96)); };
    SCOPED_TRACE(std::to_string(dpi) + " DPI: " + r->out);
    EXPECT_EQ(got_dpi, static_cast<int>(dpi));
    EXPECT_STREQ(shown, "hidden");
    // The expected client size is the scaled size capped by the screen limit; at 144 DPI px(700)
    // is 1050, and if lh is smaller, lh is expected.
    EXPECT_EQ(cw, std::min(px(760), lw));
    EXPECT_EQ(ch, std::min(px(700), lh));
    // The minimum size is never capped, so it must equal the scaled 380 by 480 exactly.
    EXPECT_EQ(mw, px(380));
    EXPECT_EQ(mh, px(480));
  }
  // The scale is reset to 96 so later runs in this session start at the default.
  set_log_pixels(96);
}

// outer_size of a 0 by 0 client is the frame alone, so subtracting it leaves the scaled client
// area; e.g. 760 at 120 DPI gives 760 * 120 / 96 = 950.
TEST(ShellWindows, OuterSizeHoldsTheScaledClientArea) {
  const DWORD style = window_style(main_def());
  struct Row {
    UINT dpi;
    int w, h, want_w, want_h;
  } rows[] = {{96, 760, 700, 760, 700}, {120, 760, 700, 950, 875}, {144, 760, 700, 1140, 1050},
              {144, 380, 480, 570, 720}, {192, 760, 700, 1520, 1400}};
  for (const Row& r : rows) {
    const SIZE frame = outer_size(0, 0, style, 0, r.dpi);
    const SIZE s = outer_size(r.w, r.h, style, 0, r.dpi);
    EXPECT_EQ(s.cx - frame.cx, r.want_w) << r.dpi;
    EXPECT_EQ(s.cy - frame.cy, r.want_h) << r.dpi;
  }
}

TEST(ShellWindows, CloseHidesMainAndDestroysWatch) {
  std::vector<std::string> seen;
  auto ran = run_app([&](App& app, App::Impl& impl) {
    HWND main = impl.find("main")->hwnd;
    ASSERT_TRUE(app.show("main"));
    EXPECT_TRUE(::IsWindowVisible(main));
    // App::close passes through the same close rule as the title bar, so main stays registered and
    // only hides.
    ASSERT_TRUE(app.close("main"));
    EXPECT_TRUE(app.has_window("main"));
    EXPECT_FALSE(::IsWindowVisible(main)) << "closing main hides it";
    ::SendMessageW(main, WM_CLOSE, 0, 0);  // the title bar's close
    // WM_CLOSE sent directly is vetoed the same way, so the HWND still exists.
    EXPECT_TRUE(::IsWindow(main));

    ASSERT_TRUE(app.create_window(watch_def()));
    HWND watch = impl.find("watch")->hwnd;
    EXPECT_TRUE(::IsWindowVisible(watch)) << "watch is shown on creation";
    // Creating a second window with a label already in use is refused.
    EXPECT_FALSE(app.create_window(watch_def())) << "a label is taken once";
    ASSERT_TRUE(app.close("watch"));
    EXPECT_FALSE(app.has_window("watch"));
    EXPECT_FALSE(::IsWindow(watch));
    // After destruction the label is unknown, and show answers with this exact error text.
    EXPECT_EQ(app.show("watch").error(), "no window labelled \"watch\"");
    // Emitting to a destroyed window fails instead of reaching a dead HWND.
    EXPECT_FALSE(app.emit("watch", "x", nullptr));
  });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(*ran, 0);
}

TEST(ShellWindows, HiddenWhileMinimisedComesBackMinimised) {
  auto ran = run_app([&](App& app, App::Impl& impl) {
    HWND main = impl.find("main")->hwnd;
    ASSERT_TRUE(app.show("main"));
    ::ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(app.hide("main"));
    ASSERT_TRUE(app.show("main"));
    EXPECT_TRUE(::IsWindowVisible(main));
    // Showing again brings back the minimised state rather than restoring the window to normal.
    EXPECT_TRUE(::IsIconic(main));
    ASSERT_TRUE(app.focus("main"));  // does nothing on a minimised window
    EXPECT_TRUE(::IsIconic(main));
    // unminimize is the call that takes the window out of the minimised state.
    ASSERT_TRUE(app.unminimize("main"));
    EXPECT_FALSE(::IsIconic(main));
    ASSERT_TRUE(app.set_always_on_top("main", true));
    // Always-on-top is read back through the WS_EX_TOPMOST extended style bit.
    EXPECT_TRUE(::GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_TOPMOST);
    ASSERT_TRUE(app.set_always_on_top("main", false));
    EXPECT_FALSE(::GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_TOPMOST);
  });
  ASSERT_TRUE(ran) << ran.error();
}

// A notification area standing in for the taskbar's (Wine's takes icons only where the X server
// has a tray): a top-level window of the taskbar's class, newer and so found before any other,
// that takes every icon request it is sent and counts the requests by kind.
class StandInTaskbar {
 public:
  // The window and its message loop run on their own thread, so the icon requests sent to it are
  // answered while the test thread runs the App's loop.
  StandInTaskbar() {
    thread_ = std::thread([this] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = proc;
      wc.hInstance = ::GetModuleHandleW(nullptr);
      wc.lpszClassName = L"Shell_TrayWnd";
      ::RegisterClassW(&wc);
      hwnd_ = ::CreateWindowExW(0, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
      ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      // Released only after hwnd_ is set, so the destructor always has a window to post WM_QUIT
      // to.
      ready_.release();
      MSG m;
      while (::GetMessageW(&m, nullptr, 0, 0) > 0) ::DispatchMessageW(&m);
      ::DestroyWindow(hwnd_);
    });
    // The constructor waits until the window exists, so the App's tray add can find it.
    ready_.acquire();
  }
  ~StandInTaskbar() {
    ::PostMessageW(hwnd_, WM_QUIT, 0, 0);
    thread_.join();
  }
  // Each request is recorded on the taskbar thread, so counting takes the same mutex.
  int count(DWORD kind) {
    std::lock_guard lk(mutex_);
    return static_cast<int>(std::count(requests_.begin(), requests_.end(), kind));
  }

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<StandInTaskbar*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_COPYDATA && self) {
      std::lock_guard lk(self->mutex_);
      // Each request's dwData is recorded as its kind; count compares it with NIM_ADD or
      // NIM_DELETE.
      self->requests_.push_back(static_cast<DWORD>(reinterpret_cast<const COPYDATASTRUCT*>(lparam)->dwData));
      return TRUE;
    }
    return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  HWND hwnd_ = nullptr;
  std::mutex mutex_;
  std::vector<DWORD> requests_;
  std::binary_semaphore ready_{0};
  std::thread thread_;
};

TEST(ShellTray, AddedWithItsMenuAndDoubleClickReports) {
  StandInTaskbar taskbar;
  std::vector<std::string> events;
  auto ran = run_app([&](App& app, App::Impl& impl) {
    TrayDef tray;
    tray.id = "main";
    tray.icon = icon16();
    tray.tooltip = "QEL 도우미";
    // The third field false shows up as false beside that item in tray_menu_items.
    tray.menu = {{"open", "열기"}, {"quit", "끝내기", false}};
    tray.on_menu = [&](App&, std::string_view id) { events.push_back("menu " + std::string(id)); };
    tray.on_event = [&](App&, const TrayEvent& ev) {
      events.push_back(std::string(ev.kind == TrayEventKind::DoubleClick ? "double " : "click ") +
                       (ev.button == MouseButton::Left ? "left" : "other"));
    };
    ASSERT_TRUE(app.add_tray(tray));
    // A second add with the same id is refused, and impl.trays keeps one entry.
    EXPECT_FALSE(app.add_tray(tray)) << "one tray icon per id";
    ASSERT_EQ(impl.trays.size(), 1u);
    EXPECT_TRUE(impl.trays[0]->shown) << "the notification area took the icon";
    const std::vector<std::pair<std::string, bool>> want{{"열기", true}, {"끝내기", false}};
    EXPECT_EQ(tray_menu_items(impl, "main"), want);

    // The tray message's lparam carries the mouse message in its low word and the icon's uid in
    // its high word (MAKELPARAM(low, high)).
    const UINT uid = impl.trays[0]->uid;
    ::SendMessageW(impl.tray_window, kTrayMessage, 0, MAKELPARAM(WM_LBUTTONDOWN, uid));
    ::SendMessageW(impl.tray_window, kTrayMessage, 0, MAKELPARAM(WM_LBUTTONDBLCLK, uid));
    // The taskbar restarted: the icon is added again.
    impl.trays[0]->shown = false;
    ::SendMessageW(impl.tray_window, impl.taskbar_created, 0, 0);
    // The taskbar-created broadcast re-adds every icon, so NIM_ADD is counted twice: the first add
    // and this one.
    EXPECT_TRUE(impl.trays[0]->shown);
    EXPECT_EQ(taskbar.count(NIM_ADD), 2);

    TrayDef bad = tray;
    bad.id = "bad";
    // One byte short of width * height * 4, so add_tray refuses the icon.
    bad.icon.rgba.pop_back();
    EXPECT_FALSE(app.add_tray(bad));
  });
  ASSERT_TRUE(ran) << ran.error();
  // The two messages give "click left" then "double left"; no menu entry appears because no menu
  // item was chosen.
  EXPECT_EQ(events, (std::vector<std::string>{"click left", "double left"}));
  EXPECT_EQ(taskbar.count(NIM_DELETE), 1) << "the icon leaves with the program";
}

// A hot key held by another thread of another program stand-in until told to let go.
class Holder {
 public:
  // Hot keys registered with a null HWND belong to the registering thread, so this thread keeps
  // them (ids 1 to n) until done_ is released, and then releases them itself.
  explicit Holder(std::vector<std::pair<UINT, UINT>> keys) {
    thread_ = std::thread([this, keys] {
      for (std::size_t i = 0; i < keys.size(); ++i)
        results_.push_back(::RegisterHotKey(nullptr, static_cast<int>(i + 1), keys[i].first, keys[i].second) != 0);
      ready_.release();
      done_.acquire();
      for (std::size_t i = 0; i < keys.size(); ++i) ::UnregisterHotKey(nullptr, static_cast<int>(i + 1));
    });
    // results_ is complete before the constructor returns, and it is not written again.
    ready_.acquire();
  }
  ~Holder() {
    // Releasing done_ lets the thread unregister its keys before join returns.
    done_.release();
    thread_.join();
  }
  const std::vector<bool>& results() const { return results_; }

 private:
  std::vector<bool> results_;
  std::binary_semaphore ready_{0}, done_{0};
  std::thread thread_;
};

TEST(ShellShortcuts, OneHeldElsewhereFailsTheOthersWorkAndWatchsEndReleasesAll) {
  Holder holder({{MOD_CONTROL | MOD_ALT, 'P'}});
  // Holding ctrl+alt+P elsewhere must succeed first, or the "held" expectation below would mean
  // nothing.
  ASSERT_EQ(holder.results(), std::vector<bool>{true});
  std::vector<bool> after;
  auto ran = run_app([&](App& app, App::Impl& impl) {
    ASSERT_TRUE(app.create_window(watch_def()));
    // The key held by the other thread fails with "held by another program", which is a different
    // error from one this App already holds.
    auto held = app.register_shortcut("ctrl+alt+KeyP");
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), "\"ctrl+alt+KeyP\" is held by another program");
    for (const char* acc : {"ctrl+alt+Comma", "ctrl+alt+shift+Period", "ctrl+alt+BracketLeft", "ctrl+alt+Digit0"})
      EXPECT_TRUE(app.register_shortcut(acc)) << acc;
    EXPECT_EQ(app.register_shortcut("ctrl+alt+Comma").error(), "\"ctrl+alt+Comma\" is registered already");
    // An unknown key name is refused at parse time.
    EXPECT_FALSE(app.register_shortcut("ctrl+alt+Hyper"));

    // A press reaches the handler by the shortcut's id.
    std::vector<std::uint32_t> pressed;
    // Replacing impl.on_shortcut swaps out the empty handler the builder set up.
    impl.on_shortcut = [&](App&, std::uint32_t id, ShortcutState s) {
      if (s == ShortcutState::Pressed) pressed.push_back(id);
    };
    // The parsed accelerator's id is the value WM_HOTKEY carries in wparam.
    const auto comma = parse_accelerator("ctrl+alt+Comma");
    ::SendMessageW(impl.message_window, WM_HOTKEY, comma->id, 0);
    EXPECT_EQ(pressed, std::vector<std::uint32_t>{comma->id});

    ASSERT_TRUE(app.close("watch"));
    // Closing watch fires Destroyed, and the rule in run_app empties impl.hotkeys.
    EXPECT_TRUE(impl.hotkeys.empty());
    // Another holder can now take each of them.
    const std::pair<UINT, UINT> freed[] = {{MOD_CONTROL | MOD_ALT, VK_OEM_COMMA},
                                           {MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_OEM_PERIOD},
                                           {MOD_CONTROL | MOD_ALT, VK_OEM_4},
                                           {MOD_CONTROL | MOD_ALT, '0'}};
    for (const auto& [mods, vk] : freed) {
      // Registering succeeds only if the App no longer holds the key; the same id is used to
      // register and then free it.
      after.push_back(::RegisterHotKey(nullptr, 0x7000, mods, vk) != 0);
      ::UnregisterHotKey(nullptr, 0x7000);
    }
  });
  ASSERT_TRUE(ran) << ran.error();
  // after is read once the loop has ended, because the body fills it from inside run().
  EXPECT_EQ(after, std::vector<bool>(4, true)) << "every shortcut is free once watch is gone";
}

TEST(ShellPicker, TheOptionsThePagesPass) {
  qel::test::TempDir dir;
  std::filesystem::create_directories(dir / "game" / "replay");
  const std::string folder = platform::path_to_utf8(dir / "game" / "replay");
  std::vector<PickerSetup> setups;
  std::vector<std::string> answers;
  auto ran = run_app([&](App&, App::Impl& impl) {
    // Each open request's PickerSetup is recorded here, so the test can compare the options built
    // from the page's arguments.
    impl.picker_recorder = [&](const PickerSetup& s) { setups.push_back(s); };
    std::uint64_t id = 1;
    auto page_asks = [&](const json& options) {
      // Each request carries impl.key and a fresh id, shaped as a page's plugin:dialog|open
      // request.
      const json request = {{"key", impl.key}, {"id", id++}, {"cmd", "plugin:dialog|open"}, {"args", {{"options", options}}}};
      // The sender is main, so judge lets every request through.
      handle_request(impl, Sender{impl.find("main")->id, 0, "main", "qel://localhost/index.html"}, request.dump());
    };
    // Forward slashes, as a page would send them, must come back as the platform's path, as the
    // wfolder comparisons show.
    std::string slashed = folder;
    for (auto& c : slashed)
      if (c == '\\') c = '/';
    page_asks({{"directory", true}, {"title", "게임 폴더 안의 replay 폴더를 고르세요"}, {"defaultPath", slashed}});
    page_asks({{"filters", {{{"name", "ZIP"}, {"extensions", {"zip"}}}}}, {"title", "ZIP 고르기"}});
    page_asks({{"directory", false}, {"multiple", false}, {"title", "리플레이 파일 고르기"},
               {"filters", {{{"name", "리플레이"}, {"extensions", {"REP"}}}}}});
    page_asks({{"defaultPath", slashed + "/missing.rep"}, {"multiple", true}});
  });
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(setups.size(), 4u);
  const std::wstring wfolder = (dir / "game" / "replay").wstring();

  // A directory request adds FOS_PICKFOLDERS; a file request adds FOS_FILEMUSTEXIST instead.
  EXPECT_EQ(setups[0].options, DWORD{FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_PICKFOLDERS});
  EXPECT_EQ(setups[0].title, L"게임 폴더 안의 replay 폴더를 고르세요");
  EXPECT_EQ(setups[0].folder, wfolder);
  EXPECT_TRUE(setups[0].types.empty());

  EXPECT_EQ(setups[1].options, DWORD{FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST});
  EXPECT_EQ(setups[1].types, (std::vector<std::pair<std::wstring, std::wstring>>{{L"ZIP", L"*.zip"}}));
  EXPECT_EQ(setups[1].folder, L"");

  EXPECT_EQ(setups[2].title, L"리플레이 파일 고르기");
  // The extension "REP" turns into the pattern "*.rep" in lower case.
  EXPECT_EQ(setups[2].types, (std::vector<std::pair<std::wstring, std::wstring>>{{L"리플레이", L"*.rep"}}));

  EXPECT_TRUE(setups[3].options & FOS_ALLOWMULTISELECT);
  // A defaultPath to a file that does not exist opens its folder and leaves file_name empty.
  EXPECT_EQ(setups[3].folder, wfolder) << "a missing file opens its folder";
  EXPECT_EQ(setups[3].file_name, L"");
}

}  // namespace
}  // namespace qel::shell

// The child run set up by the display-scale test prints its report and exits without starting
// gtest.
int main(int argc, char** argv) {
  const char* child = std::getenv("QEL_SHELL_TEST_CHILD");
  if (child && *child) return qel::shell::child_main();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
