// Organising N replays through the real program, against a native floor doing the same file work.
//
// Fixture: N generated replays (default 300) with the game's own names, Hangul nicknames and
// 96 KiB each, so that every head read is a full 64 KiB and every file is renamed and linked.
// Program: a fresh program (fresh data folder, so the page remembers no earlier run) whose
// replay folder is filled with a copy of the fixture once the main page has loaded and finished
// its start-up run; the time runs from the click on the organiser's button to the final status
// line, measured in the page. Floor: on another copy of the same files, a folder listing, two
// 64 KiB head reads per file, one rename per file and one hard link per file into a second folder.
// Each round measures both, in alternating order; the figure is the median of the per-round
// ratios.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" <build>/bench/bench-organise [--app PATH] [--n N] [--rounds R]
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>

#include "app_channel.h"

using namespace bench;

namespace {

constexpr std::size_t kHead = 64 * 1024;

std::string app_path = QEL_BENCH_APP;
int count = 300;
fs::path root, master;

// A copy of the fixture, every file written more than a minute ago as far as the organiser can
// tell (it leaves files alone that may still be being written).
void copy_fixture(const fs::path& to) {
  fs::create_directories(to);
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& e : fs::directory_iterator(master)) {
    const fs::path dest = to / e.path().filename();
    fs::copy_file(e.path(), dest);
    fs::last_write_time(dest, old);
  }
}

void make_fixture() {
  master = root / "master";
  fs::create_directories(master);
  const char* nicks[] = {"한별", "달빛", "가람", "나래", "바다", "하늘", "누리", "보라"};
  json copies = json::array();
  for (int i = 0; i < count; ++i) {
    const int day = 1 + i / 96 % 28, hour = i / 4 % 24, minute = i % 4 * 15;
    char name[64];
    std::snprintf(name, sizeof name, "VozAdoviz_2026_03_%02d_%02d_%02d_%04d.rep", day, hour, minute, i);
    copies.push_back({{"out", (master / name).string()},
                    {"layout", 104},
                    {"teams", {{std::string(nicks[i % 8]) + "A", nicks[(i + 3) % 8]}, {nicks[(i + 5) % 8]}}},
                    {"time", {{"y", 2026}, {"mo", 3}, {"dd", day}, {"h", hour}, {"mi", minute}, {"s", 0}, {"ms", 0}, {"dow", 1}}},
                    {"size", 96 * 1024}});
  }
  const fs::path copies_file = root / "copies.json";
  std::ofstream(copies_file) << copies.dump();
  const std::string cmd = "node '" QEL_SOURCE_DIR "/tests/gen/make-replay.js' --json '" + copies_file.string() + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("could not generate the replays");
}

// Button to final status line, in milliseconds of the page's clock, and that line.
std::pair<double, std::string> run_app(int round) {
  const fs::path dir = root / ("app-" + std::to_string(round));
  const fs::path game = dir / "wine/dosdevices/c:/Program Files/JOYCITY/FreeStyleReboot";
  fs::create_directories(game / "replay");
  std::ofstream(game / "FreeStyleReboot.exe").put('x');
  const std::string sock = (dir / "sock").string();
  auto env = isolated_env(dir);
  env.push_back("QEL_SHELL_TEST_SOCKET=" + sock);
  const pid_t pid = spawn({app_path}, env);
  if (pid < 0) throw std::runtime_error("cannot start " + app_path);
  std::pair<double, std::string> out;
  try {
    while (!channel(sock, {{"op", "ping"}})) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!wait_loaded(sock, "main")) throw std::runtime_error("the main page did not load");
    // Automatic organising off, so that only the button's run touches the folder; then time for
    // a start-up run on the empty folder to end.
    run_in(sock, "main", "const a = document.getElementById('autoOn'); if (a.checked) a.click(); return null");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    copy_fixture(game / "replay");
    const json r = run_in(sock, "main", R"JS(
      const el = document.getElementById('renameStat');
      el.textContent = '';
      const done = () => el.textContent.endsWith('.') && !el.textContent.includes('중…');
      const end = new Promise((resolve) => {
        const mo = new MutationObserver(() => { if (done()) { mo.disconnect(); resolve(performance.now()); } });
        mo.observe(el, { childList: true, characterData: true, subtree: true });
        setTimeout(() => resolve(NaN), 600000);
      });
      // The button does nothing while the page is still busy with its start-up.
      let t0;
      for (let i = 0; ; i++) {
        t0 = performance.now();
        document.getElementById('btnScan').click();
        if (el.textContent === '리플레이 폴더를 읽는 중…') break;
        if (i === 300) return { ms: null, text: 'the button started no run: ' + JSON.stringify(await __SHELL__.core.invoke('info')) + el.textContent };
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      const t1 = await end;
      return { ms: t1 - t0, text: el.textContent };
    )JS");
    out = {r["ms"].is_number() ? r["ms"].get<double>() : 0.0, r["text"].get<std::string>()};
  } catch (...) {
    end(pid);
    throw;
  }
  end(pid);
  fs::remove_all(dir);
  return out;
}

double run_floor(int round) {
  const fs::path dir = root / ("floor-" + std::to_string(round));
  copy_fixture(dir / "replay");
  fs::create_directories(dir / "nick");
  std::vector<char> buf(kHead);
  const auto t0 = Clock::now();
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir / "replay")) files.push_back(e.path());
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& f : files) {
      const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::read(fd, buf.data(), kHead) != static_cast<ssize_t>(kHead)) throw std::runtime_error("short read");
      ::close(fd);
    }
  }
  for (const auto& f : files) {
    const fs::path renamed = f.parent_path() / ("N_" + f.filename().string());
    if (::rename(f.c_str(), renamed.c_str()) != 0) throw std::runtime_error("rename failed");
    const fs::path nick = dir / "nick" / ("닉_" + f.filename().string());
    if (::link(renamed.c_str(), nick.c_str()) != 0) throw std::runtime_error("link failed");
  }
  const double ms = seconds_since(t0) * 1000;
  fs::remove_all(dir);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--app") app_path = argv[i + 1];
    else if (a == "--n") count = std::atoi(argv[i + 1]);
    else if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
  }
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no X display (run under xvfb-run -a)\n");
    return 2;
  }
  root = scratch("organise");
  try {
    make_fixture();
    std::printf("program: %s\n%d replays of 96 KiB\nload before: %s\n", app_path.c_str(), count, load_average().c_str());
    std::vector<double> ratios, apps, floors;
    for (int r = 0; r < rounds; ++r) {
      std::pair<double, std::string> a;
      double f = 0;
      if (r % 2 == 0) {
        a = run_app(r);
        f = run_floor(r);
      } else {
        f = run_floor(r);
        a = run_app(r);
      }
      const std::string n = std::to_string(count);
      if (a.second.find(n + "개를 게임이") == std::string::npos || a.second.find(n + "개를 닉네임 폴더에 넣었습니다") == std::string::npos)
        std::printf("round %d: the run did not rename and link every file: %s\n", r + 1, a.second.c_str());
      ratios.push_back(a.first / f);
      apps.push_back(a.first);
      floors.push_back(f);
      std::printf("round %d: button to final line %.0f ms, floor %.1f ms, ratio %.1f\n", r + 1, a.first, f, ratios.back());
      std::fflush(stdout);
    }
    std::printf("median: program %.0f ms, floor %.1f ms, ratio %.1f (goal <= 20)\nload after: %s\n", median(apps),
                median(floors), median(ratios), load_average().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-organise: %s\n", e.what());
    fs::remove_all(root);
    return 1;
  }
  fs::remove_all(root);
  return 0;
}
