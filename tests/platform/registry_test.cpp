// The file-backed registry: typed values, keys, injected denials, atomic saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "platform/registry.h"
#include "support/os_errors.h"
#include "support/test_support.h"

namespace qel::platform {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using test::EnvGuard;
using test::TempDir;

// The per-user Run key, written under the current user by several tests.
constexpr const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Members are initialized in declaration order, so `file` is set before `env` points QEL_REGISTRY
// at it; each test then uses its own registry file.
class Registry : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path file = dir / "registry.json";
  EnvGuard env{"QEL_REGISTRY", file.string()};

  // Parses the whole file; a test calls this only after something has saved the file.
  json doc() { return json::parse(test::read_file(file)); }
  // Replaces the whole file, which lets tests plant denials, machine keys or damaged text.
  void put(const json& j) { test::write_file(file, j.dump()); }
};

// What only the file-backed stand-in can do: its file, and denials and machine keys put there.
#define QEL_STAND_IN_REGISTRY_ONLY() \
  if (test::kWindows) GTEST_SKIP() << "a case of the stand-in registry file"

TEST_F(Registry, EveryTypeRoundTrips) {
  // Covers the empty (default) value name, a non-ASCII name, empty strings and lists, all-ones and
  // zero DWORDs, a big-endian DWORD, a QWORD with the high bit set and binary data holding 0x00
  // and 0xFF.
  const std::vector<std::pair<std::string, RegValue>> cases = {
      {"QEL 도우미", RegValue::sz("\"/opt/qel helper/qel-helper\" --tray")},
      {"", RegValue::sz("default value")},
      {"empty", RegValue::sz("")},
      {"expand", RegValue::expand_sz("%USERPROFILE%\\Documents")},
      {"multi", RegValue::multi_sz({"one", "", "셋 three"})},
      {"multi-empty", RegValue::multi_sz({})},
      {"dword", RegValue::dword(0xFFFFFFFFu)},
      {"dword0", RegValue::dword(0)},
      {"big", RegValue::dword_big_endian(0x12345678u)},
      {"qword", RegValue::qword(0xFEDCBA9876543210ull)},
      {"binary", RegValue::binary({0x00, 0xFF, 0x10, 0xab})},
      {"binary-empty", RegValue::binary({})},
  };
  // Every value is written before any is read, so a later write that dropped an earlier value in
  // the same key would be caught.
  for (const auto& [name, value] : cases) ASSERT_TRUE(reg_write(kRun, name, value)) << name;
  for (const auto& [name, value] : cases) {
    auto read = reg_read(RegRoot::CurrentUser, kRun, name);
    ASSERT_TRUE(read) << name << ": " << read.error().error.sentence;
    EXPECT_EQ(*read, value) << name;
  }
  // A system registry leaves no file to inspect, so the JSON checks are skipped there.
  if (test::kWindows) return;
  // The file is readable JSON with the documented value form.
  json j = doc();
  // Each key is an object whose "keys" holds subkeys and whose "values" holds values, down from
  // the root name HKCU.
  const json& run = j["HKCU"]["keys"]["Software"]["keys"]["Microsoft"]["keys"]["Windows"]["keys"]
                     ["CurrentVersion"]["keys"]["Run"]["values"];
  // Binary is stored as lowercase hex: bytes 0x00 0xFF 0x10 0xab give "00ff10ab".
  EXPECT_EQ(run["binary"], (json{{"type", "BINARY"}, {"data", "00ff10ab"}}));
  // A DWORD is stored as a JSON number: 0xFFFFFFFF is 4294967295.
  EXPECT_EQ(run["dword"], (json{{"type", "DWORD"}, {"data", 4294967295u}}));
  EXPECT_EQ(run["multi"]["type"], "MULTI_SZ");
  // No temporary file may remain in the folder once the saves are done.
  EXPECT_EQ(test::temporaries_in(dir.path()), std::vector<std::string>());
}

TEST_F(Registry, OverwriteChangesTypeAndNamesIgnoreCase) {
  ASSERT_TRUE(reg_write("Software\\GameBar", "AutoGameModeEnabled", RegValue::sz("1")));
  // Differently cased key and value names reach the same value, and the DWORD replaces the string
  // type.
  ASSERT_TRUE(reg_write("SOFTWARE\\gamebar", "autogamemodeenabled", RegValue::dword(1)));
  EXPECT_EQ(reg_read(RegRoot::CurrentUser, "software\\GAMEBAR", "AutoGameModeEnabled").value(), RegValue::dword(1));
  auto subkeys = reg_subkeys(RegRoot::CurrentUser, "Software").value();
  // The key keeps the spelling it was first written with, and listing the subkeys gives it once.
  EXPECT_EQ(std::count(subkeys.begin(), subkeys.end(), "GameBar"), 1);
  if (!test::kWindows) {
    EXPECT_EQ(subkeys, std::vector<std::string>{"GameBar"});
  }
  // Removes the key and its value written above.
  ASSERT_TRUE(reg_delete_key("Software\\GameBar"));
}

