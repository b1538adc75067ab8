// The WebView2 adapter against the stand-in loader beside this program (standin/standin.h).
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/text.h"
#include "shell/envelope.h"
#include "shell/win32/webview.h"
#include "standin/standin.h"
#include "support/test_support.h"
#include "webview_support.h"

namespace {

using qel::platform::win32::narrow;
using qel::platform::win32::widen;
using qel::shell::win32::WebView;
using qel::shell::win32::WebViewCallbacks;
using qel::standin::Call;
using qel::test::pump_until;
using qel::test::real_assets;

using qel::standin::control;

// One opened web view and what its callbacks reported. The callbacks capture a raw pointer to the
// Page, so each Page lives behind a unique_ptr in pages_ to keep its address fixed for as long as
// its view can call back.
struct Page {
  std::unique_ptr<WebView> view;
  int number = 0;  // the stand-in's number of its web view
  std::vector<std::pair<std::string, std::string>> messages;  // text, source
  // started counts page_started callbacks, one per new document. gone counts browser_gone
  // callbacks.
  int started = 0;
  int gone = 0;
};

class WebViewAdapter : public ::testing::Test {
 protected:
  // Each test runs in a single-threaded COM apartment with a message-only parent window.
  // first_call_ is the length of control()'s call log at the start, so calls() can skip entries
  // recorded before this test.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // A message-only window: the stand-in needs a window, not a display.
    parent_ = ::CreateWindowExW(0, L"STATIC", L"parent", 0, 0, 0, 640, 480, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    first_call_ = control().calls().size();
  }
  // Pages are cleared first so every WebView is destroyed before the shared environment is
  // released. The parent window and the COM apartment they depended on go after that.
  void TearDown() override {
    pages_.clear();
    qel::shell::win32::release_environment();
    ::DestroyWindow(parent_);
    ::CoUninitialize();
  }

  // Starts the asynchronous environment creation with a profile folder under this test's temp dir.
  // It pumps messages until the completion callback fills result. If no answer comes, the
  // expectation fails and the error status "no answer" is returned.
  qel::Status make_environment() {
    std::optional<qel::Status> result;
    qel::shell::win32::create_environment(dir_.path() / "webview", [&](qel::Status st) { result = std::move(st); });
    EXPECT_TRUE(pump_until([&] { return result.has_value(); }));
    return result.value_or(std::unexpected(std::string("no answer")));
  }

  // Creates a WebView under parent_ whose callbacks record into a new Page, and pumps until the
  // creation callback arrives. It then waits for the first page_started, so each test starts after
  // the first navigation. number is read from control().views() just after this view is made.
  Page& open(std::string url, std::string script = "/* page script */",
             qel::shell::AssetResolver assets = real_assets()) {
    auto page = std::make_unique<Page>();
    Page* p = page.get();
    WebViewCallbacks cb;
    cb.message = [p](std::string text, std::string source) { p->messages.emplace_back(std::move(text), std::move(source)); };
    cb.page_started = [p] { ++p->started; };
    cb.browser_gone = [p] { ++p->gone; };
    std::optional<std::expected<std::unique_ptr<WebView>, std::string>> made;
    WebView::create(parent_, std::move(url), std::move(script), std::move(assets), std::move(cb),
                    [&](std::expected<std::unique_ptr<WebView>, std::string> r) { made = std::move(r); });
    EXPECT_TRUE(pump_until([&] { return made.has_value(); }));
    // On failure the creation error is streamed into the assertion message, and p->view stays
    // null.
    EXPECT_TRUE(made && *made) << (made && !*made ? made->error() : "");
    if (made && *made) p->view = std::move(**made);
    p->number = control().views();
    // The first navigation arrives through the message loop, like the browser's.
    pump_until([p] { return p->started > 0; });
    pages_.push_back(std::move(page));
    return *p;
  }

  // The calls this test caused.
  std::vector<Call> calls() const {
    auto all = control().calls();
    // A copy of the whole log with the first first_call_ entries dropped.
    return {all.begin() + static_cast<std::ptrdiff_t>(first_call_), all.end()};
  }
  // This test's calls tagged with one view's number, kept in log order, so comparing indices shows
  // the order of calls on that view.
  std::vector<Call> calls_of(int view) const {
    std::vector<Call> out;
    for (auto& c : calls())
      if (c.view == view) out.push_back(c);
    return out;
  }

