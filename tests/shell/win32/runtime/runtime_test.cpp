// The web view adapter against the real WebView2 loader beside this program and the runtime it
// finds. Where no runtime is installed every test skips itself.
//
// The pages are the program's own (the embedded assets); a test page script talks to the test
// through the same string messages the program's bridge uses, never through script execution.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/text.h"
#include "shell/envelope.h"
#include "shell/win32/webview.h"
#include "support/test_support.h"
#include "webview_support.h"

namespace {

using qel::shell::win32::WebView;
using qel::test::pump_until;

// In the top frame only: echoes every string it is sent, reports the document once it has
// loaded, and carries out the test's plan for the page it runs in.
constexpr const char* kTestScript = R"js(
(() => {
  if (window !== window.top) return;
  const post = (m) => window.chrome.webview.postMessage(m);
  window.chrome.webview.addEventListener('message', (e) => {
    if (typeof e.data === 'string') post('echo:' + e.data);
  });
  if (location.pathname === '/index.html') {
    window.addEventListener('storage', (e) => post('storage:' + e.key + '=' + e.newValue));
  }
  document.addEventListener('DOMContentLoaded', () => {
    const probe = document.createElement('script');
    probe.textContent = 'window.__inline = 1;';
    document.head.appendChild(probe);
    post('loaded:' + JSON.stringify({
      href: location.href,
      origin: location.origin,
      background: getComputedStyle(document.body).backgroundColor,
      inline: window.__inline === 1,
      opened: window.open('https://example.com/') !== null,
    }));
    if (location.pathname === '/watch.html') localStorage.setItem('qel.test.shared', String(Date.now()));
    if (location.pathname === '/index.html' && !sessionStorage.getItem('left')) {
      sessionStorage.setItem('left', '1');
      location.href = 'https://example.com/';
      setTimeout(() => post('still:' + location.href), 2000);
    }
  });
})();
)js";

// One web view under test with every message its page sent, each kept as its text and the URL the
// web view gave as its source.
struct Page {
  std::unique_ptr<WebView> view;
  std::vector<std::pair<std::string, std::string>> messages;  // text, source

  // Returns the first message whose text begins with prefix, or null when none does; the pointer
  // holds only until messages grows.
  const std::string* find(std::string_view prefix) const {
    for (const auto& m : messages)
      if (m.first.starts_with(prefix)) return &m.first;
    return nullptr;
  }
};

class WebViewRuntime : public ::testing::Test {
 protected:
  // Each test starts from a new environment whose data lives under this test's temporary folder; a
  // test with no runtime is skipped before any window class is registered.
  void SetUp() override {
    // The web view's COM calls are made in this single-threaded apartment, which TearDown leaves
    // again.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    std::optional<qel::Status> made;
    qel::shell::win32::create_environment(dir_.path() / "webview", [&](qel::Status st) { made = std::move(st); });
    // Creation completes through the message loop, so made is set only once pump_until has
    // dispatched messages.
    ASSERT_TRUE(pump_until([&] { return made.has_value(); }, 60));
    // Only the kNoRuntime error skips; any other failure fails the test on the next line.
    if (!*made && made->error() == qel::shell::win32::kNoRuntime) GTEST_SKIP() << "no WebView2 runtime is installed";
    ASSERT_TRUE(*made) << made->error();
    // The return of RegisterClassW is not checked, so a later test's second registration of the
    // same class name leaves the first registration in use.
    WNDCLASSW wc{};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QelWebViewRuntimeTest";
    ::RegisterClassW(&wc);
  }
  // Pages, with their web views, go first while their host windows still exist; the shared
  // environment is released only after every view is gone.
  void TearDown() override {
    pages_.clear();
    for (HWND w : windows_) ::DestroyWindow(w);
    qel::shell::win32::release_environment();
    ::CoUninitialize();
  }