TEST_F(Registry, MissingKeyMissingValueAndDenialAreToldApart) {
  ASSERT_TRUE(reg_write("Software\\Here", "v", RegValue::dword(7)));
  auto nowhere = reg_read(RegRoot::CurrentUser, "Software\\Nowhere", "v");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().kind, RegFailure::MissingKey);
  EXPECT_EQ(reg_read(RegRoot::CurrentUser, "Software\\Here", "w").error().kind, RegFailure::MissingValue);
  // Wine does not enforce key security: refused access is tested with the stand-in only.
  QEL_STAND_IN_REGISTRY_ONLY();
  // Adds a "denied" list to the file, naming a root and a key path.
  put([&] {
    json j = doc();
    j["denied"] = {"HKCU\\Software\\Blocked"};
    return j;
  }());
  // The write saves the file again; the denial checks below depend on the list still being there
  // afterwards.
  ASSERT_TRUE(reg_write("Software\\Open", "x", RegValue::sz("y")));  // the denial list survives saves

  auto missing_key = reg_read(RegRoot::CurrentUser, "Software\\Nowhere", "v");
  ASSERT_FALSE(missing_key);
  EXPECT_EQ(missing_key.error().kind, RegFailure::MissingKey);
  // A missing key carries the same sentence as OS error 2.
  EXPECT_EQ(missing_key.error().error.sentence, "No such file or directory (os error 2)");

  auto missing_value = reg_read(RegRoot::CurrentUser, "Software\\Here", "w");
  ASSERT_FALSE(missing_value);
  EXPECT_EQ(missing_value.error().kind, RegFailure::MissingValue);

  struct Case {
    const char* what;
    RegResult<void> result;
  };
  // Keeps only the error of a result that carries a value, so calls of every result type fit into
  // one list.
  auto drop = [](auto r) -> RegResult<void> {
    if (r) return {};
    return std::unexpected(r.error());
  };
  // "read below" uses a lowercase path under the blocked key, so the denial also covers subkeys
  // and ignores case.
  std::vector<Case> refused = {
      {"read", drop(reg_read(RegRoot::CurrentUser, "Software\\Blocked", "v"))},
      {"read below", drop(reg_read(RegRoot::CurrentUser, "software\\blocked\\deeper", "v"))},
      {"open", reg_open_key(RegRoot::CurrentUser, "Software\\Blocked")},
      {"subkeys", drop(reg_subkeys(RegRoot::CurrentUser, "Software\\Blocked"))},
      {"create", reg_create_key("Software\\Blocked")},
      {"write", reg_write("Software\\Blocked\\Sub", "v", RegValue::dword(1))},
      {"delete value", reg_delete_value("Software\\Blocked", "v")},
      {"delete key", reg_delete_key("Software\\Blocked")},
  };
  for (const auto& c : refused) {
    ASSERT_FALSE(c.result) << c.what;
    EXPECT_EQ(c.result.error().kind, RegFailure::Denied) << c.what;
    EXPECT_EQ(c.result.error().error.sentence, "Permission denied (os error 13)") << c.what;
  }
  // The same key of the other root is not denied.
  EXPECT_EQ(reg_open_key(RegRoot::LocalMachine, "Software\\Blocked").error().kind, RegFailure::MissingKey);
  EXPECT_TRUE(reg_read(RegRoot::CurrentUser, "Software\\Here", "v"));
}

TEST_F(Registry, MachineKeysAreReadAndEnumerated) {
  QEL_STAND_IN_REGISTRY_ONLY();
  // The machine's keys come from the file only; the program never writes them.
  put(json::parse(R"({"HKLM": {"keys": {"SOFTWARE": {"keys": {"Uninstall": {"keys": {
        "{B-GUID}": {"values": {"DisplayName": {"type": "SZ", "data": "프리스타일 농구"}}},
        "A Game": {"values": {"InstallLocation": {"type": "EXPAND_SZ", "data": "D:\\Games"}}}
      }}}}}}})"));
  // Subkeys are expected with "A Game" before "{B-GUID}", the reverse of the order the file text
  // lists them in.
  EXPECT_EQ(reg_subkeys(RegRoot::LocalMachine, "SOFTWARE\\Uninstall").value(),
            (std::vector<std::string>{"A Game", "{B-GUID}"}));
  // Key and value names match here in all lowercase as well.
  EXPECT_EQ(reg_read(RegRoot::LocalMachine, "software\\uninstall\\{b-guid}", "displayname")->text, "프리스타일 농구");
  EXPECT_EQ(reg_read(RegRoot::LocalMachine, "SOFTWARE\\Uninstall\\A Game", "InstallLocation")->type, RegType::ExpandSz);
  // The two roots are separate: SOFTWARE exists only under the machine root.
  EXPECT_EQ(reg_subkeys(RegRoot::CurrentUser, "SOFTWARE").error().kind, RegFailure::MissingKey);
  EXPECT_TRUE(reg_subkeys(RegRoot::LocalMachine, "SOFTWARE\\Uninstall\\A Game").value().empty());
}