  qel::test::TempDir dir_;
  HWND parent_ = nullptr;
  std::size_t first_call_ = 0;
  std::vector<std::unique_ptr<Page>> pages_;
};

// Index of the first call named what, or -1 when there is none. Tests assert an index is at least
// 0 before comparing positions, because -1 would otherwise compare as earlier than everything.
std::ptrdiff_t index_of(const std::vector<Call>& calls, std::string_view what) {
  auto it = std::find_if(calls.begin(), calls.end(), [&](const Call& c) { return c.what == what; });
  return it == calls.end() ? -1 : it - calls.begin();
}

// Two views made from one environment must cause exactly one environment creation, using the
// profile folder under the temp dir, and two controllers. Every call must come on the test's own
// thread, and no call name may begin with "unimplemented ".
TEST_F(WebViewAdapter, OneEnvironmentServesBothWindowsOnTheApplicationScheme) {
  ASSERT_TRUE(make_environment());
  Page& main = open("qel://localhost/index.html");
  Page& watch = open("qel://localhost/watch.html");
  EXPECT_NE(main.number, watch.number);

  int environments = 0, controllers = 0;
  for (const Call& c : calls()) {
    if (c.what == "CreateCoreWebView2EnvironmentWithOptions") {
      ++environments;
      EXPECT_EQ(c.arg, narrow((dir_.path() / "webview").wstring()));
    }
    if (c.what == "CreateCoreWebView2Controller") ++controllers;
    EXPECT_EQ(c.thread, ::GetCurrentThreadId()) << c.what;  // every call on the UI thread
    EXPECT_FALSE(c.what.starts_with("unimplemented ")) << c.what;
  }
  EXPECT_EQ(environments, 1);
  EXPECT_EQ(controllers, 2);
  const auto all = calls();
  EXPECT_NE(std::find_if(all.begin(), all.end(), [](const Call& c) {
              return c.what == "CustomSchemeRegistration" && c.arg == "qel secure=1 authority=1 origins=qel://localhost";
            }), all.end());
  // The requested browser version must be four dot-separated numbers whose second field is a
  // literal 0.
  EXPECT_NE(std::find_if(all.begin(), all.end(), [](const Call& c) {
              return c.what == "TargetCompatibleBrowserVersion" && std::regex_match(c.arg, std::regex(R"(\d+\.0\.\d+\.\d+)"));
            }), all.end());
}

// The document-created script is added before the single Navigate call. Each event handler, the
// resource filter and the zoom setting are also in place before it, so the first document never
// loads without them.
TEST_F(WebViewAdapter, ThePageScriptIsInPlaceBeforeTheFirstNavigation) {
  ASSERT_TRUE(make_environment());
  Page& page = open("qel://localhost/index.html", "window.__probe = 'bridge';");
  const auto mine = calls_of(page.number);
  const auto script = index_of(mine, "AddScriptToExecuteOnDocumentCreated");
  const auto navigate = index_of(mine, "Navigate");
  ASSERT_GE(script, 0);
  ASSERT_GE(navigate, 0);
  EXPECT_LT(script, navigate);
  EXPECT_EQ(mine[static_cast<size_t>(script)].arg, "window.__probe = 'bridge';");
  EXPECT_EQ(mine[static_cast<size_t>(navigate)].arg, "qel://localhost/index.html");
  EXPECT_EQ(std::count_if(mine.begin(), mine.end(), [](const Call& c) { return c.what == "Navigate"; }), 1);
  // Everything the page could reach is wired before it loads.
  for (std::string_view before : {"add_NavigationStarting", "add_FrameNavigationStarting", "add_NewWindowRequested",
                                  "add_WebMessageReceived", "add_WebResourceRequested", "add_ProcessFailed",
                                  "AddWebResourceRequestedFilter", "put_IsZoomControlEnabled"}) {
    const auto at = index_of(mine, before);
    EXPECT_GE(at, 0) << before;
    EXPECT_LT(at, navigate) << before;
  }
  EXPECT_EQ(mine[static_cast<size_t>(index_of(mine, "put_IsZoomControlEnabled"))].arg, "0");
  EXPECT_EQ(mine[static_cast<size_t>(index_of(mine, "AddWebResourceRequestedFilter"))].arg, "qel://localhost/*");
  EXPECT_EQ(page.view->source(), "qel://localhost/index.html");
}

std::string header(const std::string& headers, std::string_view name) {
  std::regex line("(^|\r\n)" + std::string(name) + ": ([^\r\n]*)");
  std::smatch m;
  return std::regex_search(headers, m, line) ? m[2].str() : "<none>";
}

// The root and index.html are both answered as text/html with a policy whose style nonce equals
// the one in the body's <style> tag, 11 sha256 hashes, and a different nonce each time.
TEST_F(WebViewAdapter, AssetsAreAnsweredWithTypePolicyHashesAndAFreshNonce) {
  ASSERT_TRUE(make_environment());
  Page& page = open("qel://localhost/index.html");
  // Captures the digits of the first style nonce in the body.
  const std::regex nonce_attr(R"re(<style nonce="(\d+)")re");
  std::set<std::string> nonces;
  for (const wchar_t* uri : {L"qel://localhost/", L"qel://localhost/index.html"}) {
    auto r = control().request(page.number, uri);
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.reason, "OK");
    EXPECT_EQ(header(r.headers, "Content-Type"), "text/html");
    const std::string policy = header(r.headers, "Content-Security-Policy");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.body, m, nonce_attr));
    EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline' 'nonce-" + m[1].str() + "'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("script-src 'self' 'sha256-"), std::string::npos) << policy;
    const std::regex hash("'sha256-");
    // Counts every "'sha256-" in the whole policy, not only in script-src.
    EXPECT_EQ(std::distance(std::sregex_iterator(policy.begin(), policy.end(), hash), std::sregex_iterator()), 11);
    nonces.insert(m[1].str());
  }
  EXPECT_EQ(nonces.size(), 2u);  // a fresh one each answer

  struct Case {
    const wchar_t* uri;
    const char* type;
    bool policy;
  };
  // Only the HTML page gets a policy header. The query in app.js?v=2 does not change the type
  // chosen for the path.
  for (const Case& c : {Case{L"qel://localhost/watch", "text/html", true},
                        Case{L"qel://localhost/app.js?v=2", "text/javascript", false},
                        Case{L"qel://localhost/fonts/orlet-mono/OFL-OrletMono.txt", "text/plain", false},
                        Case{L"qel://localhost/fonts/orlet-mono/OrletMono400-hangul.woff2", "application/font-woff", false}}) {
    auto r = control().request(page.number, c.uri);
    ASSERT_TRUE(r.answered) << narrow(c.uri);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(header(r.headers, "Content-Type"), c.type) << narrow(c.uri);
    EXPECT_EQ(header(r.headers, "Content-Security-Policy") != "<none>", c.policy) << narrow(c.uri);
  }
  // The watch page must carry this UTF-8 text in its body.
  EXPECT_NE(control().request(page.number, L"qel://localhost/watch").body.find("QEL 같이 보기"), std::string::npos);
  // Addresses of any other origin are not the adapter's to answer.
  EXPECT_FALSE(control().request(page.number, L"https://example.com/index.html").answered);
  // A host that only begins with localhost is another origin and is not answered either.
  EXPECT_FALSE(control().request(page.number, L"qel://localhost.example.com/index.html").answered);
}

