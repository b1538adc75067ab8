#include "support/unprivileged.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/self_path.h"
#include "support/test_support.h"

namespace qel::test {

namespace {
constexpr const char* kMarker = "QEL_UNPRIVILEGED_RUN";
}

bool in_unprivileged_run() {
  const char* v = std::getenv(kMarker);
  return v && std::string(v) == "1";
}

#ifdef _WIN32
bool set_mode(const std::filesystem::path&, unsigned) { return true; }
bool give_to_unprivileged_user(const std::filesystem::path&) { return true; }

// Windows has no unprivileged user to switch to here (and Wine enforces no file or key security).
void run_this_test_unprivileged(const std::vector<std::pair<std::string, std::string>>&) {
  GTEST_SKIP() << "refused access cannot be tested under Wine";
}
#else
bool set_mode(const std::filesystem::path& path, unsigned mode) { return ::chmod(path.c_str(), mode) == 0; }

bool give_to_unprivileged_user(const std::filesystem::path& path) {
  return ::chown(path.c_str(), kUnprivilegedId, kUnprivilegedId) == 0;
}

void run_this_test_unprivileged(const std::vector<std::pair<std::string, std::string>>& env) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  ASSERT_NE(info, nullptr);
  std::string filter = std::string(info->test_suite_name()) + "." + info->name();

  auto self = platform::executable_path();
  ASSERT_TRUE(self) << self.error().sentence;

  TempDir scratch;
  ASSERT_EQ(::chown(scratch.path().c_str(), kUnprivilegedId, kUnprivilegedId), 0);
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0700), 0);

  // The build folder may lie where that user cannot reach (a home folder of mode 0700): run a
  // copy of the program from the scratch folder, with the scratch folder as working folder.
  std::filesystem::path copy = scratch / self->filename();
  std::error_code ec;
  std::filesystem::copy_file(*self, copy, ec);
  ASSERT_FALSE(ec) << ec.message();

  std::string id = std::to_string(kUnprivilegedId);
  std::vector<std::string> args = {"--reuid=" + id, "--regid=" + id, "--clear-groups", "env",
                                   "-C", scratch.path().string(), std::string(kMarker) + "=1",
                                   "TMPDIR=" + scratch.path().string()};
  for (const auto& [name, value] : env) args.push_back(name + "=" + value);
  args.push_back(copy.string());
  args.push_back("--gtest_filter=" + filter);

  auto run = platform::run_process("setpriv", args);
  ASSERT_TRUE(run) << "setpriv could not start: " << run.error().sentence;
  EXPECT_EQ(run->exit_code, 0) << "the unprivileged run of " << filter << " failed:\n"
                               << run->out << run->err;
  // A filter that matched nothing would pass silently; make sure the test really ran.
  EXPECT_NE(run->out.find("[  PASSED  ] 1 test"), std::string::npos) << run->out << run->err;
}

#endif

}  // namespace qel::test
