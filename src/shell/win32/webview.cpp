// The WebView2 adapter (see webview.h).
#include "shell/win32/webview.h"

#include <shlwapi.h>

#include <WebView2.h>

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "platform/self_path.h"
#include "platform/sys_error.h"
#include "platform/win32/text.h"
#include "shell/envelope.h"
#include "shell/internal.h"
#include "shell/win32/com.h"

// The browser version the SDK was made for (the build takes it from the SDK's options header,
// which needs a library mingw-w64 lacks).
#ifndef QEL_WEBVIEW2_TARGET_VERSION
#error "QEL_WEBVIEW2_TARGET_VERSION: the WebView2 SDK's target browser version, as L\"131.0.2903.40\""
#endif

QEL_COM_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler)
QEL_COM_IID(ICoreWebView2ContentLoadingEventHandler)
QEL_COM_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
QEL_COM_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
QEL_COM_IID(ICoreWebView2CustomSchemeRegistration)
QEL_COM_IID(ICoreWebView2EnvironmentOptions)
QEL_COM_IID(ICoreWebView2EnvironmentOptions4)
QEL_COM_IID(ICoreWebView2NavigationStartingEventHandler)
QEL_COM_IID(ICoreWebView2NewWindowRequestedEventHandler)
QEL_COM_IID(ICoreWebView2ProcessFailedEventHandler)
QEL_COM_IID(ICoreWebView2WebMessageReceivedEventHandler)
QEL_COM_IID(ICoreWebView2WebResourceRequestedEventHandler)