// A resolver answering 404 gets the standard reason "Not Found". Its headers pass through in
// order, each ending in CRLF, and its body is unchanged. The resolver receives the path still
// percent-encoded and without the query: "a%20b/c.txt?q" gives "/a%20b/c.txt".
TEST_F(WebViewAdapter, AStatusOtherThanOkKeepsItsReasonAndHeaders) {
  ASSERT_TRUE(make_environment());
  Page& page = open("qel://localhost/index.html", "", [](std::string_view path) {
    return qel::shell::AssetResponse{404, {{"Content-Type", "text/plain"}, {"X-Path", std::string(path)}}, "none"};
  });
  auto r = control().request(page.number, L"qel://localhost/a%20b/c.txt?q");
  ASSERT_TRUE(r.answered);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.reason, "Not Found");
  EXPECT_EQ(r.headers, "Content-Type: text/plain\r\nX-Path: /a%20b/c.txt\r\n");  // the path as it stands
  EXPECT_EQ(r.body, "none");
}

// Only messages posted as strings (last argument true) reach the message callback, so the
// non-string JSON one is dropped. Each message that does arrive carries the sender address the
// browser gave, even when that address is another origin.
TEST_F(WebViewAdapter, StringMessagesReachTheShellWithTheirPage) {
  ASSERT_TRUE(make_environment());
  Page& page = open("qel://localhost/index.html");
  control().page_message(page.number, L"qel://localhost/index.html", L"{\"cmd\":\"리플레이\"}", true);
  control().page_message(page.number, L"qel://localhost/index.html", L"{\"not\":\"a string\"}", false);
  control().page_message(page.number, L"https://example.com/", L"from elsewhere", true);
  ASSERT_EQ(page.messages.size(), 2u);
  EXPECT_EQ(page.messages[0].first, "{\"cmd\":\"리플레이\"}");
  EXPECT_EQ(page.messages[0].second, "qel://localhost/index.html");
  // The shell judges the sender by the address it is given.
  EXPECT_EQ(page.messages[1].second, "https://example.com/");
}

