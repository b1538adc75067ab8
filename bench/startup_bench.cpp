// Start-up of the program against a bare WebKitGTK window loading the same page, in one run:
// wall time from process start to the main page's load event, and the resident memory of the
// whole process tree (the web and network processes included) right after it.
// Needs an X display:  xvfb-run -a <build>/bench/bench-startup
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app_channel.h"

using namespace bench;

namespace {

struct Sample {
  double seconds = 0;
  double rss_bytes = 0;
};

Sample run_app() {
  static const fs::path dir = scratch("app");
  const std::string sock = (dir / "sock").string();
  fs::remove(sock);
  auto env = isolated_env(dir);
  env.push_back("QEL_SHELL_TEST_SOCKET=" + sock);
  const auto t0 = Clock::now();
  const pid_t pid = spawn({QEL_BENCH_APP}, env);
  if (pid < 0) return {};
  wait_loaded(sock, "main");
  Sample s{std::chrono::duration<double>(Clock::now() - t0).count(), 0};
  s.rss_bytes = tree_rss(pid);
  end(pid);
  return s;
}

Sample run_bare() {
  static const fs::path dir = scratch("bare");
  const auto [seconds, rss] = bare_window(QEL_BENCH_BARE, "file://" QEL_SOURCE_DIR "/ui/index.html", dir);
  return {seconds, rss};
}

void Startup(benchmark::State& state, Sample (*run)()) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display (run under xvfb-run -a)");
    return;
  }
  run();  // warm the data and cache folders and the file cache
  double rss = 0;
  for (auto _ : state) {
    const Sample s = run();
    state.SetIterationTime(s.seconds);
    rss += s.rss_bytes;
  }
  state.counters["rss_MiB"] = rss / static_cast<double>(state.iterations()) / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK_CAPTURE(Startup, qel_helper, run_app)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Startup, bare_webkit_window, run_bare)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
