// Running a test as an unprivileged user, so that refused access is tested for real although
// the tests run as root.
//
// A test that needs it has two halves: the root half prepares fixtures and hands their paths
// on, the unprivileged half checks the behaviour:
//
//   TEST(Files, RefusedWrite) {
//     if (!qel::test::in_unprivileged_run()) {
//       TempDir dir;  ...prepare as root...
//       qel::test::run_this_test_unprivileged({{"FIXTURE_DIR", dir.path().string()}});
//       return;
//     }
//     std::string dir = std::getenv("FIXTURE_DIR");  ...expectations, run as user 65534...
//   }
//
// run_this_test_unprivileged re-runs a copy of the test program, filtered to the current test,
// through `setpriv --reuid=65534 --regid=65534 --clear-groups`, with the given variables added
// to its environment; its working folder and TMPDIR are a fresh folder owned by that user (so
// TempDir works there). A failure of the re-run is a failure of the calling test, with the
// re-run's output. Fixtures the unprivileged half must read need to be readable by others
// (folders made by TempDir are).
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

inline constexpr unsigned kUnprivilegedId = 65534;

bool in_unprivileged_run();

// File modes and owners for the root half's fixtures; both do nothing on Windows, where the
// unprivileged half is skipped. Each answers whether it succeeded.
bool set_mode(const std::filesystem::path& path, unsigned mode);
bool give_to_unprivileged_user(const std::filesystem::path& path);
void run_this_test_unprivileged(const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace qel::test
