// An application context that records what commands ask of it.
#pragma once
#include <string>
#include <vector>

#include "common/app_context.h"

namespace qel::test {

// Window, focus, emit and shortcut calls all succeed without effect, except that create_window
// fails and has_window is always false. Exit codes are recorded, and background work is queued and
// counted for the test to run.
class FakeContext : public AppContext {
 public:
  std::string window = "main";
  std::vector<int> exits;
  int spawned = 0;
  // Pairs of work and continuation, held until run_tasks.
  std::vector<std::pair<std::function<CommandResult()>, std::function<void(CommandResult)>>> tasks;

  std::string_view version() const override { return "0.1.13"; }
  std::string_view caller() const override { return window; }
  bool has_window(std::string_view) const override { return false; }
  Status create_window(const WindowSpec&) override { return std::unexpected("no windows"); }
  Status show(std::string_view) override { return {}; }
  Status hide(std::string_view) override { return {}; }
  Status focus(std::string_view) override { return {}; }
  Status unminimize(std::string_view) override { return {}; }
  Status set_always_on_top(std::string_view, bool) override { return {}; }
  Status emit(std::string_view, std::string_view, const json&) override { return {}; }
  std::expected<std::uint32_t, std::string> register_shortcut(std::string_view) override { return 1u; }
  Status unregister_all_shortcuts() override { return {}; }
  // Tasks wait until run_tasks(), so a test sees that dispatch returned before the answer.
  void spawn_blocking(std::function<CommandResult()> work, std::function<void(CommandResult)> then) override {
    ++spawned;
    tasks.emplace_back(std::move(work), std::move(then));
  }
  void run_tasks() {
    // Moving the queue out before running lets a continuation that spawns again add to a fresh
    // queue, so those new tasks wait for the next run_tasks. The clear makes sure that fresh queue
    // starts empty.
    auto pending = std::move(tasks);
    tasks.clear();
    for (auto& [work, then] : pending) then(work());
  }
  void exit(int code) override { exits.push_back(code); }
};

}  // namespace qel::test