namespace qel::shell::win32 {
namespace {

using platform::win32::narrow;
using platform::win32::widen;

// Win32-facility codes give the system's sentence for the embedded error code; any other HRESULT
// is printed as eight hex digits, e.g. E_FAIL gives "error 0x80004005".
std::string hresult_text(HRESULT hr) {
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return platform::system_error_sentence(HRESULT_CODE(hr));
  char buf[32];
  std::snprintf(buf, sizeof buf, "error 0x%08lX", static_cast<unsigned long>(hr));
  return buf;
}

// A string that WebView2 allocated for us.
std::string take(LPWSTR text) {
  // A null pointer gives an empty string and nothing to free; otherwise the text is converted,
  // then freed, so each such pointer must pass through here exactly once.
  if (!text) return {};
  std::string out = narrow(text);
  ::CoTaskMemFree(text);
  return out;
}

// COM interfaces have no virtual destructor: objects delete themselves in Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The scheme of the application origin: secure, with an authority (qel://localhost/...), so its
// pages have an origin of their own that local storage belongs to; requests to it are allowed
// from that origin.
class SchemeRegistration final : public Object<ICoreWebView2CustomSchemeRegistration> {
 public:
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    *name = co_string(widen(kScheme));
    // A null from co_string is reported as E_OUTOFMEMORY; the same holds for every string getter
    // in this file.
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  // The registration is fixed: each setter refuses with E_NOTIMPL, and each getter gives the same
  // answer on every call.
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
  // The origin's own requests (the watch page fetches its data files).
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *count = 0;
    *origins = static_cast<LPWSTR*>(::CoTaskMemAlloc(sizeof(LPWSTR)));
    // Space for exactly one pointer, for the caller to free; count stays 0 until both allocations
    // have succeeded.
    if (!*origins) return E_OUTOFMEMORY;
    (*origins)[0] = co_string(widen(kOrigin));
    // If the origin string cannot be made, the array is freed and nulled so the caller receives
    // nothing to free.
    if (!(*origins)[0]) {
      ::CoTaskMemFree(*origins);
      *origins = nullptr;
      return E_OUTOFMEMORY;
    }
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }
};

// The environment's options: the SDK's target version and the application scheme; nothing else.
class Options final : public Object<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  // The options are read-only as well: empty strings for browser arguments and language, single
  // sign-on off, and E_NOTIMPL for every setter.
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return empty(value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return empty(value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    *value = co_string(QEL_WEBVIEW2_TARGET_VERSION);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

  // Answers a one-element array holding a fresh registration; the array comes from CoTaskMemAlloc,
  // for the caller to free.
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                         ICoreWebView2CustomSchemeRegistration*** out) override {
    auto** list = static_cast<ICoreWebView2CustomSchemeRegistration**>(::CoTaskMemAlloc(sizeof(void*)));
    if (!list) return E_OUTOFMEMORY;
    list[0] = new SchemeRegistration();  // the caller owns this reference
    *count = 1;
    *out = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return E_NOTIMPL;
  }

 private:
  // A fresh empty string each time, as the caller frees what these getters hand out.
  static HRESULT empty(LPWSTR* value) {
    *value = co_string(L"");
    return *value ? S_OK : E_OUTOFMEMORY;
  }
};

#pragma GCC diagnostic pop

// Where the first version of an environment-creating function the loader exports.
using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// The loader stays loaded for the life of the process once it has been loaded.
std::expected<CreateEnvironmentFn, std::string> loader() {
  // Cached across calls: after one success the same pointer comes back with no disk access; after
  // a failure the next call tries again.
  static CreateEnvironmentFn create = nullptr;
  if (create) return create;
  auto exe = platform::executable_path();
  if (!exe) return std::unexpected(std::string(kNoLoader) + ": " + exe.error().sentence);
  // Only the DLL beside the executable is loaded; with a full path, LOAD_WITH_ALTERED_SEARCH_PATH
  // resolves its own dependencies from that folder first.
  const std::filesystem::path dll = exe->parent_path() / L"WebView2Loader.dll";
  HMODULE module = ::LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return std::unexpected(std::string(kNoLoader) + ": " + platform::last_sys_error().sentence);
  // The cast passes through void* to turn GetProcAddress's generic pointer into the typed one; the
  // module handle is not kept and the DLL is never freed.
  create = reinterpret_cast<CreateEnvironmentFn>(
      reinterpret_cast<void*>(::GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) return std::unexpected(std::string(kNoLoader) + ": " + platform::last_sys_error().sentence);
  return create;
}

// Maps a creation failure onto the header's texts: a file-not-found HRESULT gives kNoRuntime
// alone, anything else kNoEnvironment plus hresult_text, e.g. "...: error 0x80004005".
std::string environment_failure(HRESULT hr) {
  // The loader's answer when it finds no installed runtime.
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return std::string(kNoRuntime);
  return std::string(kNoEnvironment) + ": " + hresult_text(hr);
}

// Shared by every WebView::create; because create_environment resets it first, a failed
// re-creation leaves none and create then fails at once.
Com<ICoreWebView2Environment> g_environment;  // UI thread only

// Only the listed statuses get a phrase; any other, such as 403, is sent with an empty one.
const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "";
  }
}

}  // namespace

void create_environment(const std::filesystem::path& user_data_dir, std::function<void(Status)> done) {
  // Dropped before the loader is tried, so even a failed call leaves no environment.
  g_environment.reset();
  auto create = loader();
  if (!create) return done(std::unexpected(create.error()));
  std::error_code ec;
  // A failure to create the folder is not reported here; ec is not read.
  std::filesystem::create_directories(user_data_dir, ec);
  // The loader may answer a failure at once or through the handler; `done` runs once either way.
  auto once = std::make_shared<std::function<void(Status)>>(std::move(done));
  // finish moves the stored function out before calling it, so whichever of the immediate failure
  // and the handler comes second finds nullptr and does nothing.
  auto finish = [once](Status st) {
    if (auto fn = std::exchange(*once, nullptr)) fn(std::move(st));
  };
  auto completed = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [finish](HRESULT hr, ICoreWebView2Environment* env) -> HRESULT {
        // A success that delivers no environment still counts as failure, reported with E_FAIL.
        if (FAILED(hr) || !env) {
          finish(std::unexpected(environment_failure(FAILED(hr) ? hr : E_FAIL)));
          return S_OK;
        }
        // The environment is stored before done runs, so done may create web views straight away.
        g_environment = Com<ICoreWebView2Environment>::share(env);
        finish({});
        return S_OK;
      });
  auto options = Com<ICoreWebView2EnvironmentOptions>::adopt(new Options());
  const HRESULT hr = (*create)(nullptr, user_data_dir.c_str(), options.get(), completed.get());
  // A failure returned at once goes through the same finish, so done still runs exactly once.
  if (FAILED(hr)) finish(std::unexpected(environment_failure(hr)));
}

