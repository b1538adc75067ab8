// The stand-in WebView2 loader (see standin.h): the SDK's interfaces, implemented just far
// enough for the shell's adapter, every call recorded with its thread.
#include <windows.h>

#include <WebView2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/text.h"
#include "shell/win32/com.h"
#include "standin/standin.h"

QEL_COM_IID(ICoreWebView2)
QEL_COM_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler)
QEL_COM_IID(ICoreWebView2ContentLoadingEventArgs)
QEL_COM_IID(ICoreWebView2Controller)
QEL_COM_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
QEL_COM_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
QEL_COM_IID(ICoreWebView2Environment)
QEL_COM_IID(ICoreWebView2EnvironmentOptions)
QEL_COM_IID(ICoreWebView2EnvironmentOptions4)
QEL_COM_IID(ICoreWebView2NavigationStartingEventArgs)
QEL_COM_IID(ICoreWebView2NewWindowRequestedEventArgs)
QEL_COM_IID(ICoreWebView2ProcessFailedEventArgs)
QEL_COM_IID(ICoreWebView2Settings)
QEL_COM_IID(ICoreWebView2WebMessageReceivedEventArgs)
QEL_COM_IID(ICoreWebView2WebResourceRequest)
QEL_COM_IID(ICoreWebView2WebResourceRequestedEventArgs)
QEL_COM_IID(ICoreWebView2WebResourceResponse)

namespace {

using qel::platform::win32::narrow;
using qel::shell::win32::co_string;
using qel::shell::win32::Com;
using qel::shell::win32::Object;
using qel::standin::Call;
using qel::standin::Resource;

// Guards g_calls, g_views, g_later and each WebView's posted_, which tests read from their own
// thread.
std::mutex g_mutex;
std::vector<Call> g_calls;
std::atomic<int> g_live{0};
// One counter for every event of every view, so each token is unique across the whole run; the
// first token handed out is 1.
INT64 g_next_token = 0;
// Set by fail_environment and taken, then reset to S_OK, by the next environment creation, so a
// planned failure hits exactly one creation.
HRESULT g_fail = S_OK;
bool g_fail_at_once = false;

// view is the web view's number, or 0 for calls that belong to no view such as environment
// creation; the thread id lets tests see which thread made each call.
void record(std::string what, std::wstring_view arg, int view) {
  std::lock_guard lk(g_mutex);
  g_calls.push_back(Call{std::move(what), narrow(arg), view, ::GetCurrentThreadId()});
}

// Work for the calling thread's message loop, one message per item, as the browser's
// completions and events arrive.
constexpr UINT kRunLater = WM_APP + 7;
// Made on the first call to later, so every queued item runs on the thread that first called
// later, whichever thread queues it afterwards.
HWND g_later_window = nullptr;
// Items run first in, first out, one per kRunLater message.
std::deque<std::function<void()>> g_later;

// Takes the front item under the lock but runs it after the lock is released, so the item may
// itself call later, record or any other locked step without deadlock.
LRESULT CALLBACK later_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != kRunLater) return ::DefWindowProcW(window, msg, wp, lp);
  std::function<void()> fn;
  {
    std::lock_guard lk(g_mutex);
    if (g_later.empty()) return 0;
    fn = std::move(g_later.front());
    g_later.pop_front();
  }
  fn();
  return 0;
}

// Queues fn to run from the message loop of the thread that owns g_later_window, so completions
// and events reach the adapter after the call that caused them has returned, as the browser
// delivers them.
void later(std::function<void()> fn) {
  if (!g_later_window) {
    // The window class is registered for the module holding later_proc, found from the procedure's
    // own address without taking a reference on that module.
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&later_proc), &self);
    WNDCLASSW wc{};
    wc.lpfnWndProc = later_proc;
    wc.hInstance = self;
    wc.lpszClassName = L"QelStandinLater";
    ::RegisterClassW(&wc);
    // HWND_MESSAGE makes a message-only window: it is never shown and only receives the posted
    // work messages.
    g_later_window = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self, nullptr);
  }
  {
    std::lock_guard lk(g_mutex);
    // Pushed before the message is posted, so a message never arrives ahead of its item.
    g_later.push_back(std::move(fn));
  }
  ::PostMessageW(g_later_window, kRunLater, 0, 0);
}

