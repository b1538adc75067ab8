// The replay library's two heavy commands against what the system does without them:
//   read_heads of 50 files of 1 MiB through the dispatcher, against a plain read of the same
//   50 x 64 KiB (target: at least a third of the plain read's throughput);
//   import_zip of a 500-entry archive through the dispatcher, against `unzip` of the same
//   archive into an empty folder (target: at most twice its time);
//   import_zip of 3,000 entries of one size (where a same-content check that compared each
//   replay with every stored one of its size would grow quadratically), paired with `unzip` of the same archive: both into an empty folder,
//   one after the other in alternating order, several rounds; the median of the per-round
//   ratios (target: at most 3).
// Run: <build>/bench/bench-replays   (prints the ratios and the load average after the table)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "common/app_context.h"
#include "main/dispatch.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using qel::json;

constexpr int kHeads = 50;
constexpr std::size_t kFileBytes = 1 << 20;
constexpr std::size_t kHeadBytes = 65536;
constexpr int kEntries = 500;
constexpr std::size_t kEntryBytes = 200 * 1024;
constexpr int kEqualEntries = 3000;
constexpr std::size_t kEqualBytes = 32 * 1024;
constexpr int kPairedRounds = 9;

// Window calls succeed and do nothing, and spawn_blocking runs the work on the calling thread and
// passes its result straight to `then`, so a command that goes through it delivers its answer
// before dispatch returns.
class BenchContext final : public qel::AppContext {
 public:
  std::string_view version() const override { return "0.1.13"; }
  std::string_view caller() const override { return "main"; }
  bool has_window(std::string_view) const override { return false; }
  qel::Status create_window(const qel::WindowSpec&) override { return {}; }
  qel::Status show(std::string_view) override { return {}; }
  qel::Status hide(std::string_view) override { return {}; }
  qel::Status focus(std::string_view) override { return {}; }
  qel::Status unminimize(std::string_view) override { return {}; }
  qel::Status set_always_on_top(std::string_view, bool) override { return {}; }
  qel::Status emit(std::string_view, std::string_view, const json&) override { return {}; }
  // Every shortcut registration succeeds with the same id, 1.
  std::expected<std::uint32_t, std::string> register_shortcut(std::string_view) override { return 1; }
  qel::Status unregister_all_shortcuts() override { return {}; }
  void spawn_blocking(std::function<qel::CommandResult()> work, std::function<void(qel::CommandResult)> then) override {
    then(work());
  }
  void exit(int) override {}
};

// Replay-like bytes: the header mark, then records that deflate to about a third.
std::string replay_like(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string b(size, '\0');
  // Each 16-byte record is 6 random bytes followed by 10 copies of the record number masked to six
  // bits. For example, i = 20 gives 20 % 16 = 4, a random byte, while i = 26 gives 26 % 16 = 10
  // and stores (26 / 16) & 0x3F = 1. Different seeds give files of different content.
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<char>(i % 16 < 6 ? rng() & 0xFF : (i / 16) & 0x3F);
  // Overwrites bytes 12 to 17, so `size` must be at least 18.
  b.replace(12, 6, "Replay");
  return b;
}

void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary).write(s.data(), static_cast<std::streamsize>(s.size())); }

