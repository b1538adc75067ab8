// A replay watched straight from Drive, against the fake Drive server.
#include <gtest/gtest.h>

#include "drive/drive_env.h"
#include "drive/packing.h"
#include "watch/watch.h"

namespace qel::watch {
namespace {

std::string packed(const std::vector<std::uint8_t>& bytes) {
  auto gz = drive::gzip_replay(bytes);
  return std::string(gz.begin(), gz.end());
}

WatchSrc drive_src(std::string id, std::string name, std::string hash = "") {
  return {WatchSrc::Kind::Drive, std::move(name), "", std::move(id), std::move(hash)};
}

TEST(DriveSource, UnpacksChecksAndNamesTheReplay) {
  drive::test::DriveEnv env;
  const auto good = replays::test::replay_bytes(300, 7);
  const std::string id = env.server.add_replay_file("m.rep.GZ", packed(good), {});
  auto got = fetch_watch_replay(drive_src(id, "m.rep.GZ"));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->name, "m.rep");
  EXPECT_EQ(got->bytes, good);

  // Bytes that unpack but are no replay fail on the replay test, not on Drive's.
  const std::string small = env.server.add_replay_file("s.rep.gz", packed(replays::test::replay_bytes(17)), {});
  EXPECT_EQ(fetch_watch_replay(drive_src(small, "s.rep.gz")).error(), kNotReplay);

  const auto before = env.server.requests().size();
  EXPECT_EQ(fetch_watch_replay(drive_src("a.b", "x.rep.gz")).error(), kBadDriveId);
  EXPECT_EQ(env.server.requests().size(), before);
}

}  // namespace
}  // namespace qel::watch