// The envelope a page would hand to its message handler, joined again from the pieces posted.
std::vector<std::string> received(const std::vector<std::wstring>& posted) {
  std::vector<std::string> out;
  std::map<std::string, std::vector<std::string>> pending;
  for (const auto& w : posted) {
    std::string m = narrow(w);
    // A message not starting with 'p' is a whole envelope. Any other is a piece whose first line
    // is "p<id>:<index>:<count>", followed by that piece's text.
    if (m.empty() || m[0] != 'p') {
      out.push_back(std::move(m));
      continue;
    }
    const auto nl = m.find('\n');
    std::smatch head;
    std::string h = m.substr(0, nl);
    EXPECT_TRUE(std::regex_match(h, head, std::regex(R"(p(\d+):(\d+):(\d+))"))) << h;
    auto& parts = pending[head[1].str()];
    // Pieces of one id must arrive in order: each index must equal the number of pieces already
    // held.
    EXPECT_EQ(std::stoul(head[2].str()), parts.size());
    parts.push_back(m.substr(nl + 1));
    // When count pieces are held they are joined: "p7:0:2\nab" then "p7:1:2\ncd" give "abcd".
    if (parts.size() == std::stoul(head[3].str())) {
      std::string joined;
      for (auto& p : parts) joined += p;
      out.push_back(std::move(joined));
    }
  }
  return out;
}

// The envelopes hold line and paragraph separators, a script-closing tag, every quote kind,
// non-ASCII text, and one string over 20 MiB. The pieces rebuilt by received() must equal the
// envelopes exactly, and the adapter must neither run script nor post JSON.
TEST_F(WebViewAdapter, AnswersAndEventsArePostedAsStringsOnly) {
  ASSERT_TRUE(make_environment());
  Page& page = open("qel://localhost/index.html");
  const std::string tricky = R"(["\u2028 \u2029", " </script><script>alert(1)</script> ", "\"'`", "리플레이 같이 보기"])";
  const std::string raw = "[\"\xE2\x80\xA8 \xE2\x80\xA9 </script> \\\"'` 리플레이\"]";  // the separators unescaped
  std::string big = "\"";
  while (big.size() < 20 * 1024 * 1024) big += "같이 보기 abc \xE2\x80\xA8 ";
  big += "\"";
  const std::vector<std::string> envelopes = {
      qel::shell::answer_envelope(1, true, tricky), qel::shell::answer_envelope(2, false, raw),
      qel::shell::event_envelope("watch-new", raw), qel::shell::answer_envelope(3, true, big),
      qel::shell::answer_envelope(4, true, "null")};
  for (const auto& e : envelopes) page.view->post(e);

  const auto posted = control().posted(page.number);
  EXPECT_GT(posted.size(), 20u);  // the large one in pieces
  EXPECT_EQ(received(posted), envelopes);
  for (const Call& c : calls()) {
    EXPECT_NE(c.what, "ExecuteScript");
    EXPECT_NE(c.what, "PostWebMessageAsJson");
  }
}