void release_environment() { g_environment.reset(); }

// ---- WebView ----

struct WebView::Impl {
  // The environment this view was made from, kept so answer can still build responses after
  // g_environment has been replaced.
  Com<ICoreWebView2Environment> env;
  Com<ICoreWebView2Controller> controller;
  Com<ICoreWebView2> view;
  AssetResolver assets;
  WebViewCallbacks callbacks;
  // Raised only when an envelope was split, so each split envelope takes the next number and
  // single-piece posts leave it unchanged.
  std::uint64_t seq = 0;  // of the envelopes sent in pieces

  // Registered handlers, each removed with its token when the web view goes.
  EventRegistrationToken navigation_starting{}, frame_navigation_starting{}, content_loading{},
      new_window{}, message{}, resource{}, process_failed{};
  // Lets the destructor remove the resource filter only when it was actually added.
  bool filter_added = false;

  HRESULT answer(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT received(ICoreWebView2WebMessageReceivedEventArgs* args);

  // Every handler holds a raw pointer to this Impl, so all are removed before the view is released
  // and the controller closed.
  ~Impl() {
    if (view) {
      view->remove_NavigationStarting(navigation_starting);
      view->remove_FrameNavigationStarting(frame_navigation_starting);
      view->remove_ContentLoading(content_loading);
      view->remove_NewWindowRequested(new_window);
      view->remove_WebMessageReceived(message);
      view->remove_WebResourceRequested(resource);
      view->remove_ProcessFailed(process_failed);
      if (filter_added) view->RemoveWebResourceRequestedFilter(filter().c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    }
    view.reset();
    if (controller) controller->Close();
  }

  // Matches every URI under the origin, e.g. kOrigin followed by "/index.html".
  static std::wstring filter() { return widen(kOrigin) + L"/*"; }
};

// Answers one request from the AssetResolver, with 404 when there is none; each early S_OK leaves
// the response unset.
HRESULT WebView::Impl::answer(ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) return S_OK;
  const std::string url = take(uri);
  // origin_path yields the path for URIs inside the application origin and nothing for any other.
  const auto path = origin_path(url);
  if (!path) return S_OK;  // not the application origin: the request fails
  AssetResponse a;
  // A throwing resolver is logged and the request left unanswered, so the exception does not
  // propagate out of the event handler.
  try {
    if (assets) a = assets(*path);
    else a.status = 404;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "shell: the asset answer for %s failed: %s\n", std::string(*path).c_str(), e.what());
    return S_OK;
  }
  // Headers are joined as "Name: value" lines, each ending in CRLF, for CreateWebResourceResponse.
  std::string headers;
  for (const auto& [name, value] : a.headers) headers += name + ": " + value + "\r\n";
  // The body bytes are copied into a memory stream; a null stream fails the handler with
  // E_OUTOFMEMORY.
  Com<IStream> body = Com<IStream>::adopt(
      ::SHCreateMemStream(reinterpret_cast<const BYTE*>(a.body.data()), static_cast<UINT>(a.body.size())));
  if (!body) return E_OUTOFMEMORY;
  Com<ICoreWebView2WebResourceResponse> response;
  // The phrase comes from reason_phrase, so an unlisted status goes out with an empty phrase.
  const HRESULT hr = env->CreateWebResourceResponse(body.get(), a.status, widen(reason_phrase(a.status)).c_str(),
                                                    widen(headers).c_str(), response.put());
  if (FAILED(hr)) return hr;
  return args->put_Response(response.get());
}

// Non-string messages are logged and dropped; a string one goes to callbacks.message with the
// sender's address.
HRESULT WebView::Impl::received(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR text = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&text))) {
    std::fprintf(stderr, "shell: dropped a page message that is not a string\n");
    return S_OK;
  }
  std::string body = take(text);
  LPWSTR source = nullptr;
  // A source that cannot be read gives an empty address instead of dropping the message.
  std::string url = SUCCEEDED(args->get_Source(&source)) ? take(source) : std::string();
  // A copy: the callback may destroy this web view.
  if (auto fn = callbacks.message) fn(std::move(body), std::move(url));
  return S_OK;
}