struct Counted {
  Counted() { ++g_live; }
  ~Counted() { --g_live; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
};

// The handlers of one event, each holding a reference until it is removed.
template <class H>
class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  // Drops the reference still held for each handler that was never removed.
  ~Event() {
    for (auto& [token, h] : list_) h->Release();
  }
  // Keeps a reference to h until remove or destruction and hands out the next global token; a null
  // handler or token is refused with E_INVALIDARG.
  HRESULT add(H* h, EventRegistrationToken* token) {
    if (!h || !token) return E_INVALIDARG;
    h->AddRef();
    token->value = ++g_next_token;
    list_.emplace_back(token->value, h);
    return S_OK;
  }
  // Releases and forgets the first handler with this token.
  HRESULT remove(EventRegistrationToken token) {
    for (auto it = list_.begin(); it != list_.end(); ++it) {
      if (it->first != token.value) continue;
      it->second->Release();
      list_.erase(it);
      return S_OK;
    }
    return S_OK;  // as the browser: removing an unknown token is no error
  }
  // Invokes every handler added at the time of the call, on the calling thread; the list is copied
  // first so a handler may add or remove handlers while it runs, and each is held by an extra
  // reference during its Invoke.
  template <class... A>
  void raise(A... args) {
    auto copy = list_;
    for (auto& [token, h] : copy) {
      h->AddRef();
      h->Invoke(args...);
      h->Release();
    }
  }
  // Handlers currently added, as summed by WebView::handlers.
  int size() const { return static_cast<int>(list_.size()); }

 private:
  std::vector<std::pair<INT64, H*>> list_;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Wunused-parameter"

// The response the adapter builds through Environment::CreateWebResourceResponse; only content,
// status and reason can be read back, and every setter refuses with E_NOTIMPL.
class Response final : public Object<ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::wstring reason, std::wstring headers)
      : content_(Com<IStream>::share(content)), status_(status), reason_(std::move(reason)), headers_(std::move(headers)) {}
  // The caller gets its own reference to the content stream, or null when none was given.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = content_.get();
    if (*content) (*content)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    *reason = co_string(reason_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return E_NOTIMPL; }

  // Rewinds the content stream before reading it in 64 KiB chunks until a read fails or returns
  // nothing, so the body is whole however much of the stream was read before; with no stream the
  // body stays empty.
  Resource read() const {
    // The first field is true here, unlike the Resource{} returned when no response was put.
    Resource r{true, status_, narrow(reason_), narrow(headers_), {}};
    if (!content_) return r;
    LARGE_INTEGER zero{};
    content_->Seek(zero, STREAM_SEEK_SET, nullptr);
    char buf[65536];
    ULONG got = 0;
    while (SUCCEEDED(content_->Read(buf, sizeof buf, &got)) && got > 0) r.body.append(buf, got);
    return r;
  }

 private:
  Counted counted_;
  Com<IStream> content_;
  int status_;
  std::wstring reason_, headers_;
};

// A resource request that only has a URI: the method is always GET, there is no content and
// headers are not implemented.
class Request final : public Object<ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = co_string(L"GET");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }

 private:
  Counted counted_;
  std::wstring uri_;
};

// Created for one request; the handler answers by putting a response, which read then turns into a
// Resource.
class ResourceArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceArgs(std::wstring uri) : request_(Com<Request>::adopt(new Request(std::move(uri)))) {}
  // Hands the caller a new reference to the one Request made with these arguments.
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    request_->AddRef();
    *request = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    *response = response_.get();
    if (*response) (*response)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // A later put replaces an earlier one; the last response put is what read reports.
    response_ = Com<ICoreWebView2WebResourceResponse>::share(response);
    return S_OK;
  }
  // No deferral, so a handler has to put its response before its Invoke returns, since
  // WebView::request reads it at once.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }
  // Only the stand-in makes responses, so the one put here is a Response.
  Resource read() const { return response_ ? static_cast<Response*>(response_.get())->read() : Resource{}; }

 private:
  Counted counted_;
  Com<Request> request_;
  Com<ICoreWebView2WebResourceResponse> response_;
};

