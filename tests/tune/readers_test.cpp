// The readers of tool output and of registry values.
#include <gtest/gtest.h>

#include "support/os_errors.h"

#include <optional>
#include <string>

#include "platform/registry.h"
#include "support/test_support.h"
#include "tune/state.h"

namespace qel::tune {
namespace {

namespace pf = qel::platform;

// The answer is the first whitespace-separated piece shaped like a GUID, lowercased. In the decoy
// case, a last group one digit short, "x-x", and a piece with three dashes are all passed over
// before the all-letters GUID is taken. A GUID glued to brackets is not found at all, while the
// non-breaking space still counts as a separator.
TEST(PowerPlanOutput, ActiveSchemeIsTheFirstGuidShapedPiece) {
  // A want of nullopt means the output holds no active scheme.
  struct Case {
    const char* name;
    std::string out;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"usual", "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)\r\n",
       "381b4222-f694-41f0-9685-ff5bb260df2e"},
      {"capitals", "Power Scheme GUID: 8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C  (High performance)\r\n",
       "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"},
      {"first of two", "a1841308-3541-4fab-bc81-f71556f20b4a 381b4222-f694-41f0-9685-ff5bb260df2e",
       "a1841308-3541-4fab-bc81-f71556f20b4a"},
      {"decoys: wrong length, wrong dash count",
       "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635 x-x 8c5e7fda-e8bf-4a96-9a85a6e23a8c635cc "
       "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",
       "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"},
      {"glued to a bracket", "GUID:(381b4222-f694-41f0-9685-ff5bb260df2e)", std::nullopt},
      {"split by a non-breaking space", "x\xC2\xA0" "381b4222-f694-41f0-9685-ff5bb260df2e",
       "381b4222-f694-41f0-9685-ff5bb260df2e"},
      {"nothing", "", std::nullopt},
  };
  // The case name rides on each failure, so a broken row is named in the test output.
  for (const auto& c : cases) EXPECT_EQ(active_scheme_from(c.out), c.want) << c.name;

  // The plan is recognised in capitals, and a line holding only the balanced GUID does not count
  // even when it carries a star.
  EXPECT_TRUE(lists_high_perf("Power Scheme GUID: 8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C  (High performance)"));
  EXPECT_FALSE(lists_high_perf("Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced) *"));
}

// Each test gets a fresh temporary folder, and QEL_REGISTRY points the registry at reg.json inside
// it, so values written by one test are not seen by another.
class RegistryReaders : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::EnvGuard reg{"QEL_REGISTRY", (dir / "reg.json").string()};
};

// Only the two dword types yield a number, and 0xFFFFFFFF comes back whole. A qword, text or
// binary value holding 1 reads as absent, not as 1.
TEST_F(RegistryReaders, DwordOverEveryValueType) {
  struct Case {
    const char* name;
    pf::RegValue value;
    std::optional<std::uint32_t> want;
  };
  const Case cases[] = {
      {"dword", pf::RegValue::dword(1), 1u},
      {"dword max", pf::RegValue::dword(0xFFFFFFFFu), 0xFFFFFFFFu},
      {"big-endian dword", pf::RegValue::dword_big_endian(1), 1u},
      {"qword", pf::RegValue::qword(1), std::nullopt},
      {"text", pf::RegValue::sz("1"), std::nullopt},
      {"expandable text", pf::RegValue::expand_sz("1"), std::nullopt},
      {"multi text", pf::RegValue::multi_sz({"1"}), std::nullopt},
      {"binary", pf::RegValue::binary({1, 0, 0, 0}), std::nullopt},
  };
  // Every case writes the same value name, so each row replaces the previous row's type in place.
  for (const auto& c : cases) {
    ASSERT_TRUE(pf::reg_write(GAME_BAR_KEY, GAME_MODE_VALUE, c.value)) << c.name;
    EXPECT_EQ(read_hkcu_dword(GAME_BAR_KEY, GAME_MODE_VALUE), c.want) << c.name;
  }
  // After the value is deleted, the key is still there; that case and a key that was never written
  // both read as absent.
  ASSERT_TRUE(pf::reg_delete_value(GAME_BAR_KEY, GAME_MODE_VALUE));
  EXPECT_EQ(read_hkcu_dword(GAME_BAR_KEY, GAME_MODE_VALUE), std::nullopt) << "missing value";
  EXPECT_EQ(read_hkcu_dword("Software\\Nowhere", GAME_MODE_VALUE), std::nullopt) << "missing key";
}

// The three text types come back as text and the number and binary types as absent. Trailing NULs
// are cut, and multi-text items are joined with newlines with the trailing empty items dropped:
// {"a", "", "b", "", ""} gives "a\n\nb".
TEST_F(RegistryReaders, GpuPreferenceOverEveryValueType) {
  const std::string exe = "/games/FreeStyleReboot.exe";
  struct Case {
    const char* name;
    pf::RegValue value;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"text", pf::RegValue::sz("GpuPreference=2;"), "GpuPreference=2;"},
      {"text with trailing NULs", pf::RegValue::sz(std::string("GpuPreference=1;\0\0", 18)), "GpuPreference=1;"},
      {"expandable text", pf::RegValue::expand_sz("GpuPreference=0;"), "GpuPreference=0;"},
      {"multi text", pf::RegValue::multi_sz({"a", "", "b", "", ""}), "a\n\nb"},
      {"dword", pf::RegValue::dword(2), std::nullopt},
      {"qword", pf::RegValue::qword(2), std::nullopt},
      {"binary", pf::RegValue::binary({0x32}), std::nullopt},
  };
  for (const auto& c : cases) {
    // The executable's full path is itself the value name under the key.
    ASSERT_TRUE(pf::reg_write(GPU_PREF_KEY, exe, c.value)) << c.name;
    EXPECT_EQ(read_gpu_preference(exe), c.want) << c.name;
  }
  // A different path is a different value name, so nothing is found.
  EXPECT_EQ(read_gpu_preference("/elsewhere/FreeStyleReboot.exe"), std::nullopt);
}

TEST_F(RegistryReaders, RefusedKeyReadsAsAbsent) {
  // The refusal here comes from the denied list in reg.json, which the Windows build does not
  // read.
  if (test::kWindows) GTEST_SKIP() << "Wine does not enforce key security: refusals are the stand-in's";
  ASSERT_TRUE(pf::reg_write(GAME_BAR_KEY, GAME_MODE_VALUE, pf::RegValue::dword(1)));
  // The file is read back after the write, so the denied list is added beside the value already
  // stored.
  auto doc = nlohmann::json::parse(test::read_file(dir / "reg.json"));
  doc["denied"] = {"HKCU\\Software\\Microsoft\\GameBar"};
  test::write_file(dir / "reg.json", doc.dump());
  EXPECT_EQ(read_hkcu_dword(GAME_BAR_KEY, GAME_MODE_VALUE), std::nullopt);
}

}  // namespace
}  // namespace qel::tune
