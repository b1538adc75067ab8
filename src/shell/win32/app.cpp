// The application on Win32: the message loop, windows by label.
#include <cstdio>
#include <cstdlib>

#include "shell/win32/impl.h"

namespace qel::shell {
namespace {

App::Impl* g_impl = nullptr;  // one application per process

Status not_found(std::string_view label) {
  return std::unexpected("no window labelled \"" + std::string(label) + "\"");
}

Status not_yet() { return std::unexpected(std::string("this build has no web view")); }

}  // namespace

WindowRec* App::Impl::find(std::string_view label) {
  for (auto& w : windows)
    if (w->label == label) return w.get();
  return nullptr;
}

WindowRec* App::Impl::find_id(std::uint64_t id) {
  for (auto& w : windows)
    if (w->id == id) return w.get();
  return nullptr;
}

Core* new_core() {
  auto* impl = new App::Impl();
  impl->app = App(impl);
  return impl;
}

Core& core_of(App::Impl* impl) { return *impl; }

void post_main(std::function<void()>) {}

void send_answer(Core&, std::uint64_t, std::uint64_t, std::uint64_t, bool, std::string) {}

bool send_event(Core& core, std::string_view label, std::string_view, std::string) {
  return impl_of(core).find(label) != nullptr;
}

void show_dialog(Core&, std::string_view, const DialogOptions&, DialogDone done) { done(std::nullopt); }

Status grab_shortcut(Core&, const Accelerator&, std::string_view) { return not_yet(); }
void release_shortcuts(Core&) {}

bool App::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }
Status App::create_window(const WindowDef&) { return not_yet(); }
Status App::show(std::string_view label) { return impl_->find(label) ? not_yet() : not_found(label); }
Status App::hide(std::string_view label) { return impl_->find(label) ? not_yet() : not_found(label); }
Status App::focus(std::string_view label) { return impl_->find(label) ? not_yet() : not_found(label); }
Status App::unminimize(std::string_view label) { return impl_->find(label) ? not_yet() : not_found(label); }
Status App::set_always_on_top(std::string_view label, bool) {
  return impl_->find(label) ? not_yet() : not_found(label);
}
Status App::close(std::string_view label) { return impl_->find(label) ? not_yet() : not_found(label); }

void App::exit(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

void App::post(std::function<void(App&)>) {}

Status App::add_tray(TrayDef) { return not_yet(); }

std::expected<int, std::string> Builder::run(Config config) {
  if (g_impl) return std::unexpected(std::string("the application runs already"));
  g_impl = &impl_of(*parts_->core);
  g_impl->config = std::move(config);
  return std::unexpected(std::string("this build has no web view"));
}

}  // namespace qel::shell