class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  // source is the URL the message is reported to come from; is_string tells whether the page
  // posted a string or a JSON value.
  MessageArgs(std::wstring source, std::wstring text, bool is_string)
      : source_(std::move(source)), text_(std::move(text)), is_string_(is_string) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
    *value = co_string(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    *value = co_string(is_string_ ? L"\"" + text_ + L"\"" : text_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    // Only a string message can be read as a string; any other gives null and E_INVALIDARG.
    if (!is_string_) {
      *value = nullptr;
      return E_INVALIDARG;
    }
    *value = co_string(text_);
    return S_OK;
  }

 private:
  Counted counted_;
  std::wstring source_, text_;
  bool is_string_;
};

// Arguments of one navigation; a handler cancels it with put_Cancel and WebView::navigate reads
// the outcome after every handler ran.
class NavigationArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit NavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }
  // Every navigation is reported as not started by the user and not redirected, with navigation id
  // 1.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = 1;
    return S_OK;
  }
  bool cancelled() const { return cancel_; }

 private:
  Counted counted_;
  std::wstring uri_;
  BOOL cancel_ = FALSE;
};

// A handler either gives a web view of its own or marks the request handled; WebView::new_window
// reports both afterwards.
class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    window_ = Com<ICoreWebView2>::share(window);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
    *window = window_.get();
    if (*window) (*window)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }
  bool handled() const { return handled_; }
  // True once a handler has put a non-null web view.
  bool gave_window() const { return static_cast<bool>(window_); }

 private:
  Counted counted_;
  std::wstring uri_;
  BOOL handled_ = FALSE;
  Com<ICoreWebView2> window_;
};

// Every process failure raised here is the browser process exiting; no other kind is reported.
class FailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    return S_OK;
  }

 private:
  Counted counted_;
};

// Content loading is never for an error page and always has navigation id 1.
class LoadingArgs final : public Object<ICoreWebView2ContentLoadingEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = 1;
    return S_OK;
  }

 private:
  Counted counted_;
};

// The methods of the four big interfaces that the adapter is not expected to call: recorded
// under "unimplemented " and their name.
#define QEL_UNUSED_METHOD                                       \
  HRESULT unused(const char* name) {                            \
    record(std::string("unimplemented ") + name, L"", number_); \
    return E_NOTIMPL;                                           \
  }                                                             \
  void note(const char* name, std::wstring_view arg = {}) { record(name, arg, number_); }

// The settings of one web view: each setter records its value as "1" or "0" under its own name and
// the view's number, so tests can see what the adapter switched on; each getter is recorded as
// unimplemented and refused.
class Settings final : public Object<ICoreWebView2Settings> {
 public:
  explicit Settings(int number) : number_(number) {}
  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL *isScriptEnabled) override { return unused("get_IsScriptEnabled"); }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override {
    note("put_IsScriptEnabled", value ? L"1" : L"0");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL *isWebMessageEnabled) override { return unused("get_IsWebMessageEnabled"); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override {
    note("put_IsWebMessageEnabled", value ? L"1" : L"0");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL *areDefaultScriptDialogsEnabled) override { return unused("get_AreDefaultScriptDialogsEnabled"); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) override {
    note("put_AreDefaultScriptDialogsEnabled", value ? L"1" : L"0");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL *isStatusBarEnabled) override { return unused("get_IsStatusBarEnabled"); }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override {
    note("put_IsStatusBarEnabled", value ? L"1" : L"0");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL *areDevToolsEnabled) override { return unused("get_AreDevToolsEnabled"); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
    note("put_AreDevToolsEnabled", value ? L"1" : L"0");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL *enabled) override { return unused("get_AreDefaultContextMenusEnabled"); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
    note("put_AreDefaultContextMenusEnabled", value ? L"1" : L"0");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL *allowed) override { return unused("get_AreHostObjectsAllowed"); }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) override {
    note("put_AreHostObjectsAllowed", value ? L"1" : L"0");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL *enabled) override { return unused("get_IsZoomControlEnabled"); }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
    note("put_IsZoomControlEnabled", value ? L"1" : L"0");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL *enabled) override { return unused("get_IsBuiltInErrorPageEnabled"); }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) override {
    note("put_IsBuiltInErrorPageEnabled", value ? L"1" : L"0");
    return S_OK;
  }
  // Supplies unused and note, which record under this object's number_.
  QEL_UNUSED_METHOD
 private:
  Counted counted_;
  int number_;
};

