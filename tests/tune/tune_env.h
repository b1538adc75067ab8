// A machine for the tuning scenarios: a temporary game folder (found through the stored replay
// folder), data folder, registry file and the stand-in tools with their state files.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/registry.h"
#include "support/test_support.h"
#include "tune/cfg.h"
#include "tune/commands.h"
#include "tune/state.h"

namespace qel::tune::testenv {

namespace fs = std::filesystem;
namespace pf = qel::platform;
using nlohmann::json;

// Plan GUIDs the machine lists; SetUp makes kBalanced the active one.
inline constexpr const char* kBalanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
inline constexpr const char* kSaver = "a1841308-3541-4fab-bc81-f71556f20b4a";

// game.cfg as the game writes it; the bytes B1 E8 are not UTF-8 and must survive every rewrite.
inline const std::string kCfg =
    "<?xml version=\"1.0\"?>\r\n<config>\r\n<fpstype>1</fpstype>\r\n<bEnableVsync>true</bEnableVsync>\r\n"
    "<motionblur>true</motionblur>\r\n<footdusteffect>true</footdusteffect>\r\n<itemeffect>true</itemeffect>\r\n"
    "<balleffect>true</balleffect>\r\n<windowmode>true</windowmode>\r\n<nick>\xB1\xE8</nick>\r\n</config>\r\n";

// Members are built in declaration order, so dir exists before the paths and environment variables
// derived from it. Every EnvGuard points one variable at dir, keeping the registry, tool state and
// call log inside the test's own folder.
class TuneEnv : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path game = dir / "game";
  fs::path data = dir / "local" / "QEL-Helper";
  fs::path cfg = game / "game.cfg";
  fs::path exe = game / "FreeStyleReboot.exe";
  // The data folder, data, is derived from this one: dir/local/QEL-Helper.
  test::EnvGuard local{"LOCALAPPDATA", (dir / "local").string()};
  test::EnvGuard profile{"USERPROFILE", (dir / "home").string()};
  test::EnvGuard home{"HOME", (dir / "home").string()};
  test::EnvGuard wine{"WINEPREFIX", (dir / "wine").string()};
  test::EnvGuard reg_env{"QEL_REGISTRY", (dir / "reg.json").string()};
  test::EnvGuard power_state{"QEL_POWERCFG_STATE", (dir / "power.json").string()};
  test::EnvGuard task_state{"QEL_TASKLIST_STATE", (dir / "tasks.json").string()};
  test::EnvGuard calls{"QEL_STANDIN_LOG", (dir / "calls.log").string()};
#ifdef _WIN32
  test::ToolFolderGuard standins{fs::path(QEL_STANDINS_DIR)};
#else
  // The tools are looked up through PATH alone, in the tools folder of the source tree.
  test::EnvGuard path_env{"PATH", std::string(QEL_SOURCE_DIR) + "/tools/standins"};
#endif

  void SetUp() override {
#ifdef _WIN32
    // The tuning writes the real registry of the Wine prefix: each test starts without its keys.
    for (const char* key : {"Software\\Microsoft\\GameBar", "System\\GameConfigStore",
                            "Software\\Microsoft\\Windows\\CurrentVersion\\GameDVR",
                            "Software\\Microsoft\\DirectX\\UserGpuPreferences"})
      (void)pf::reg_delete_key(key);
#endif
    // The game folder is reached only through replay_dir in config.json, as that folder's parent,
    // so the replay folder must sit inside game.
    fs::create_directories(game / "replay");
    fs::create_directories(data);
    // The executable only has to exist; two bytes are enough.
    test::write_file(exe, "MZ");
    test::write_file(cfg, kCfg);
    test::write_file(data / "config.json", json{{"replay_dir", (game / "replay").string()}}.dump());
    // Three plans are listed, including HIGH_PERF_GUID, so the high-performance plan is present by
    // default.
    set_plans({kBalanced, std::string(HIGH_PERF_GUID), kSaver}, kBalanced);
  }

  void set_running(bool on) {
    // An empty running list makes the game read as not running.
    test::write_file(dir / "tasks.json", json{{"running", on ? json::array({"FreeStyleReboot.exe"}) : json::array()}}.dump());
  }
  // Every plan gets the same name, so only the GUIDs tell them apart.
  void set_plans(const std::vector<std::string>& guids, const std::string& active) {
    json schemes = json::array();
    for (const auto& g : guids) schemes.push_back({{"guid", g}, {"name", "plan"}});
    test::write_file(dir / "power.json", json{{"schemes", schemes}, {"active", active}}.dump());
  }
  // Reads back the active plan, which a command may have changed.
  std::string active_plan() { return json::parse(test::read_file(dir / "power.json"))["active"]; }
  void deny(const std::string& key) {
    // reg.json is created when missing; an existing one keeps its values and gets the key appended
    // to its denied list.
    json doc = fs::exists(dir / "reg.json") ? json::parse(test::read_file(dir / "reg.json")) : json::object();
    doc["denied"].push_back(key);
    test::write_file(dir / "reg.json", doc.dump());
  }
  // calls.log holds one JSON object per line with tool and args. The args of the matching lines
  // come back in call order, and the result is empty when nothing has been logged yet.
  std::vector<json> tool_calls(const std::string& tool) {
    std::vector<json> out;
    if (!fs::exists(dir / "calls.log")) return out;
    std::istringstream in(test::read_file(dir / "calls.log"));
    for (std::string line; std::getline(in, line);) {
      json call = json::parse(line);
      if (call["tool"] == tool) out.push_back(call["args"]);
    }
    return out;
  }
  // A failed read becomes nullopt and its error is dropped.
  static std::optional<pf::RegValue> reg(std::string_view key, std::string_view name) {
    auto v = pf::reg_read(pf::RegRoot::CurrentUser, key, name);
    return v ? std::optional(*v) : std::nullopt;
  }
  static std::optional<std::uint64_t> dword(std::string_view key, std::string_view name) {
    auto v = reg(key, name);
    if (!v) return std::nullopt;
    // A wrong type is recorded as a test failure, but the number is still returned.
    EXPECT_EQ(v->type, pf::RegType::Dword);
    return v->number;
  }
  std::string exe_text() const { return exe.string(); }
  // Throws if the backup file is not JSON.
  json backup() const { return json::parse(test::read_file(data / "tune-backup.json")); }
  bool has_backup() const { return fs::exists(data / "tune-backup.json"); }

  static CommandResult apply(const std::vector<TuneChange>& changes) { return tune_apply(changes); }
};

}  // namespace qel::tune::testenv
