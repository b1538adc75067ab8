// The WebView2 adapter (see webview.h).
#include "shell/win32/webview.h"

namespace qel::shell::win32 {

struct WebView::Impl {};

void create_environment(const std::filesystem::path&, std::function<void(Status)> done) {
  done(std::unexpected(std::string(kNoEnvironment)));
}

void release_environment() {}

void WebView::create(HWND, std::string, std::string, AssetResolver, WebViewCallbacks, Created done) {
  done(std::unexpected(std::string(kNoEnvironment)));
}

WebView::WebView(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebView::~WebView() = default;
void WebView::post(std::string_view) {}
void WebView::resize(RECT) {}
void WebView::set_visible(bool) {}
void WebView::focus() {}
std::string WebView::source() const { return {}; }

}  // namespace qel::shell::win32