// The vector never shrinks, so a view's number stays its position plus one for the whole run and
// views() counts every view ever made, destroyed ones included.
std::vector<class WebView*> g_views;  // by number - 1; empty once destroyed

bool filter_matches(const std::wstring& filter, const std::wstring& uri) {
  if (!filter.empty() && filter.back() == L'*') return uri.starts_with(filter.substr(0, filter.size() - 1));
  return uri == filter;
}

class WebView final : public Object<ICoreWebView2> {
 public:
  // The Settings is created here with its first reference, which the destructor releases.
  explicit WebView(int number) : number_(number), settings_(new Settings(number)) {}
  ~WebView() override {
    record("destroyed", std::to_wstring(handlers()), number_);  // with the handlers still added
    settings_->Release();
    std::lock_guard lk(g_mutex);
    // The slot is cleared so view_at and the ControlImpl methods treat this view as gone; the
    // events' remaining handlers are released after this body, as the members are destroyed.
    g_views[static_cast<size_t>(number_ - 1)] = nullptr;
  }

  // The browser's side.
  bool navigate(const std::wstring& uri, bool frame) {
    auto args = Com<NavigationArgs>::adopt(new NavigationArgs(uri));
    (frame ? frame_navigation_starting_ : navigation_starting_).raise(static_cast<ICoreWebView2*>(this), args.get());
    if (!args->cancelled() && !frame) source_ = uri;
    return args->cancelled();
  }
  void content_loading() {
    auto args = Com<LoadingArgs>::adopt(new LoadingArgs());
    content_loading_.raise(static_cast<ICoreWebView2*>(this), args.get());
  }
  void message(const std::wstring& source, const std::wstring& text, bool is_string) {
    auto args = Com<MessageArgs>::adopt(new MessageArgs(source, text, is_string));
    message_.raise(static_cast<ICoreWebView2*>(this), args.get());
  }
  // As the browser does, only a URI matching one of the added filters raises the event; any other
  // gives Resource{} with no handler called.
  Resource request(const std::wstring& uri) {
    bool filtered = false;
    for (const auto& f : filters_) filtered = filtered || filter_matches(f, uri);
    if (!filtered) return {};
    auto args = Com<ResourceArgs>::adopt(new ResourceArgs(uri));
    resource_.raise(static_cast<ICoreWebView2*>(this), args.get());
    return args->read();
  }
  // Returns whether a handler marked the request handled and, when gave_window is given, whether
  // one supplied a web view.
  bool new_window(const std::wstring& uri, bool* gave_window) {
    auto args = Com<NewWindowArgs>::adopt(new NewWindowArgs(uri));
    new_window_.raise(static_cast<ICoreWebView2*>(this), args.get());
    if (gave_window) *gave_window = args->gave_window();
    return args->handled();
  }
  // Tells this view's process-failure handlers that the browser ended; ControlImpl::browser_exited
  // calls it for each open view.
  void browser_exited() {
    auto args = Com<FailedArgs>::adopt(new FailedArgs());
    process_failed_.raise(static_cast<ICoreWebView2*>(this), args.get());
  }
  // A copy of every string posted so far, in posting order.
  std::vector<std::wstring> posted() {
    std::lock_guard lk(g_mutex);
    return posted_;
  }
  // Handlers still added across all seven events, 0 once the adapter has removed all it added.
  int handlers() const {
    return navigation_starting_.size() + frame_navigation_starting_.size() + content_loading_.size() +
           message_.size() + new_window_.size() + resource_.size() + process_failed_.size();
  }
  // Set by Controller::Close; a closed view gets no further browser exit, though its handlers stay
  // added.
  bool closed = false;

