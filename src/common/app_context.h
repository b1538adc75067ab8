// What a command may ask of the running application: its version, its windows by label,
// events to a window's page, global shortcuts, blocking work off the main thread, and the
// exit. The program's entry hands each command an implementation over the desktop shell;
// tests hand it a fake. Rooms never see the shell itself.
//
// Every member is called on the main thread, except spawn_blocking(), emit() and exit(),
// which any thread may call.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "common/command.h"

namespace qel {

// A window created at run time (sizes in logical pixels of the content area).
struct WindowSpec {
  std::string label;
  std::string page;  // asset path, e.g. "watch.html"
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
};

class AppContext {
 public:
  virtual ~AppContext() = default;

  // The application's version as its manifest declares it ("0.1.13").
  virtual std::string_view version() const = 0;
  // The label of the window whose page sent the request being handled.
  virtual std::string_view caller() const = 0;

  virtual bool has_window(std::string_view label) const = 0;
  virtual Status create_window(const WindowSpec& window) = 0;
  virtual Status show(std::string_view label) = 0;
  virtual Status hide(std::string_view label) = 0;
  virtual Status focus(std::string_view label) = 0;
  virtual Status unminimize(std::string_view label) = 0;
  virtual Status set_always_on_top(std::string_view label, bool on) = 0;
  virtual Status emit(std::string_view label, std::string_view event, const json& payload) = 0;

  virtual std::expected<std::uint32_t, std::string> register_shortcut(std::string_view accelerator) = 0;
  // The id a registered shortcut of this accelerator is reported by (the same text always gives
  // the same id), or why the text does not parse.
  virtual std::expected<std::uint32_t, std::string> parse_shortcut(std::string_view accelerator) const {
    return std::unexpected("no shortcut facility for \"" + std::string(accelerator) + "\"");
  }
  virtual Status unregister_all_shortcuts() = 0;

  // Runs `work` on the pool for blocking work and hands its result (or the text of an
  // exception that escaped it) to `then` on the main loop.
  virtual void spawn_blocking(std::function<CommandResult()> work,
                              std::function<void(CommandResult)> then) = 0;

  // Ends the program with `code` once the current event has been handled.
  virtual void exit(int code) = 0;
};

}  // namespace qel
