// The world of a Drive test: a private replay folder (see replays/replay_env.h), the fake Drive
// server as the Drive host, and an access token that the test controls.
#pragma once
#include <atomic>
#include <optional>
#include <string>

#include "drive/request.h"
#include "fake_drive.h"
#include "replays/replay_env.h"

namespace qel::drive::test {

using replays::test::put;
using replays::test::replay_bytes;

struct DriveEnv {
  replays::test::ReplayEnv world;
  FakeDrive server;
  std::string token = "test-token";     // what the token source answers
  std::optional<std::string> sentence;  // the token source answers this sentence instead
  std::atomic<int> token_calls{0}, forgets{0};

  DriveEnv() {
    set_drive_host(server.host());
    set_drive_auth({[this]() -> std::expected<std::string, std::string> {
                      ++token_calls;
                      if (sentence) return std::unexpected(*sentence);
                      return token;
                    },
                    [this] { ++forgets; }});
  }
  ~DriveEnv() {
    set_drive_auth({});
    set_drive_host(std::nullopt);
  }
};

inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
inline Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace qel::drive::test