  // The same Settings object every time, with a new reference for the caller.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    note("get_Settings");
    if (!settings) return E_POINTER;
    settings_->AddRef();
    *settings = settings_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    note("get_Source");
    *uri = co_string(source_);
    return S_OK;
  }
  // The call is recorded at once, but the navigation runs later from the loop with the view kept
  // alive by its own reference; content loading follows only when no handler cancelled.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    note("Navigate", uri);
    later([self = Com<WebView>::share(this), target = std::wstring(uri)] {
      if (!self->navigate(target, false)) self->content_loading();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) override { return unused("NavigateToString"); }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* token) override {
    note("add_NavigationStarting");
    return navigation_starting_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    note("remove_NavigationStarting");
    return navigation_starting_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h, EventRegistrationToken* token) override {
    note("add_ContentLoading");
    return content_loading_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override {
    note("remove_ContentLoading");
    return content_loading_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler *eventHandler, EventRegistrationToken *token) override { return unused("add_SourceChanged"); }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) override { return unused("remove_SourceChanged"); }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler *eventHandler, EventRegistrationToken *token) override { return unused("add_HistoryChanged"); }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) override { return unused("remove_HistoryChanged"); }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler *eventHandler, EventRegistrationToken *token) override { return unused("add_NavigationCompleted"); }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override { return unused("remove_NavigationCompleted"); }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* token) override {
    note("add_FrameNavigationStarting");
    return frame_navigation_starting_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override {
    note("remove_FrameNavigationStarting");
    return frame_navigation_starting_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler *eventHandler, EventRegistrationToken *token) override { return unused("add_FrameNavigationCompleted"); }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) override { return unused("remove_FrameNavigationCompleted"); }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler *eventHandler, EventRegistrationToken *token) override { return unused("add_ScriptDialogOpening"); }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) override { return unused("remove_ScriptDialogOpening"); }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler *eventHandler, EventRegistrationToken *token) override { return unused("add_PermissionRequested"); }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override { return unused("remove_PermissionRequested"); }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h, EventRegistrationToken* token) override {
    note("add_ProcessFailed");
    return process_failed_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    note("remove_ProcessFailed");
    return process_failed_.remove(token);
  }
  // The script text is recorded with the call; the completion always comes later with S_OK and the
  // same id, and a missing handler is refused after recording.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    note("AddScriptToExecuteOnDocumentCreated", javaScript);
    if (!handler) return E_INVALIDARG;
    later([h = Com<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler)] { h->Invoke(S_OK, L"script-1"); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override { return unused("RemoveScriptToExecuteOnDocumentCreated"); }
  // Recorded but never run, and its completion handler is never called; the bridge test checks
  // that no such call appears.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler*) override {
    note("ExecuteScript", javaScript);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream *imageStream, ICoreWebView2CapturePreviewCompletedHandler *handler) override { return unused("CapturePreview"); }
  HRESULT STDMETHODCALLTYPE Reload(void) override { return unused("Reload"); }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    note("PostWebMessageAsJson", json);
    return S_OK;
  }
  // Only the call's name goes into the log; the text is kept in posted_ for posted to return.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    note("PostWebMessageAsString");
    std::lock_guard lk(g_mutex);
    posted_.emplace_back(text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h, EventRegistrationToken* token) override {
    note("add_WebMessageReceived");
    return message_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    note("remove_WebMessageReceived");
    return message_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler *handler) override { return unused("CallDevToolsProtocolMethod"); }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32 *value) override { return unused("get_BrowserProcessId"); }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL *canGoBack) override { return unused("get_CanGoBack"); }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL *canGoForward) override { return unused("get_CanGoForward"); }
  HRESULT STDMETHODCALLTYPE GoBack(void) override { return unused("GoBack"); }
  HRESULT STDMETHODCALLTYPE GoForward(void) override { return unused("GoForward"); }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver **receiver) override { return unused("GetDevToolsProtocolEventReceiver"); }
  HRESULT STDMETHODCALLTYPE Stop(void) override { return unused("Stop"); }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h, EventRegistrationToken* token) override {
    note("add_NewWindowRequested");
    return new_window_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    note("remove_NewWindowRequested");
    return new_window_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler *eventHandler, EventRegistrationToken *token) override { return unused("add_DocumentTitleChanged"); }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) override { return unused("remove_DocumentTitleChanged"); }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR *title) override { return unused("get_DocumentTitle"); }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT *object) override { return unused("AddHostObjectToScript"); }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) override { return unused("RemoveHostObjectFromScript"); }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow(void) override { return unused("OpenDevToolsWindow"); }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler *eventHandler, EventRegistrationToken *token) override { return unused("add_ContainsFullScreenElementChanged"); }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) override { return unused("remove_ContainsFullScreenElementChanged"); }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL *containsFullScreenElement) override { return unused("get_ContainsFullScreenElement"); }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* token) override {
    note("add_WebResourceRequested");
    return resource_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
    note("remove_WebResourceRequested");
    return resource_.remove(token);
  }
  // The resource context is ignored, so a filter applies to requests of every kind.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    note("AddWebResourceRequestedFilter", uri);
    filters_.emplace_back(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    note("RemoveWebResourceRequestedFilter", uri);
    // Removes every added filter equal to uri, and nothing when none is.
    std::erase(filters_, std::wstring(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler *eventHandler, EventRegistrationToken *token) override { return unused("add_WindowCloseRequested"); }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override { return unused("remove_WindowCloseRequested"); }

  QEL_UNUSED_METHOD
 private:
  Counted counted_;
  int number_;
  Settings* settings_;
  std::wstring source_;
  std::vector<std::wstring> posted_;
  std::vector<std::wstring> filters_;
  Event<ICoreWebView2NavigationStartingEventHandler> navigation_starting_, frame_navigation_starting_;
  Event<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  Event<ICoreWebView2WebMessageReceivedEventHandler> message_;
  Event<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  Event<ICoreWebView2WebResourceRequestedEventHandler> resource_;
  Event<ICoreWebView2ProcessFailedEventHandler> process_failed_;
};

// One environment per successful creation; its number_ stays 0, so the calls it records belong to
// no view.
class Environment final : public Object<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  // The status code is recorded; a null reason or headers become empty, and the caller gets the
  // new Response with its first reference.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers, ICoreWebView2WebResourceResponse** response) override {
    note("CreateWebResourceResponse", std::to_wstring(statusCode));
    if (!response) return E_POINTER;
    *response = new Response(content, statusCode, reasonPhrase ? reasonPhrase : L"", headers ? headers : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR *versionInfo) override { return unused("get_BrowserVersionString"); }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler *eventHandler, EventRegistrationToken *token) override { return unused("add_NewBrowserVersionAvailable"); }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) override { return unused("remove_NewBrowserVersionAvailable"); }

  QEL_UNUSED_METHOD
 private:
  Counted counted_;
  int number_ = 0;
};