// A plain ZIP writer (deflate), enough for the benchmark archive.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& files) {
  // ZIP fields are little-endian; u32 writes its low half first, then its high half.
  auto u16 = [](std::string& s, unsigned v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); };
  auto u32 = [&](std::string& s, unsigned long v) { u16(s, v & 0xFFFF); u16(s, (v >> 16) & 0xFFFF); };
  std::string body, dir;
  for (const auto& [name, data] : files) {
    // compressBound sizes the output so that a single deflate call with Z_FINISH fits the whole
    // entry. The negative window bits make a raw deflate stream, without the zlib header and
    // trailer that ZIP entries do not carry.
    uLongf cap = compressBound(static_cast<uLong>(data.size()));
    std::string packed(cap, '\0');
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(packed.data());
    zs.avail_out = static_cast<uInt>(packed.size());
    deflate(&zs, Z_FINISH);
    packed.resize(zs.total_out);
    deflateEnd(&zs);
    unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    // Taken before the local header is appended, because the central directory records where each
    // local header starts.
    unsigned long offset = body.size();
    std::string h;
    // Local header: signature, version needed 20, no flags, method 8 (deflate), then fixed time
    // and date fields.
    u32(h, 0x04034b50); u16(h, 20); u16(h, 0); u16(h, 8); u16(h, 0); u16(h, 0x21);
    // All sizes and offsets are 32-bit and counts are 16-bit (no ZIP64), so each entry and the
    // whole archive must stay under 4 GiB and under 65536 entries. 500 and 3,000 entries fit.
    u32(h, crc); u32(h, packed.size()); u32(h, data.size()); u16(h, static_cast<unsigned>(name.size())); u16(h, 0);
    body += h + name + packed;
    std::string c;
    u32(c, 0x02014b50); u16(c, 20); u16(c, 20); u16(c, 0); u16(c, 8); u16(c, 0); u16(c, 0x21);
    u32(c, crc); u32(c, packed.size()); u32(c, data.size()); u16(c, static_cast<unsigned>(name.size()));
    // No extra field, comment, disk number or attributes; the last field is the local header's
    // offset within `body`.
    u16(c, 0); u16(c, 0); u16(c, 0); u16(c, 0); u32(c, 0); u32(c, offset);
    dir += c + name;
  }
  std::string end;
  // The end record gives the same entry count for this disk and in total. The directory offset
  // equals body.size() because the directory follows the entries directly.
  u32(end, 0x06054b50); u16(end, 0); u16(end, 0); u16(end, static_cast<unsigned>(files.size()));
  u16(end, static_cast<unsigned>(files.size())); u32(end, dir.size()); u32(end, body.size()); u16(end, 0);
  return body + dir + end;
}

struct World {
  fs::path root, replay, zip, equal_zip;
  std::vector<std::string> names;
  World() {
    root = fs::temp_directory_path() / ("qel-bench-replays-" + std::to_string(::getpid()));
    // Clears anything left below the same pid-named folder before the fixture is built.
    fs::remove_all(root);
    fs::create_directories(root / "appdata/QEL-Helper");
    replay = root / "game/replay";
    fs::create_directories(replay);
    write(root / "game/FreeStyleReboot.exe", "MZ");
    write(root / "appdata/QEL-Helper/config.json", json{{"replay_dir", replay.string()}}.dump());
    ::setenv("LOCALAPPDATA", (root / "appdata").c_str(), 1);
    ::setenv("USERPROFILE", (root / "profile").c_str(), 1);
    ::setenv("QEL_REGISTRY", (root / "registry.json").c_str(), 1);
    ::setenv("WINEPREFIX", (root / "wine").c_str(), 1);
    for (int i = 0; i < kHeads; ++i) {
      names.push_back("head" + std::to_string(i) + ".rep");
      // Each head file is 1 MiB seeded by its index (0 to 49), 50 MiB in all written at start.
      write(replay / names.back(), replay_like(kFileBytes, static_cast<std::uint32_t>(i)));
    }
  }
  // The archive is made when an import benchmark first needs it.
  const fs::path& archive() {
    // An empty path means not built yet. The archive holds 500 × 200 KiB, about 98 MiB before
    // compression, so a run of only the read benchmarks never builds it.
    if (zip.empty()) {
      std::vector<std::pair<std::string, std::string>> files;
      for (int i = 0; i < kEntries; ++i)
        files.emplace_back("replays/z" + std::to_string(i) + ".rep",
                           replay_like(kEntryBytes, 1000u + static_cast<std::uint32_t>(i)));
      zip = root / "qel_replays_bench.zip";
      write(zip, make_zip(files));
    }
    return zip;
  }
  const fs::path& equal_sizes_archive() {
    if (equal_zip.empty()) {
      std::vector<std::pair<std::string, std::string>> files;
      for (int i = 0; i < kEqualEntries; ++i)
        files.emplace_back("e" + std::to_string(i) + ".rep", replay_like(kEqualBytes, 5000u + static_cast<std::uint32_t>(i)));
      equal_zip = root / "qel_replays_equal.zip";
      write(equal_zip, make_zip(files));
    }
    return equal_zip;
  }
  // Runs at static destruction after main returns, removing the fixture, archives and extracted
  // files.
  ~World() { fs::remove_all(root); }
};

