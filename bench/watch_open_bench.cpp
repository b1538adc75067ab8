// The first watch_open of a 40-minute replay, against a bare WebKitGTK window's start.
//
// Program: a fresh process whose main page has loaded and settled; the main page calls
// watch_open with the replay's path, and the time runs until the watch page shows its cards
// (its load has painted them and written the title), as seen through the test channel, polled
// every 3 ms.
// Floor: a bare WebKitGTK window (bench-bare-window) from its process start to the load of a
// trivial page. Each round measures both, in alternating order; the figure is the median of the
// per-round ratios. Also printed per round: the main page's longest stall while the watch page
// loads (the largest gap of a 1 ms interval timer in the main page) and the resident memory of
// each process tree once done.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" <build>/bench/bench-watch-open [--app PATH] [--rounds N]
#include <cstdio>
#include <cstdlib>

#include "app_channel.h"

using namespace bench;

namespace {

struct Sample {
  double seconds = 0;
  double stall_ms = 0;
  double rss = 0;
};

std::string app_path = QEL_BENCH_APP;
fs::path root, replay, trivial;

void make_fixtures() {
  replay = root / "match.rep";
  trivial = root / "trivial.html";
  std::ofstream(trivial) << "<!doctype html><meta charset=\"utf-8\"><title>t</title><p>t</p>";
  const std::string cmd = "node -e \"require('fs').writeFileSync(process.argv[1], require('" QEL_SOURCE_DIR
                          "/tests/gen/stream-gen.js').match({minutes: 40, hz: 10, seed: 40}))\" '" +
                          replay.string() + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("could not generate the replay");
}

Sample run_app() {
  static const fs::path dir = root / "app";
  const std::string sock = (dir / "sock").string();
  fs::remove(sock);
  auto env = isolated_env(dir);
  env.push_back("QEL_SHELL_TEST_SOCKET=" + sock);
  const pid_t pid = spawn({app_path}, env);
  if (pid < 0) throw std::runtime_error("cannot start " + app_path);
  Sample s;
  try {
    while (!channel(sock, {{"op", "ping"}})) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!wait_loaded(sock, "main")) throw std::runtime_error("the main page did not load");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the page's own start-up work
    run_in(sock, "main",
           "window.__stall = {last: performance.now(), worst: 0};"
           "window.__stallTimer = setInterval(() => { const t = performance.now();"
           " __stall.worst = Math.max(__stall.worst, t - __stall.last); __stall.last = t; }, 1); return null");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run_in(sock, "main", "__stall.worst = 0; __stall.last = performance.now(); return null");
    const auto t0 = Clock::now();
    run_in(sock, "main", "__SHELL__.core.invoke('watch_open', {src: {kind: 'path', path: " +
                             json(replay.string()).dump() + "}}).catch(e => { window.__failed = e; }); return null");
    for (;;) {
      auto shown = channel(sock, {{"op", "eval"}, {"window", "watch"},
                                  {"body", "const t = document.getElementById('wTitle'); return !!(t && t.textContent)"}});
      if (shown && (*shown)["ok"].get<bool>() && (*shown)["value"] == true) break;
      if (seconds_since(t0) > 120) throw std::runtime_error("the watch page showed no cards");
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    s.seconds = seconds_since(t0);
    s.stall_ms = run_in(sock, "main", "clearInterval(__stallTimer); return __stall.worst").get<double>();
    s.rss = tree_rss(pid);
  } catch (...) {
    end(pid);
    throw;
  }
  end(pid);
  return s;
}

Sample run_bare() {
  const auto [seconds, rss] = bare_window(QEL_BENCH_BARE, "file://" + trivial.string(), root / "bare");
  Sample s;
  s.seconds = seconds;
  s.rss = rss;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--app") app_path = argv[i + 1];
    else if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
  }
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no X display (run under xvfb-run -a)\n");
    return 2;
  }
  root = scratch("watch-open");
  try {
    make_fixtures();
    std::printf("program: %s\nload before: %s\n", app_path.c_str(), load_average().c_str());
    run_app();  // warms the web view's folders and the file cache
    run_bare();
    std::vector<double> ratios, apps, bares, stalls, rss_app, rss_bare;
    for (int r = 0; r < rounds; ++r) {
      Sample a, b;
      if (r % 2 == 0) {
        a = run_app();
        b = run_bare();
      } else {
        b = run_bare();
        a = run_app();
      }
      ratios.push_back(a.seconds / b.seconds);
      apps.push_back(a.seconds * 1000);
      bares.push_back(b.seconds * 1000);
      stalls.push_back(a.stall_ms);
      rss_app.push_back(a.rss / 1048576);
      rss_bare.push_back(b.rss / 1048576);
      std::printf("round %d: watch_open to cards %.0f ms, bare window %.0f ms, ratio %.2f, main page's longest stall %.0f ms, "
                  "memory %.0f MiB (bare %.0f MiB)\n",
                  r + 1, apps.back(), bares.back(), ratios.back(), stalls.back(), rss_app.back(), rss_bare.back());
      std::fflush(stdout);
    }
    std::printf("median: watch_open to cards %.0f ms, bare window %.0f ms, ratio %.2f (goal <= 1.0), longest stall %.0f ms, "
                "memory %.0f MiB (bare %.0f MiB)\nload after: %s\n",
                median(apps), median(bares), median(ratios), median(stalls), median(rss_app), median(rss_bare),
                load_average().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-watch-open: %s\n", e.what());
    fs::remove_all(root);
    return 1;
  }
  fs::remove_all(root);
  return 0;
}