class Controller final : public Object<ICoreWebView2Controller> {
 public:
  // Holds the environment for as long as the controller lives; the view's number is taken under
  // the lock from the vector's new size, so the first view of the run is 1.
  explicit Controller(Com<Environment> env) : env_(std::move(env)) {
    std::lock_guard lk(g_mutex);
    g_views.push_back(nullptr);
    number_ = static_cast<int>(g_views.size());
    view_ = Com<WebView>::adopt(new WebView(number_));
    g_views.back() = view_.get();
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL *isVisible) override { return unused("get_IsVisible"); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) override {
    note("put_IsVisible", isVisible ? L"1" : L"0");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT *bounds) override { return unused("get_Bounds"); }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT b) override {
    // Recorded as left,top,right,bottom, for example "0,0,400,300".
    note("put_Bounds", std::to_wstring(b.left) + L"," + std::to_wstring(b.top) + L"," + std::to_wstring(b.right) + L"," + std::to_wstring(b.bottom));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double *zoomFactor) override { return unused("get_ZoomFactor"); }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) override { return unused("put_ZoomFactor"); }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler *eventHandler, EventRegistrationToken *token) override { return unused("add_ZoomFactorChanged"); }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) override { return unused("remove_ZoomFactorChanged"); }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) override { return unused("SetBoundsAndZoomFactor"); }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    // Recorded as the reason's integer value.
    note("MoveFocus", std::to_wstring(static_cast<int>(reason)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler *eventHandler, EventRegistrationToken *token) override { return unused("add_MoveFocusRequested"); }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) override { return unused("remove_MoveFocusRequested"); }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler *eventHandler, EventRegistrationToken *token) override { return unused("add_GotFocus"); }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) override { return unused("remove_GotFocus"); }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler *eventHandler, EventRegistrationToken *token) override { return unused("add_LostFocus"); }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) override { return unused("remove_LostFocus"); }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler *eventHandler, EventRegistrationToken *token) override { return unused("add_AcceleratorKeyPressed"); }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override { return unused("remove_AcceleratorKeyPressed"); }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND *parentWindow) override { return unused("get_ParentWindow"); }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) override { return unused("put_ParentWindow"); }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged(void) override { return unused("NotifyParentWindowPositionChanged"); }
  // Only marks the view closed: the view, its handlers and its slot stay until the last reference
  // goes.
  HRESULT STDMETHODCALLTYPE Close(void) override {
    note("Close");
    view_->closed = true;
    return S_OK;
  }
  // The same view every time, with a new reference for the caller.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    note("get_CoreWebView2");
    view_->AddRef();
    *out = view_.get();
    return S_OK;
  }

  QEL_UNUSED_METHOD
 private:
  Counted counted_;
  Com<Environment> env_;
  Com<WebView> view_;
  int number_;
};