TEST_F(Registry, DeletingValuesAndKeys) {
  ASSERT_TRUE(reg_write(kRun, "QEL 도우미", RegValue::sz("x")));
  ASSERT_TRUE(reg_write(kRun, "Other", RegValue::sz("y")));
  // Deletion matches the value name regardless of case.
  ASSERT_TRUE(reg_delete_value(kRun, "qel 도우미"));
  EXPECT_EQ(reg_read(RegRoot::CurrentUser, kRun, "QEL 도우미").error().kind, RegFailure::MissingValue);
  // Deleting a value a second time reports it missing instead of succeeding.
  EXPECT_EQ(reg_delete_value(kRun, "QEL 도우미").error().kind, RegFailure::MissingValue);
  EXPECT_EQ(reg_delete_value("Software\\None", "x").error().kind, RegFailure::MissingKey);
  EXPECT_TRUE(reg_read(RegRoot::CurrentUser, kRun, "Other"));

  ASSERT_TRUE(reg_create_key("Software\\Empty\\Key"));
  EXPECT_TRUE(reg_open_key(RegRoot::CurrentUser, "Software\\Empty\\Key"));
  // Deleting the parent key removes its subkey as well.
  ASSERT_TRUE(reg_delete_key("Software\\Empty"));
  EXPECT_EQ(reg_open_key(RegRoot::CurrentUser, "Software\\Empty\\Key").error().kind, RegFailure::MissingKey);
  EXPECT_TRUE(reg_open_key(RegRoot::CurrentUser, "Software"));
}

// Keys nested `levels` deep, counting the file's own object as the first level.
std::string nested_keys(int levels) {
  // For levels = 3, the loop adds two "{\"keys\": " prefixes, then "{}" and two "}" follow, giving
  // {"keys": {"keys": {}}}, which is three objects.
  std::string text;
  for (int i = 1; i < levels; ++i) text += "{\"keys\": ";
  text += "{}";
  text.append(static_cast<size_t>(levels - 1), '}');
  return text;
}

TEST_F(Registry, ADamagedFileFailsEveryCallAndIsNeverOverwritten) {
  QEL_STAND_IN_REGISTRY_ONLY();
  auto drop = [](auto r) -> RegResult<void> {
    if (r) return {};
    return std::unexpected(r.error());
  };
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"cut short", "{\"HKCU\": "},
      {"not an object", "[]"},
      // Printing or copying a value recurses once per level: such a file must be refused as
      // it is read, not crash the program at the next write.
      {"nested 100,000 deep", "{\"HKCU\": " + nested_keys(100000) + "}"},
      {"nested 513 deep", nested_keys(513)},
  };
  for (const auto& c : cases) {
    test::write_file(file, c.text);
    // Every kind of call is made on the damaged file, and each must fail with Other.
    const RegResult<void> calls[] = {
        reg_write(kRun, "v", RegValue::dword(1)),
        drop(reg_read(RegRoot::CurrentUser, kRun, "v")),
        reg_open_key(RegRoot::LocalMachine, "Software"),
        drop(reg_subkeys(RegRoot::CurrentUser, "Software")),
        reg_create_key("Software\\New"),
        reg_delete_value(kRun, "v"),
        reg_delete_key("Software"),
    };
    for (const auto& r : calls) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().kind, RegFailure::Other) << c.what;
    }
    // The file must still hold the damaged text byte for byte, even after the writes and deletes
    // above.
    EXPECT_EQ(test::read_file(file), c.text) << c.what;
  }
  // 512 levels is still a registry.
  test::write_file(file, nested_keys(512));
  ASSERT_TRUE(reg_write(kRun, "v", RegValue::dword(1)));
  EXPECT_EQ(reg_read(RegRoot::CurrentUser, kRun, "v")->number, 1u);
}

TEST_F(Registry, NoFileIsAnEmptyRegistryAndTheDefaultFileIsPerUser) {
  QEL_STAND_IN_REGISTRY_ONLY();
  // Reading with no file reports a missing key and does not create the file.
  EXPECT_EQ(reg_open_key(RegRoot::CurrentUser, "Software").error().kind, RegFailure::MissingKey);
  EXPECT_FALSE(fs::exists(file));
  // Without QEL_REGISTRY, the registry file is placed directly under LOCALAPPDATA.
  EnvGuard unset("QEL_REGISTRY", std::nullopt), local("LOCALAPPDATA", (dir / "local").string());
  EXPECT_EQ(registry_file(), dir / "local" / "qel-registry.json");
  ASSERT_TRUE(reg_write(kRun, "v", RegValue::dword(2)));  // creates the folder as well
  EXPECT_TRUE(fs::exists(dir / "local" / "qel-registry.json"));
}

TEST_F(Registry, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> threads;
  // Four threads each write 25 values under their own key, all in the one file; a save that
  // overwrote another thread's save would lose values.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(reg_write("Software\\T" + std::to_string(t), "v" + std::to_string(i), RegValue::dword(i)));
    });
  for (auto& th : threads) th.join();
  // All 100 values must read back with the number they were written with.
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 25; ++i)
      EXPECT_EQ(reg_read(RegRoot::CurrentUser, "Software\\T" + std::to_string(t), "v" + std::to_string(i))->number,
                static_cast<std::uint64_t>(i));
}

}  // namespace
}  // namespace qel::platform