World& world() {
  // Built once, on the first benchmark that needs it, and shared by every benchmark after that.
  static World w;
  return w;
}

// The number of items in the answer (or its `count_key` member), -1 for an error. Writing the
// answer out for the page is the shell's part and not measured here.
std::int64_t call(const char* name, const json& args, const char* count_key = nullptr) {
  // Stays -1 when the result is an error or when the callback has not run by the time dispatch
  // returns.
  std::int64_t out = -1;
  // A fresh context for each call. `out` is captured by reference and read right after dispatch,
  // which holds only because BenchContext delivers results synchronously.
  qel::dispatch(std::make_shared<BenchContext>(), name, args, [&](const qel::CommandResult& r) {
    if (!r) return;
    // With a key, that member is read (import_zip's `added`); without one, the element count of
    // the answer is used.
    out = count_key ? (*r)[count_key].get<std::int64_t>() : static_cast<std::int64_t>(r->size());
  });
  return out;
}

void BM_read_heads_dispatch(benchmark::State& state) {
  World& w = world();
  json args = {{"names", w.names}};
  for (auto _ : state) {
    if (call("read_heads", args) != kHeads) state.SkipWithError("read_heads failed");
  }
  // Counts 64 KiB per file, the same figure as the plain read, so the two bytes-per-second columns
  // compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kHeads * kHeadBytes);
}