// A null handler or a parent that is not a window is refused at once; otherwise the controller and
// its view are made later from the loop, so views() grows only when the completion runs.
HRESULT STDMETHODCALLTYPE Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  note("CreateCoreWebView2Controller");
  if (!handler || !::IsWindow(parent)) return E_INVALIDARG;
  later([env = Com<Environment>::share(this),
         h = Com<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler)] {
    // When the handler keeps no reference, the controller goes away as this item ends.
    auto controller = Com<Controller>::adopt(new Controller(env));
    h->Invoke(S_OK, controller.get());
  });
  return S_OK;
}

#pragma GCC diagnostic pop

// Numbers start at 1; a number out of range or of a destroyed view gives null.
WebView* view_at(int number) {
  std::lock_guard lk(g_mutex);
  if (number < 1 || number > static_cast<int>(g_views.size())) return nullptr;
  return g_views[static_cast<size_t>(number - 1)];
}

class ControlImpl final : public qel::standin::Control {
 public:
  std::vector<Call> calls() override {
    std::lock_guard lk(g_mutex);
    return g_calls;
  }
  // Plans a failure for the next environment creation only: with at_once that call returns hr
  // directly and its handler never runs; otherwise the call returns S_OK and the handler later
  // gets hr and no environment.
  void fail_environment(HRESULT hr, bool at_once) override {
    g_fail = hr;
    g_fail_at_once = at_once;
  }
  int views() override {
    std::lock_guard lk(g_mutex);
    return static_cast<int>(g_views.size());
  }
  void page_message(int view, const std::wstring& source, const std::wstring& text, bool is_string) override {
    if (WebView* v = view_at(view)) v->message(source, text, is_string);
  }
  Resource request(int view, const std::wstring& uri) override {
    WebView* v = view_at(view);
    return v ? v->request(uri) : Resource{};
  }
  bool navigate(int view, const std::wstring& uri, bool frame) override {
    WebView* v = view_at(view);
    return v ? v->navigate(uri, frame) : false;
  }
  bool new_window(int view, const std::wstring& uri, bool* gave_window) override {
    WebView* v = view_at(view);
    return v ? v->new_window(uri, gave_window) : false;
  }
  void content_loading(int view) override {
    if (WebView* v = view_at(view)) v->content_loading();
  }
  // Raised on every live view that was not closed, in number order; the count is read again each
  // round.
  void browser_exited() override {
    for (int i = 1; i <= views(); ++i)
      if (WebView* v = view_at(i); v && !v->closed) v->browser_exited();
  }
  std::vector<std::wstring> posted(int view) override {
    WebView* v = view_at(view);
    return v ? v->posted() : std::vector<std::wstring>{};
  }
  int live_objects() override { return g_live; }
  int handlers(int view) override {
    WebView* v = view_at(view);
    return v ? v->handlers() : 0;
  }
};