TEST_F(WebViewAdapter, NavigationStaysInTheApplicationOriginAndNoWindowOpens) {
  ASSERT_TRUE(make_environment());
  Page& page = open("qel://localhost/index.html");
  struct Case {
    const wchar_t* uri;
    bool cancelled;
  };
  for (bool frame : {false, true}) {
    for (const Case& c : {Case{L"qel://localhost/watch.html", false}, Case{L"qel://localhost/", false},
                          Case{L"https://example.com/", true}, Case{L"qel://localhost.example.com/", true},
                          Case{L"qel://localhost:8080/", true}, Case{L"file:///C:/windows/win.ini", true},
                          Case{L"about:blank", true}, Case{L"javascript:alert(1)", true}})
      EXPECT_EQ(control().navigate(page.number, c.uri, frame), c.cancelled) << narrow(c.uri) << " frame " << frame;
  }
  // source() follows the last navigation that was allowed, not the cancelled ones after it.
  EXPECT_EQ(page.view->source(), "qel://localhost/");
  bool gave_window = true;
  // gave_window starts true, so false afterwards shows the adapter wrote a no-window answer.
  EXPECT_TRUE(control().new_window(page.number, L"https://example.com/", &gave_window));
  EXPECT_FALSE(gave_window);
}

// page_started fires once per new document and only for the view it happened in. The browser
// process ending reports browser_gone to every view.
TEST_F(WebViewAdapter, NewDocumentsAndTheBrowsersEndAreReported) {
  ASSERT_TRUE(make_environment());
  Page& main = open("qel://localhost/index.html");
  Page& watch = open("qel://localhost/watch.html");
  EXPECT_EQ(main.started, 1);  // the first navigation
  control().content_loading(main.number);
  EXPECT_EQ(main.started, 2);
  EXPECT_EQ(watch.started, 1);
  control().browser_exited();
  EXPECT_EQ(main.gone, 1);
  EXPECT_EQ(watch.gone, 1);
}

// Resetting a WebView must close it, remove all its handlers and drop its last reference, so the
// view is logged "destroyed" with 0 handlers left. The other view keeps working, and once both
// views and the environment are released no objects remain live.
TEST_F(WebViewAdapter, AClosedWindowLeavesNoHandlerAndNoReference) {
  ASSERT_TRUE(make_environment());
  Page& main = open("qel://localhost/index.html");
  Page& watch = open("qel://localhost/watch.html");
  const int live_with_both = control().live_objects();
  EXPECT_GT(control().handlers(watch.number), 0);
  watch.view.reset();
  auto mine = calls_of(watch.number);
  EXPECT_GE(index_of(mine, "Close"), 0);
  const auto destroyed = index_of(mine, "destroyed");
  ASSERT_GE(destroyed, 0) << "the web view is still referenced";
  EXPECT_EQ(mine[static_cast<size_t>(destroyed)].arg, "0");  // handlers left when it went
  EXPECT_LT(control().live_objects(), live_with_both);
  // The other window goes on.
  control().page_message(main.number, L"qel://localhost/index.html", L"still here", true);
  EXPECT_EQ(main.messages.size(), 1u);

  main.view.reset();
  mine = calls_of(main.number);
  ASSERT_GE(index_of(mine, "destroyed"), 0);
  EXPECT_EQ(mine[static_cast<size_t>(index_of(mine, "destroyed"))].arg, "0");
  qel::shell::win32::release_environment();
  EXPECT_EQ(control().live_objects(), 0);
}

// The first failure (ERROR_FILE_NOT_FOUND) must yield exactly kNoRuntime. The second
// (E_ACCESSDENIED) must yield kNoEnvironment, then ": " and a detail.
TEST_F(WebViewAdapter, EnvironmentFailuresNameTheirCause) {
  control().fail_environment(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), true);
  auto st = make_environment();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), qel::shell::win32::kNoRuntime);

  control().fail_environment(E_ACCESSDENIED, false);
  st = make_environment();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().starts_with(std::string(qel::shell::win32::kNoEnvironment) + ": ")) << st.error();

  // Without an environment no web view is made.
  std::optional<std::string> error;
  // Creation is given empty callbacks; only the error in its completion is awaited.
  WebView::create(parent_, "qel://localhost/index.html", "", real_assets(), {},
                  [&](std::expected<std::unique_ptr<WebView>, std::string> r) {
                    if (!r) error = r.error();
                  });
  EXPECT_TRUE(pump_until([&] { return error.has_value(); }));
  ASSERT_TRUE(make_environment());  // and a later attempt succeeds
}

}  // namespace
