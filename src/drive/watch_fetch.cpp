/*
 * Serves the watch window's Drive source: the id is checked locally first, then token, download,
 * unpack and the optional hash comparison run in that order, and the first failure ends the call
 * with a sentence for the player.
 */
#include "drive/watch_fetch.h"

#include "drive/packing.h"
#include "drive/transfer.h"

namespace qel::drive {

namespace {

bool good_drive_id(const std::string& id) {
  // An id such as "1aB_-9" passes, while one holding a slash, dot or space, or 201 characters
  // long, fails before any token or network request is made.
  if (id.empty() || id.size() > 200) return false;
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

}  // namespace

std::expected<WatchReplay, std::string> fetch_drive_watch_replay(const std::string& id, const std::string& name,
                                                                 const std::string& hash) {
  if (!good_drive_id(id)) return std::unexpected("드라이브 파일 번호가 이상합니다.");
  auto token = drive_access();
  if (!token) return std::unexpected(token.error());
  auto packed = download_drive_file(*token, id);
  if (!packed) return std::unexpected(drive_error_text(packed.error()));
  auto bytes = gunzip_replay(*packed);
  if (!bytes) return std::unexpected("드라이브의 그 파일이 깨졌습니다(풀리지 않습니다).");
  // An empty hash skips the comparison, so a caller without a recorded hash still gets the
  // unpacked bytes.
  if (!hash.empty() && content_hash(*bytes) != hash)
    return std::unexpected("드라이브의 그 파일이 깨졌습니다(내용이 적어 둔 것과 다릅니다).");
  return WatchReplay{strip_gz_suffix(name), std::move(*bytes)};
}

}  // namespace qel::drive