// What the adapter's options say: the target version and each custom scheme.
void record_options(ICoreWebView2EnvironmentOptions* options) {
  LPWSTR version = nullptr;
  if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&version)) && version) {
    record("TargetCompatibleBrowserVersion", version, 0);
    ::CoTaskMemFree(version);
  }
  // Options that do not offer the fourth options interface record only the target version.
  auto schemes = Com<ICoreWebView2EnvironmentOptions>::share(options).as<ICoreWebView2EnvironmentOptions4>();
  if (!schemes) return;
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** list = nullptr;
  if (FAILED(schemes->GetCustomSchemeRegistrations(&count, &list))) return;
  for (UINT32 i = 0; i < count; ++i) {
    LPWSTR name = nullptr;
    BOOL secure = FALSE, authority = FALSE;
    UINT32 origins = 0;
    LPWSTR* origin_list = nullptr;
    list[i]->get_SchemeName(&name);
    list[i]->get_TreatAsSecure(&secure);
    list[i]->get_HasAuthorityComponent(&authority);
    list[i]->GetAllowedOrigins(&origins, &origin_list);
    std::wstring text = std::wstring(name ? name : L"") + L" secure=" + (secure ? L"1" : L"0") +
                        L" authority=" + (authority ? L"1" : L"0") + L" origins=";
    for (UINT32 j = 0; j < origins; ++j) text += (j ? L"," : L"") + std::wstring(origin_list[j]);
    record("CustomSchemeRegistration", text, 0);
    // Every string and registration handed out by the options is freed or released once recorded,
    // and the array itself after the loop.
    for (UINT32 j = 0; j < origins; ++j) ::CoTaskMemFree(origin_list[j]);
    ::CoTaskMemFree(origin_list);
    ::CoTaskMemFree(name);
    list[i]->Release();
  }
  ::CoTaskMemFree(list);
}

}  // namespace

// The one ControlImpl of the loaded module, made on first use; tests reach it through this export.
extern "C" __declspec(dllexport) qel::standin::Control* qel_standin_control() {
  static ControlImpl control;
  return &control;
}

// Exported under the SDK loader's name, so the shell creates its environment here; the call, the
// user data folder (empty for null), any browser folder and the options are recorded before
// anything is checked.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  record("CreateCoreWebView2EnvironmentWithOptions", user_data_folder ? user_data_folder : L"", 0);
  if (browser_folder) record("browser folder", browser_folder, 0);
  if (options) record_options(options);
  if (!handler) return E_INVALIDARG;
  // Takes the planned failure and resets it, so the creation after this one succeeds again; for
  // example, after fail_environment(E_FAIL, false) this call returns S_OK and its handler later
  // receives E_FAIL.
  const HRESULT fail = std::exchange(g_fail, S_OK);
  if (FAILED(fail) && g_fail_at_once) return fail;
  later([h = Com<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler), fail] {
    if (FAILED(fail)) {
      h->Invoke(fail, nullptr);
      return;
    }
    // When the handler keeps no reference, the environment goes away as this item ends.
    auto env = Com<Environment>::adopt(new Environment());
    h->Invoke(S_OK, env.get());
  });
  return S_OK;
}