namespace {

// Cancels a navigation of any frame away from the application origin.
Com<ICoreWebView2NavigationStartingEventHandler> origin_guard() {
  // A fresh guard is registered for the top frame and another for inner frames; a URI that cannot
  // be read is cancelled as well.
  return handler<ICoreWebView2NavigationStartingEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        LPWSTR uri = nullptr;
        if (FAILED(args->get_Uri(&uri)) || !in_origin(take(uri))) args->put_Cancel(TRUE);
        return S_OK;
      });
}

// Sets up a new web view of `controller`; answers the reason when that fails.
std::expected<void, std::string> set_up(WebView::Impl& w, HWND parent) {
  // Registers the handlers one after another, stopping at the first failure; each token lands in
  // w, so ~Impl removes those that were registered even when a later step failed.
  if (FAILED(w.controller->get_CoreWebView2(w.view.put())) || !w.view)
    return std::unexpected(std::string("the web view has no browser"));
  Com<ICoreWebView2Settings> settings;
  // Settings that cannot be read are skipped without failing the set-up.
  if (SUCCEEDED(w.view->get_Settings(settings.put())) && settings) {
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
  }
  RECT bounds{};
  ::GetClientRect(parent, &bounds);
  w.controller->put_Bounds(bounds);
  w.controller->put_IsVisible(TRUE);

  // The lambdas below capture this raw pointer; ~Impl removes them before w is destroyed.
  WebView::Impl* self = &w;
  HRESULT hr = w.view->add_NavigationStarting(origin_guard().get(), &w.navigation_starting);
  if (SUCCEEDED(hr)) hr = w.view->add_FrameNavigationStarting(origin_guard().get(), &w.frame_navigation_starting);
  if (SUCCEEDED(hr))
    hr = w.view->add_NewWindowRequested(
        handler<ICoreWebView2NewWindowRequestedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
              return args->put_Handled(TRUE);  // handled with no new window: none opens
            })
            .get(),
        &w.new_window);
  if (SUCCEEDED(hr))
    hr = w.view->add_ContentLoading(handler<ICoreWebView2ContentLoadingEventHandler>(
                                        [self](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
                                          if (auto fn = self->callbacks.page_started) fn();
                                          return S_OK;
                                        })
                                        .get(),
                                    &w.content_loading);
  if (SUCCEEDED(hr))
    hr = w.view->add_WebMessageReceived(
        handler<ICoreWebView2WebMessageReceivedEventHandler>(
            [self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return self->received(args); })
            .get(),
        &w.message);
  if (SUCCEEDED(hr))
    hr = w.view->add_WebResourceRequested(
        handler<ICoreWebView2WebResourceRequestedEventHandler>(
            [self](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return self->answer(args); })
            .get(),
        &w.resource);
  if (SUCCEEDED(hr))
    hr = w.view->add_ProcessFailed(
        handler<ICoreWebView2ProcessFailedEventHandler>(
            [self](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
              COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
              if (SUCCEEDED(args->get_ProcessFailedKind(&kind)) &&
                  kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
                if (auto fn = self->callbacks.browser_gone) fn();
              return S_OK;
            })
            .get(),
        &w.process_failed);
  if (SUCCEEDED(hr)) {
    // Added last: requests to the origin reach answer only once every handler is in place.
    hr = w.view->AddWebResourceRequestedFilter(WebView::Impl::filter().c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    w.filter_added = SUCCEEDED(hr);
  }
  // On failure the caller resets its Impl, whose destructor removes the handlers registered so
  // far.
  if (FAILED(hr)) return std::unexpected("the web view cannot be set up: " + hresult_text(hr));
  return {};
}

}  // namespace