  // Opens url in a new 800 by 600 window that is never shown, waits for the web view and then for
  // the script's "loaded:" report, and returns the Page, which pages_ owns until TearDown.
  Page& open(const std::string& url) {
    HWND window = ::CreateWindowExW(0, L"QelWebViewRuntimeTest", L"test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                    CW_USEDEFAULT, 800, 600, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(window, nullptr);
    // Kept before the web view is made, so TearDown destroys the window even when creation fails.
    windows_.push_back(window);
    // The Page lives on the heap so the p captured by the message callback stays valid however
    // pages_ grows.
    auto page = std::make_unique<Page>();
    Page* p = page.get();
    qel::shell::win32::WebViewCallbacks cb;
    cb.message = [p](std::string text, std::string source) { p->messages.emplace_back(std::move(text), std::move(source)); };
    std::optional<std::expected<std::unique_ptr<WebView>, std::string>> made;
    WebView::create(window, url, kTestScript, qel::test::real_assets(), std::move(cb),
                    [&](std::expected<std::unique_ptr<WebView>, std::string> r) { made = std::move(r); });
    EXPECT_TRUE(pump_until([&] { return made.has_value(); }, 60));
    EXPECT_TRUE(made && *made) << (made && !*made ? made->error() : "");
    // When creation failed the expectations above have already failed and the Page has no view, so
    // the wait for "loaded:" then times out.
    if (made && *made) p->view = std::move(**made);
    EXPECT_TRUE(pump_until([p] { return p->find("loaded:") != nullptr; }, 30));
    pages_.push_back(std::move(page));
    return *p;
  }

  qel::test::TempDir dir_;
  std::vector<HWND> windows_;
  std::vector<std::unique_ptr<Page>> pages_;
};

TEST_F(WebViewRuntime, ThePageComesFromTheApplicationOriginUnderItsPolicy) {
  Page& page = open("qel://localhost/index.html");
  const std::string* loaded = page.find("loaded:");
  ASSERT_NE(loaded, nullptr);
  EXPECT_NE(loaded->find(R"("href":"qel://localhost/index.html")"), std::string::npos) << *loaded;
  EXPECT_NE(loaded->find(R"("origin":"qel://localhost")"), std::string::npos) << *loaded;
  EXPECT_NE(loaded->find(R"x("background":"rgb(15, 20, 28)")x"), std::string::npos) << *loaded;  // the nonce'd style
  EXPECT_NE(loaded->find(R"("inline":false)"), std::string::npos) << *loaded;  // no inline script runs
  EXPECT_NE(loaded->find(R"("opened":false)"), std::string::npos) << *loaded;  // no new window
  // The first message is the "loaded:" report, so its source is the page the window was opened
  // with.
  EXPECT_EQ(page.messages.front().second, "qel://localhost/index.html");
}

TEST_F(WebViewRuntime, NavigationAwayFromTheOriginIsCancelled) {
  Page& page = open("qel://localhost/index.html");
  // On its first load the script sets a session flag, sends the page to an outside address and
  // reports its href two seconds later; that report shows whether the navigation was stopped.
  ASSERT_TRUE(pump_until([&] { return page.find("still:") != nullptr; }, 30));
  EXPECT_EQ(*page.find("still:"), "still:qel://localhost/index.html");
  EXPECT_EQ(page.view->source(), "qel://localhost/index.html");
  for (const auto& m : page.messages) EXPECT_EQ(m.second, "qel://localhost/index.html");
}

TEST_F(WebViewRuntime, PostedStringsArriveWhole) {
  Page& page = open("qel://localhost/watch.html");
  // A quoted JSON string of at least 20 MiB of repeated text mixing Korean, U+2028 and a four-byte
  // character, so it exceeds kPieceMax and is posted in pieces.
  std::string big = "\"";
  while (big.size() < 20 * 1024 * 1024) big += "같이 보기 \xE2\x80\xA8 \xF0\x9F\x8F\x80 ";
  big += "\"";
  const std::vector<std::string> envelopes = {
      qel::shell::answer_envelope(1, true, R"(["\u2028\u2029", "</script>", "\"'`", "리플레이"])"),
      qel::shell::event_envelope("watch-key", "\"\xE2\x80\xA8\xE2\x80\xA9</script>'\\\"한글\""),
      qel::shell::answer_envelope(2, true, big)};
  std::vector<std::string> expected;
  // seq is the first sequence number for the next split envelope; it moves on only after an
  // envelope larger than kPieceMax, so the expected messages assume post numbers split envelopes
  // the same way.
  for (std::uint64_t seq = 1; const auto& e : envelopes) {
    page.view->post(e);
    for (auto& m : qel::shell::envelope_messages(e, seq)) expected.push_back("echo:" + m);
    if (e.size() > qel::shell::kPieceMax) ++seq;
  }
  const auto echoes = [&] {
    std::vector<std::string> out;
    for (const auto& m : page.messages)
      if (m.first.starts_with("echo:")) out.push_back(m.first);
    return out;
  };
  ASSERT_TRUE(pump_until([&] { return echoes().size() >= expected.size(); }, 60));
  // Compared whole and in order: every piece must come back, in the order it was posted.
  EXPECT_TRUE(echoes() == expected);
}

// main is opened first so its storage listener exists when watch's script writes the shared key on
// load; that storage event reaching main shows the two pages share one origin's local storage.
TEST_F(WebViewRuntime, BothWindowsShareOneOriginAndItsStorage) {
  Page& main = open("qel://localhost/index.html");
  Page& watch = open("qel://localhost/watch.html");
  EXPECT_NE(watch.find("loaded:")->find(R"("origin":"qel://localhost")"), std::string::npos);
  ASSERT_TRUE(pump_until([&] { return main.find("storage:qel.test.shared=") != nullptr; }, 30));
}

}  // namespace
