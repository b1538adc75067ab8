// Child processes: argument vectors, separate drained streams, start failures; the opener.
#include <gtest/gtest.h>


#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/shell_open.h"
#include "support/test_support.h"

namespace qel::platform {
namespace {
namespace fs = std::filesystem;
using test::EnvGuard;
using test::TempDir;

// Waits (boundedly) for a file that a detached child writes.
bool appears(const fs::path& p) {
  // Polls every 10 ms for at most 500 rounds, about 5 s, then checks once more, so a file that
  // appears during the last sleep still counts.
  for (int i = 0; i < 500 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(p);
}

// A child that wrote 4 MiB of 'e' to stderr first, then 4 MiB of 'o' to stdout, and exited with 7:
// a runner that read stdout to its end first would block for ever.
void expect_flood(const SysResult<ProcessOutput>& r) {
  // ASSERT returns from this helper at once on failure, so the dereferences below never touch an
  // error result; 4194304 is 4 MiB, 4 × 1024 × 1024.
  ASSERT_TRUE(r) << r.error().sentence;
  EXPECT_EQ(r->exit_code, 7);
  EXPECT_EQ(r->out.size(), 4194304u);
  EXPECT_EQ(r->err.size(), 4194304u);
  // npos means every byte is the expected letter; an empty string also gives npos, so the size
  // checks above are what catch missing output.
  EXPECT_EQ(r->out.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(r->err.find_first_not_of('e'), std::string::npos);
}

// A child's output of NUL-terminated arguments, as the list it received.
std::vector<std::string> received(const SysResult<ProcessOutput>& r) {
  std::vector<std::string> got;
  size_t start = 0;
  // Splits on each NUL; text after the last NUL is dropped, and two NULs in a row give an empty
  // argument. For example "a\0\0b\0" becomes {"a", "", "b"}.
  for (size_t end; (end = r->out.find('\0', start)) != std::string::npos; start = end + 1)
    got.push_back(r->out.substr(start, end - start));
  return got;
}

#ifdef _WIN32
// The child program's folder and name, for PATH look-ups.
const fs::path kChild = QEL_TEST_CHILD;

TEST(Process, LargeOutputOnBothStreamsNeverHangs) {
  // The child's "flood" mode takes the byte count and the exit code, and writes the output that
  // expect_flood checks.
  expect_flood(run_process(kChild.string(), {"flood", "4194304", "7"}));
}

TEST(Process, ArgumentsArriveUnchanged) {
  // Spaces, quotes, shell and command-interpreter signs, non-ASCII text, an empty string and
  // backslashes next to quotes are the cases where building a command line can change an argument.
  const std::vector<std::string> args = {
      "a b", "\"quoted\"", "it's", "&", "x && y", "%PATH%", "*", "한글 이름 & 공백", "", "back\\slash",
      "trailing\\", "\\\"", "/FI", "IMAGENAME eq FreeStyleReboot.exe", "’"};
  // The leading "args" selects the child's mode and is not echoed back, so only `args` is
  // compared.
  std::vector<std::string> argv = {"args"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_process(kChild.string(), argv);
  ASSERT_TRUE(r) << r.error().sentence;
  EXPECT_EQ(received(r), args);
}

TEST(Process, StdinIsEmptyAndStreamsStaySeparate) {
  auto r = run_process(kChild.string(), {"streams"});
  ASSERT_TRUE(r) << r.error().sentence;
  EXPECT_EQ(r->out, "out 0\n");
  EXPECT_EQ(r->err, "err\n");
  EXPECT_EQ(r->exit_code, 0);
}

TEST(Process, ProgramsAreFoundOnPathOrFailToStart) {
  TempDir dir;
  // A copy of the child named tasklist.exe is put first on PATH, so the bare name "tasklist" must
  // resolve to this copy.
  fs::copy_file(kChild, dir / "tasklist.exe");
  EnvGuard env("PATH", dir.path().string() + ";" + std::getenv("PATH"));
  auto r = run_process("tasklist", {"args", "/NH"});
  ASSERT_TRUE(r) << r.error().sentence;
  // The length 4 keeps the trailing NUL, which a plain literal would cut off; the copy runs in
  // "args" mode and prints "/NH" NUL-terminated.
  EXPECT_EQ(r->out, std::string("/NH\0", 4));

  auto missing = run_process("qel-no-such-program", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found()) << missing.error().sentence;
  // Start failures end with the OS error number in brackets; 2 is the not-found code.
  EXPECT_TRUE(missing.error().sentence.ends_with("(os error 2)")) << missing.error().sentence;
  EXPECT_TRUE(run_process((dir / "none.exe").string(), {}).error().not_found());
  // An argument with an embedded NUL cannot be passed to a child, so the run must fail rather than
  // cut the argument short.
  EXPECT_FALSE(run_process(kChild.string(), {std::string("a\0b", 3)}));
}

TEST(Process, DetachedStart) {
  TempDir dir;
  // start_detached does not wait for the child, so the marker is polled for instead of checked at
  // once.
  ASSERT_TRUE(start_detached(kChild.string(), {"touch", (dir / "marker").string()}));
  EXPECT_TRUE(appears(dir / "marker"));
  EXPECT_TRUE(start_detached("qel-no-such-program", {}).error().not_found());
}

// The system's tools start from the system folder, in it: a program of the same name earlier on
// PATH is never started. The tests' stand-ins are reached through the test setting alone.
TEST(Process, ToolsStartFromTheSystemFolder) {
  TempDir dir;
  const fs::path standins = QEL_STANDINS_DIR;
  EnvGuard log("QEL_STANDIN_LOG", (dir / "calls.log").string());
  EnvGuard path("PATH", standins.string() + ";" + std::getenv("PATH"));
  test::write_file(dir / "file", "");
  const std::vector<std::pair<std::string, std::vector<std::string>>> calls = {
      {"tasklist", {"/FI", "IMAGENAME eq FreeStyleReboot.exe", "/NH", "/FO", "CSV"}},
      {"powercfg", {"/list"}},
      {"whoami", {"/user", "/fo", "csv", "/nh"}},
      {"icacls", {(dir / "file").string(), "/grant", "*S-1-5-32-545:M"}},
      {"powershell", {"-NoProfile", "-EncodedCommand", "ZQB4AGkAdAAgADMA"}},
  };
  for (const auto& [tool, args] : calls) (void)run_tool(tool, args);  // Wine's own, or none at all
  EXPECT_FALSE(fs::exists(dir / "calls.log")) << test::read_file(dir / "calls.log");

  test::ToolFolderGuard tools(standins);
  for (const auto& [tool, args] : calls) {
    auto r = run_tool(tool, args);
    EXPECT_TRUE(r) << tool << ": " << r.error().sentence;
  }
  // explorer is started with start_tool and is not waited for, so its log line may arrive late.
  ASSERT_TRUE(start_tool("explorer", {"C:\\a folder"}));
  auto lines = [&] {
    const std::string text = test::read_file(dir / "calls.log");
    return std::count(text.begin(), text.end(), '\n');
  };
  // Waits up to about 5 s for six lines: the five run_tool calls and the explorer start.
  for (int i = 0; i < 500 && lines() < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string logged = test::read_file(dir / "calls.log");
  for (const char* tool : {"tasklist", "powercfg", "whoami", "icacls", "powershell", "explorer"})
    EXPECT_NE(logged.find(std::string("\"tool\":\"") + tool + "\""), std::string::npos) << tool;

  // Run in the system folder, whatever the program's own working folder.
  fs::create_directories(dir / "bin");
  // The child copied in as whoami.exe makes run_tool start a program whose "cwd" mode prints its
  // working folder.
  fs::copy_file(kChild, dir / "bin" / "whoami.exe");
  test::ToolFolderGuard child(dir / "bin");
  auto r = run_tool("whoami", {"cwd"});
  ASSERT_TRUE(r) << r.error().sentence;
  // The working folder must be the system folder, in UTF-8, and not the test's own folder.
  EXPECT_EQ(r->out, path_to_utf8(system_folder()));
  EXPECT_NE(r->out.find("system32"), std::string::npos) << r->out;
}
#else
void make_script(const fs::path& p, const std::string& body) {
  // write_file alone leaves the file non-executable; the permissions below add the execute bits
  // that running it through PATH needs.
  test::write_file(p, "#!/bin/sh\n" + body + "\n");
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

TEST(Process, LargeOutputOnBothStreamsNeverHangs) {
  // The whole 4 MiB goes to stderr before anything reaches stdout, so reading stdout to its end
  // first would block while the child is stuck writing stderr.
  const std::string script =
      "head -c 4194304 /dev/zero | tr '\\0' e >&2; head -c 4194304 /dev/zero | tr '\\0' o; exit 7";
  expect_flood(run_process("sh", {"-c", script}));
}

TEST(Process, ArgumentsArriveUnchanged) {
  const std::vector<std::string> args = {
      "a b", "\"quoted\"", "it's", "&", "x && y", "$HOME", "*", "`id`", "한글 이름 & 공백", "", "back\\slash",
      "/FI", "IMAGENAME eq FreeStyleReboot.exe"};
  // After the -c script, "sh" becomes $0, so "$@" holds exactly `args`; printf repeats its format
  // for each one, which ends every argument with a NUL.
  std::vector<std::string> argv = {"-c", "printf '%s\\0' \"$@\"", "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_process("sh", argv);
  ASSERT_TRUE(r) << r.error().sentence;
  EXPECT_EQ(received(r), args);
}

TEST(Process, StdinIsEmptyAndStreamsStaySeparate) {
  // cat reads stdin until end of file, so it would hang if stdin were not empty and closed;
  // "out\n" alone shows that cat printed nothing.
  auto r = run_process("sh", {"-c", "cat; echo out; echo err >&2"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
  EXPECT_EQ(r->exit_code, 0);
  // A child killed by a signal reports 128 plus the signal number: SIGTERM is 15, giving 143.
  EXPECT_EQ(run_process("sh", {"-c", "kill -TERM $$"})->exit_code, 128 + 15);
}

TEST(Process, ProgramsAreFoundOnPathOrFailToStart) {
  TempDir dir;
  make_script(dir / "tasklist", "echo \"tasklist $*\"");
  // Written without execute permission, so finding it on PATH gives a denial and not not-found.
  test::write_file(dir / "not-executable", "#!/bin/sh\n");
  std::string path = dir.path().string() + ":" + std::getenv("PATH");
  EnvGuard env("PATH", path);
  EXPECT_EQ(run_process("tasklist", {"/NH"})->out, "tasklist /NH\n");

  auto missing = run_process("qel-no-such-program", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().sentence.ends_with("(os error 2)")) << missing.error().sentence;
  EXPECT_EQ(missing.error().sentence, "No such file or directory (os error 2)");
  // The denial is checked through the PATH look-up, with the file found but not executable.
  EXPECT_TRUE(run_process("not-executable", {}).error().denied());
  EXPECT_TRUE(run_process((dir / "none").string(), {}).error().not_found());
  // The embedded NUL makes the start fail; the argument is not passed on truncated.
  EXPECT_FALSE(run_process("sh", {std::string("a\0b", 3)}));
}

TEST(Process, DetachedStartAndOpener) {
  TempDir dir;
  // The path comes after the script, so the script sees it as "$0".
  ASSERT_TRUE(start_detached("sh", {"-c", "echo done > \"$0\"", (dir / "marker").string()}));
  EXPECT_TRUE(appears(dir / "marker"));
  EXPECT_TRUE(start_detached("qel-no-such-program", {}).error().not_found());

  // The opener is xdg-open on PATH, given the target as its one argument.
  make_script(dir / "xdg-open", "printf '%s' \"$*\" > \"" + (dir / "opened").string() + "\"");
  EnvGuard env("PATH", dir.path().string() + ":" + std::getenv("PATH"));
  // The space, ? and & must reach the opener as one argument, unchanged.
  ASSERT_TRUE(shell_open("https://example.com/a b?x=1&y=2"));
  ASSERT_TRUE(appears(dir / "opened"));
  // The file can exist before printf has written into it, so the test waits up to about 1 s for
  // content.
  for (int i = 0; i < 100 && test::read_file(dir / "opened").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(test::read_file(dir / "opened"), "https://example.com/a b?x=1&y=2");

  // PATH now names only a folder that does not exist, so no opener can be found.
  EnvGuard no_path("PATH", dir.path().string() + "/none");
  EXPECT_TRUE(shell_open("/somewhere").error().not_found());
}

// The system's tools are the stand-ins on PATH here, run in the system folder's stand-in "/".
TEST(Process, ToolsRunInTheSystemFolder) {
  TempDir dir;
  make_script(dir / "whoami", "pwd");
  EnvGuard env("PATH", dir.path().string() + ":" + std::getenv("PATH"));
  EXPECT_EQ(run_tool("whoami", {})->out, "/\n");
  EXPECT_EQ(system_folder(), fs::path("/"));
  EXPECT_TRUE(run_tool("qel-no-such-program", {}).error().not_found());
}

#endif

}  // namespace
}  // namespace qel::platform
