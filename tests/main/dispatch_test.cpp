/*
 * Tests dispatch, which routes a command name and its JSON arguments to a handler and answers
 * through a callback. Call owns a FakeContext, collects every answer and records whether dispatch
 * claimed the name, and run returns itself so calls can chain. The tests check the routed names
 * against kAppCommands and confirm that unknown names go unanswered. They also check that argument
 * errors answer before any side effect and that async commands answer only once the fake's queued
 * tasks run. The autostart tests point QEL_REGISTRY at a file in a temporary folder.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/autostart.h"
#include "main/dispatch.h"
#include "main/fake_context.h"
#include "main/shell_commands.h"
#include "manifest/commands.h"
#include "platform/registry.h"
#include "platform/self_path.h"
#include "support/test_support.h"

namespace qel {
namespace {

using platform::RegRoot;
using platform::RegValue;

// Each Call has its own fake context, so counts of spawned tasks and requested exits belong to
// that Call alone.
struct Call {
  std::shared_ptr<test::FakeContext> ctx = std::make_shared<test::FakeContext>();
  std::vector<CommandResult> answers;
  bool handled = false;

  Call& run(std::string_view name, const char* args = "{}") {
    // handled is overwritten on each run, so after chained runs it reflects only the last one.
    handled = dispatch(ctx, name, json::parse(args), [this](const CommandResult& r) { answers.push_back(r); });
    return *this;
  }
  // Exactly one answer is expected; at(0) throws when none arrived, so a missing answer fails the
  // test instead of reading past the vector.
  const CommandResult& answer() const {
    EXPECT_EQ(answers.size(), 1u);
    return answers.at(0);
  }
};

// The names dispatch routes must equal the names in kAppCommands, there must be 30 of them, and
// exactly these seven run as background tasks.
TEST(Dispatch, RoutesExactlyTheThirtyCommands) {
  std::set<std::string_view> routed;
  for (auto n : command_names()) routed.insert(n);
  std::set<std::string_view> listed;
  for (const auto& c : kAppCommands) listed.insert(c.name);
  EXPECT_EQ(routed, listed);
  EXPECT_EQ(command_names().size(), 30u);

  std::set<std::string_view> async;
  for (auto n : command_names())
    if (is_async_command(n)) async.insert(n);
  EXPECT_EQ(async, (std::set<std::string_view>{"account_refresh", "account_login", "account_logout", "drive_list",
                                               "drive_upload", "drive_download", "watch_open"}));
}

// Matching is exact: a changed case, a trailing space, a prefix, an extension, the empty name and
// a plugin-style key are neither claimed nor answered.
TEST(Dispatch, UnknownNamesAreLeftUnanswered) {
  for (const char* name : {"Info", "info ", "infox", "inf", "rename", "", "plugin:event|listen"}) {
    Call c;
    c.run(name);
    EXPECT_FALSE(c.handled) << name;
    EXPECT_TRUE(c.answers.empty()) << name;
  }
}

TEST(Dispatch, ArgumentErrorStopsTheCommand) {
  test::TempDir dir;
  test::EnvGuard reg("QEL_REGISTRY", (dir / "reg.json").string());
  Call c;
  c.run("set_autostart", "{}");
  EXPECT_TRUE(c.handled);
  EXPECT_EQ(c.answer().error(),
            "invalid args `on` for command `set_autostart`: command set_autostart missing required key on");
  for (const char* bad : {R"({"on": "true"})", R"({"on": 1})", R"({"on": null})"}) {
    Call b;
    b.run("set_autostart", bad);
    EXPECT_TRUE(b.answer().error().starts_with("invalid args `on` for command `set_autostart`: invalid type: "))
        << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "reg.json"));  // the registry was never touched
}

// `items` is present but `have` is absent, and that error appears only after run_tasks, so these
// arguments are read inside the task and not before dispatch returns.
TEST(Dispatch, AsyncCommandsAnswerFromTheirTask) {
  Call c;
  c.run("drive_upload", R"({"items": [["a.rep", "a.rep.gz"]]})");
  EXPECT_TRUE(c.handled);
  EXPECT_TRUE(c.answers.empty());  // nothing answered before the task runs
  EXPECT_EQ(c.ctx->spawned, 1);
  c.ctx->run_tasks();
  EXPECT_EQ(c.answer().error(),
            "invalid args `have` for command `drive_upload`: command drive_upload missing required key have");

  // With no arguments at all, the error names `items`, so `items` is read before `have`.
  Call none;
  none.run("drive_upload", "{}");
  none.ctx->run_tasks();
  EXPECT_NE(none.answer().error().find("`items`"), std::string::npos);

  // Each async call spawns its own task: two runs give two spawns and, once run, two answers.
  Call two;
  two.run("drive_list").run("drive_list");
  EXPECT_EQ(two.ctx->spawned, 2);
  two.ctx->run_tasks();
  EXPECT_EQ(two.answers.size(), 2u);
}

// quit_app answers a successful null and asks the context for exactly one exit, with code 0.
TEST(Dispatch, QuitAnswersNullAndAsksForExitZero) {
  Call c;
  c.run("quit_app");
  ASSERT_TRUE(c.answer());
  EXPECT_TRUE(c.answer()->is_null());
  EXPECT_EQ(c.ctx->exits, std::vector<int>{0});
}

// link_address appends "/" or "/help.html#helper" to service_base, which has no trailing slash of
// its own; any other spelling of `which` is refused with the one fixed message.
TEST(OpenLink, OnlyTheTwoExactNamesOpen) {
  EXPECT_EQ(link_address("site"), std::string(service_base()) + "/");
  EXPECT_EQ(link_address("help"), std::string(service_base()) + "/help.html#helper");
  EXPECT_FALSE(service_base().ends_with("/"));
  for (const char* which : {"Site", "help ", "", "HELP", "sitex"}) {
    Call c;
    c.run("open_link", json{{"which", which}}.dump().c_str());
    EXPECT_EQ(c.answer().error(), "열 수 없는 주소입니다.") << which;
  }
}

// Every test gets a fresh temporary folder with QEL_REGISTRY pointing at reg.json inside it, so
// the set_autostart runs and value() use that file.
class Autostart : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::EnvGuard reg{"QEL_REGISTRY", (dir / "reg.json").string()};

  // Runs set_autostart through dispatch and returns its single answer, which on success is the
  // requested state.
  CommandResult set(bool on) {
    Call c;
    c.run("set_autostart", on ? R"({"on": true})" : R"({"on": false})");
    return c.answer();
  }
  platform::RegResult<RegValue> value() { return platform::reg_read(RegRoot::CurrentUser, kRunKey, kAutostartName); }
};

// Turning off with nothing stored is not an error, and turning on twice is harmless. The stored
// string quotes the executable path and adds --tray, and turning off removes the value, so the
// next read reports MissingValue.
TEST_F(Autostart, RoundTripWithQuotedPathAndTray) {
  EXPECT_FALSE(read_autostart());
  EXPECT_EQ(set(false).value(), false);  // nothing there: no error
  EXPECT_EQ(set(true).value(), true);
  EXPECT_EQ(set(true).value(), true);
  auto exe = platform::executable_path();
  ASSERT_TRUE(exe);
  ASSERT_TRUE(value());
  EXPECT_EQ(*value(), RegValue::sz("\"" + exe->string() + "\" --tray"));
  EXPECT_TRUE(read_autostart());
  EXPECT_EQ(set(false).value(), false);
  EXPECT_EQ(value().error().kind, platform::RegFailure::MissingValue);
}

// read_autostart treats any string-typed value (plain, expandable or multi-string) as enabled
// whatever it holds, but not a DWORD or binary value; enabling over a DWORD replaces it with a
// plain string value.
TEST_F(Autostart, AnyStringValueCountsOtherTypesDoNot) {
  const std::pair<RegValue, bool> cases[] = {
      {RegValue::sz("\"C:\\other.exe\""), true},
      {RegValue::expand_sz("%x%"), true},
      {RegValue::multi_sz({"a"}), true},
      {RegValue::dword(1), false},
      {RegValue::binary({1}), false},
  };
  for (const auto& [v, counts] : cases) {
    ASSERT_TRUE(platform::reg_write(kRunKey, kAutostartName, v));
    EXPECT_EQ(read_autostart(), counts);
  }
  ASSERT_TRUE(platform::reg_write(kRunKey, kAutostartName, RegValue::dword(1)));
  EXPECT_EQ(set(true).value(), true);  // replaced by the string value
  EXPECT_EQ(value()->type, platform::RegType::Sz);
}

// The "denied" list in reg.json refuses the Run key, so set answers the OS-style permission text
// and autostart stays off.
TEST_F(Autostart, RefusedKeyAnswersTheSystemError) {
  test::write_file(dir / "reg.json", R"({"denied": ["HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"]})");
  auto r = set(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Permission denied (os error 13)");
  EXPECT_FALSE(read_autostart());
}

}  // namespace
}  // namespace qel