void BM_plain_read_64k(benchmark::State& state) {
  World& w = world();
  std::vector<char> buf(kHeadBytes);
  for (auto _ : state) {
    for (const auto& n : w.names) {
      std::FILE* f = std::fopen((w.replay / n).c_str(), "rb");
      // Reads only the first 64 KiB of each 1 MiB file. DoNotOptimize keeps the read from being
      // dropped.
      benchmark::DoNotOptimize(std::fread(buf.data(), 1, buf.size(), f));
      std::fclose(f);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kHeads * kHeadBytes);
}

void empty_replay_folder(const World& w) {
  // Removes every entry, folders included, whose name does not start with `head`, so each import
  // starts with only the 50 head files present.
  for (const auto& e : fs::directory_iterator(w.replay))
    if (e.path().filename().string().rfind("head", 0) != 0) fs::remove_all(e.path());
}

void BM_import_zip_dispatch(benchmark::State& state) {
  World& w = world();
  json args = {{"path", w.archive().string()}};
  for (auto _ : state) {
    // Excludes the clean-up from the measured time.
    state.PauseTiming();
    empty_replay_folder(w);
    state.ResumeTiming();
    // Expects all 500 entries to be counted as added, which is why the folder is emptied before
    // each run.
    if (call("import_zip", args, "added") != kEntries) state.SkipWithError("import_zip failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kEntries * kEntryBytes);
}

void BM_unzip_tool(benchmark::State& state) {
  World& w = world();
  fs::path out = w.root / "unzipped";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
    // `-o` overwrites without prompting and `-q` silences the listing. The output folder is
    // recreated, untimed, before each run.
    auto r = qel::platform::run_process("unzip", {"-q", "-o", w.archive().string(), "-d", out.string()});
    if (!r || r->exit_code != 0) state.SkipWithError("unzip failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kEntries * kEntryBytes);
}

double seconds_of(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Paired rounds, the order alternating; the iteration time is the import's, the counter
// `ratio` the median of import time / unzip time over the rounds.
void BM_import_zip_equal_sizes_paired(benchmark::State& state) {
  World& w = world();
  const fs::path archive = w.equal_sizes_archive(), out = w.root / "unzipped";
  const json args = {{"path", archive.string()}};
  std::vector<double> ratios;
  for (auto _ : state) {
    // This clean-up is inside the loop but not measured: with manual time, only the value passed
    // to SetIterationTime is reported.
    empty_replay_folder(w);
    fs::remove_all(out);
    fs::create_directories(out);
    double import = 0, unzip = 0;
    auto run_import = [&] {
      import = seconds_of([&] {
        if (call("import_zip", args, "added") != kEqualEntries) state.SkipWithError("import_zip failed");
      });
    };
    auto run_unzip = [&] {
      unzip = seconds_of([&] {
        auto r = qel::platform::run_process("unzip", {"-q", "-o", archive.string(), "-d", out.string()});
        if (!r || r->exit_code != 0) state.SkipWithError("unzip failed");
      });
    };
    // ratios.size() is the round number, so even rounds import first and odd rounds unzip first.
    // This keeps cache warming by the first run from favouring the same side every round.
    if (ratios.size() % 2 == 0) {
      run_import();
      run_unzip();
    } else {
      run_unzip();
      run_import();
    }
    state.SetIterationTime(import);
    // For example, an import of 0.9 s against an unzip of 0.3 s gives 3.0.
    ratios.push_back(import / unzip);
  }
  std::sort(ratios.begin(), ratios.end());
  // After sorting, the middle element is the median; with 9 rounds that is index 4.
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kEqualEntries * kEqualBytes);
}

BENCHMARK(BM_read_heads_dispatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_read_64k)->Unit(benchmark::kMillisecond);
// The import and unzip benchmarks are fixed at 10 iterations; the two read benchmarks let the
// library choose their counts.
BENCHMARK(BM_import_zip_dispatch)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_unzip_tool)->Unit(benchmark::kMillisecond)->Iterations(10);
// UseManualTime makes the reported time the sum of the SetIterationTime values, that is, the
// import times only.
BENCHMARK(BM_import_zip_equal_sizes_paired)->Unit(benchmark::kMillisecond)->Iterations(kPairedRounds)->UseManualTime();

// Keeps each run's time per iteration, to print the two ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Stores each run's per-iteration real time in the benchmark's unit (milliseconds here) and any
  // `ratio` counter, keyed by run name, before the normal console output.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      // Run names carry suffixes after the function name, such as the iteration count, so main
      // looks them up by prefix.
      times[r.benchmark_name()] = r.GetAdjustedRealTime();
      if (auto c = r.counters.find("ratio"); c != r.counters.end()) ratios[r.benchmark_name()] = c->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times, ratios;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  // Returns the first name in map order that starts with `prefix`, or 0.0 when no run matched (for
  // example when a filter left that benchmark out), which suppresses the matching line below.
  auto find = [&](const std::string& prefix) {
    for (const auto& [name, v] : t)
      if (name.rfind(prefix, 0) == 0) return v;
    return 0.0;
  };
  double heads = find("BM_read_heads_dispatch"), plain = find("BM_plain_read_64k");
  double import = find("BM_import_zip_dispatch"), unzip = find("BM_unzip_tool");
  if (heads > 0 && plain > 0)
    std::printf("read_heads throughput / plain read: %.2f (target >= 0.33)\n", plain / heads);
  if (import > 0 && unzip > 0) std::printf("import_zip time / unzip: %.2f (target <= 2.00)\n", import / unzip);
  for (const auto& [name, ratio] : reporter.ratios)
    if (name.rfind("BM_import_zip_equal_sizes_paired", 0) == 0)
      std::printf("import_zip of %d equal-size entries / unzip, median of %d paired rounds: %.2f (target <= 3.00)\n",
                  kEqualEntries, kPairedRounds, ratio);
  double load[3] = {};
  // getloadavg returns how many samples it filled; the line is printed only when all three are
  // there.
  if (::getloadavg(load, 3) == 3) std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  benchmark::Shutdown();
  return 0;
}