// Runs as a chain: controller created, set_up, page script added, Navigate, then done gets the
// WebView. The handlers share impl, and any failure resets it, so a later completion finds it
// empty and stops.
void WebView::create(HWND parent, std::string url, std::string page_script, AssetResolver assets,
                     WebViewCallbacks callbacks, Created done) {
  if (!g_environment) return done(std::unexpected(std::string("no WebView2 environment")));
  // A shared holder of a unique_ptr: both handlers reach the same Impl, and on success it is moved
  // out into the WebView, leaving the holder empty.
  auto impl = std::make_shared<std::unique_ptr<Impl>>(std::make_unique<Impl>());
  (*impl)->env = g_environment;
  (*impl)->assets = std::move(assets);
  (*impl)->callbacks = std::move(callbacks);
  // The same once-only pattern as create_environment, so failures at once and failures later both
  // reach done exactly once.
  auto once = std::make_shared<Created>(std::move(done));
  auto finish = [once](std::expected<std::unique_ptr<WebView>, std::string> r) {
    if (auto fn = std::exchange(*once, nullptr)) fn(std::move(r));
  };
  auto created = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [impl, finish, parent, url = std::move(url), script = std::move(page_script)](
          HRESULT hr, ICoreWebView2Controller* controller) -> HRESULT {
        if (FAILED(hr) || !controller) {
          finish(std::unexpected("the web view cannot be created: " + hresult_text(FAILED(hr) ? hr : E_FAIL)));
          return S_OK;
        }
        Impl& w = **impl;
        w.controller = Com<ICoreWebView2Controller>::share(controller);
        if (auto st = set_up(w, parent); !st) {
          impl->reset();
          finish(std::unexpected(st.error()));
          return S_OK;
        }
        // The page script first; the first navigation only once it is in place.
        auto added = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            [impl, finish, url](HRESULT added_hr, LPCWSTR) -> HRESULT {
              // An Impl that was already reset means the chain has ended, and this completion does
              // nothing.
              if (!*impl) return S_OK;
              if (FAILED(added_hr)) {
                impl->reset();
                finish(std::unexpected("the page script cannot be registered: " + hresult_text(added_hr)));
                return S_OK;
              }
              // Navigation starts only after the script is registered, so the script runs ahead of
              // the page's own scripts from the very first document.
              const HRESULT nav = (*impl)->view->Navigate(widen(url).c_str());
              if (FAILED(nav)) {
                impl->reset();
                finish(std::unexpected("the page cannot be opened: " + hresult_text(nav)));
                return S_OK;
              }
              // done receives the web view as soon as Navigate is accepted, before the page has
              // loaded.
              finish(std::make_unique<WebView>(std::move(*impl)));
              return S_OK;
            });
        const HRESULT add_hr = w.view->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), added.get());
        if (FAILED(add_hr)) {
          impl->reset();
          finish(std::unexpected("the page script cannot be registered: " + hresult_text(add_hr)));
        }
        return S_OK;
      });
  // A failure returned at once goes through finish; the captured Impl then goes when the handler
  // is released.
  const HRESULT hr = g_environment->CreateCoreWebView2Controller(parent, created.get());
  if (FAILED(hr)) finish(std::unexpected("the web view cannot be created: " + hresult_text(hr)));
}

WebView::WebView(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebView::~WebView() = default;

void WebView::post(std::string_view envelope) {
  // The sequence number is offered before it is known whether the envelope splits. E.g. with seq
  // 4, a short envelope posts once and seq stays 4; a long one is split using 5 and seq becomes 5.
  const auto messages = envelope_messages(std::string(envelope), impl_->seq + 1);
  if (messages.size() > 1) ++impl_->seq;
  // Pieces are posted in order, each converted from UTF-8 to UTF-16.
  for (const auto& m : messages) impl_->view->PostWebMessageAsString(widen(m).c_str());
}

void WebView::resize(RECT bounds) { impl_->controller->put_Bounds(bounds); }

void WebView::set_visible(bool visible) { impl_->controller->put_IsVisible(visible ? TRUE : FALSE); }

void WebView::focus() { impl_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }

// An address that cannot be read gives an empty string.
std::string WebView::source() const {
  LPWSTR uri = nullptr;
  return SUCCEEDED(impl_->view->get_Source(&uri)) ? take(uri) : std::string();
}

}  // namespace qel::shell::win32
