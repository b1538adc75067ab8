// An application that records what the watch room asks of it. Shortcuts parse with the
// shell's own parser, so identifiers are the ones real presses carry.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "common/app_context.h"
#include "shell/shell.h"

namespace qel::watch::test {

// Records calls in the order they are made. Only the label "watch" can have a window, and each
// error field, when set, makes the matching call fail with that text.
class FakeApp : public AppContext {
 public:
  // create_window sets this on success, and has_window reads it.
  bool window = false;
  std::vector<std::string> calls;          // "unminimize", "show", "focus", "create", "pin:1" ...
  std::vector<std::pair<std::string, json>> events;  // event name, payload
  std::vector<WindowSpec> created;
  // When set, the matching call returns this text as its error.
  std::optional<std::string> emit_error, create_error, pin_error;
  // Compared to the accelerator text exactly as it is passed in.
  std::set<std::string> held;              // accelerators another program holds
  std::vector<std::string> registered;
  int unregistered = 0;

  std::string_view version() const override { return "0.1.13"; }
  std::string_view caller() const override { return "watch"; }
  bool has_window(std::string_view label) const override { return window && label == "watch"; }
  // The call is logged before the error check, so a failed create still shows in calls but adds
  // nothing to created.
  Status create_window(const WindowSpec& def) override {
    calls.push_back("create");
    if (create_error) return std::unexpected(*create_error);
    created.push_back(def);
    window = true;
    return {};
  }
  Status show(std::string_view) override { return record("show"); }
  Status hide(std::string_view) override { return record("hide"); }
  Status focus(std::string_view) override { return record("focus"); }
  Status unminimize(std::string_view) override { return record("unminimize"); }
  Status set_always_on_top(std::string_view, bool on) override {
    calls.push_back(on ? "pin:1" : "pin:0");
    if (pin_error) return std::unexpected(*pin_error);
    return {};
  }
  // emit_error is checked before the window, so it wins even when no window is open. Only
  // successful emits are kept in events.
  Status emit(std::string_view label, std::string_view event, const json& payload) override {
    if (emit_error) return std::unexpected(*emit_error);
    if (!has_window(label)) return std::unexpected("no window " + std::string(label));
    events.emplace_back(std::string(event), payload);
    return {};
  }
  std::expected<std::uint32_t, std::string> register_shortcut(std::string_view accelerator) override {
    // The accelerator is parsed first, so a malformed one reports the parse error even when it is
    // held. A held key is never added to registered.
    auto id = parse_shortcut(accelerator);
    if (!id) return id;
    if (held.contains(std::string(accelerator))) return std::unexpected("held by another program");
    registered.emplace_back(accelerator);
    return id;
  }
  std::expected<std::uint32_t, std::string> parse_shortcut(std::string_view accelerator) const override {
    auto acc = shell::parse_accelerator(accelerator);
    if (!acc) return std::unexpected(acc.error());
    return acc->id;
  }
  // Counts every call and forgets all registrations.
  Status unregister_all_shortcuts() override {
    ++unregistered;
    registered.clear();
    return {};
  }
  // Runs the work and its continuation at once on the caller's thread, so results are visible as
  // soon as the call returns.
  void spawn_blocking(std::function<CommandResult()> work, std::function<void(CommandResult)> then) override {
    then(work());
  }
  void exit(int) override {}

 private:
  Status record(const char* what) {
    calls.emplace_back(what);
    return {};
  }
};

}  // namespace qel::watch::test
