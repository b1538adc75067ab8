// The task runtime: a pool of threads for blocking work; answers go back to the main loop.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "shell/internal.h"

namespace qel::shell {

class TaskPool {
 public:
  void submit(std::function<void()> fn) {
    std::lock_guard lk(mutex_);
    queue_.push_back(std::move(fn));
    if (idle_ < queue_.size() && threads_ < kMaxThreads) {
      ++threads_;
      std::thread([this] { work(); }).detach();
    } else {
      cv_.notify_one();
    }
  }

 private:
  static constexpr std::size_t kMaxThreads = 64;

  void work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lk(mutex_);
        ++idle_;
        cv_.wait(lk, [this] { return !queue_.empty(); });
        --idle_;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
};

void App::spawn_blocking(std::function<CommandResult()> work, std::function<void(App&, CommandResult)> then) {
  // Made on first use and never destroyed: detached workers may still wait on it while the
  // process ends.
  static TaskPool* pool = new TaskPool();
  pool->submit([app = *this, work = std::move(work), then = std::move(then)]() mutable {
    CommandResult result;
    try {
      result = work();
    } catch (const std::exception& e) {
      result = std::unexpected(std::string("task failed: ") + e.what());
    } catch (...) {
      result = std::unexpected(std::string("task failed"));
    }
    post_main([app, then = std::move(then), result = std::move(result)]() mutable { then(app, std::move(result)); });
  });
}

}  // namespace qel::shell
