// Turning a watch source into the replay it names. Runs on the pool for blocking work; reads
// files (and, for Drive, the network) and writes nothing.
#include <algorithm>

#include "replays/game_folders.h"
#include "replays/names.h"
#include "watch/watch.h"

namespace qel::watch {
namespace {

using Fetched = std::expected<WatchReplay, std::string>;

bool is_drive_id(std::string_view id) {
  if (id.empty() || id.size() > 200) return false;
  return std::ranges::all_of(id, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

Fetched fetch_local(const WatchSrc& src) {
  // The name is judged before any folder is looked up.
  if (auto ok = replays::check_replay_name(src.name); !ok) return std::unexpected(ok.error());
  auto dir = replays::require_replay_dir();
  if (!dir) return std::unexpected(dir.error());
  auto bytes = replays::read_replay_file(*dir / src.name);
  if (!bytes) return std::unexpected(bytes.error());
  return WatchReplay{src.name, std::move(*bytes)};
}

Fetched fetch_path(const WatchSrc& src) {
  const std::filesystem::path path(src.path);
  auto bytes = replays::read_replay_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  // read_replay_file has required the last component to be valid text ending in ".rep".
  return WatchReplay{path.filename().string(), std::move(*bytes)};
}

Fetched fetch_drive(const WatchSrc& src) {
  // A refused identifier costs nothing: no token, no request.
  if (!is_drive_id(src.id)) return std::unexpected(std::string(kBadDriveId));
  return std::unexpected(std::string("이 기능은 아직 준비되지 않았습니다."));
}

}  // namespace

Fetched fetch_watch_replay(const WatchSrc& src) {
  Fetched got = src.kind == WatchSrc::Kind::Local  ? fetch_local(src)
                : src.kind == WatchSrc::Kind::Path ? fetch_path(src)
                                                   : fetch_drive(src);
  if (!got) return got;
  if (!replays::is_replay_bytes(got->bytes)) return std::unexpected(std::string(kNotReplay));
  return got;
}

}  // namespace qel::watch
