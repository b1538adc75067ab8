// Turning a watch source into the replay it names. Runs on the pool for blocking work; reads
// files (and, for Drive, the network) and writes nothing.
#include "drive/watch_fetch.h"
#include "platform/paths.h"
#include "replays/game_folders.h"
#include "replays/names.h"
#include "watch/watch.h"

namespace qel::watch {
namespace {

using Fetched = std::expected<WatchReplay, std::string>;

Fetched fetch_local(const WatchSrc& src) {
  // The name is judged before any folder is looked up.
  if (auto ok = replays::check_replay_name(src.name); !ok) return std::unexpected(ok.error());
  auto dir = replays::require_replay_dir();
  if (!dir) return std::unexpected(dir.error());
  auto bytes = replays::read_replay_file(*dir / platform::path_from_utf8(src.name));
  if (!bytes) return std::unexpected(bytes.error());
  return WatchReplay{src.name, std::move(*bytes)};
}

Fetched fetch_path(const WatchSrc& src) {
  const std::filesystem::path path = platform::path_from_utf8(src.path);
  auto bytes = replays::read_replay_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  // read_replay_file has required the last component to be valid text ending in ".rep".
  return WatchReplay{platform::path_to_utf8(path.filename()), std::move(*bytes)};
}

Fetched fetch_drive(const WatchSrc& src) {
  // The identifier is judged before any token or request; the bytes are judged below.
  auto got = drive::fetch_drive_watch_replay(src.id, src.name, src.hash);
  if (!got) return std::unexpected(got.error());
  return WatchReplay{std::move(got->name), std::move(got->bytes)};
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
