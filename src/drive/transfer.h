// Moving replays between the replay folder and Drive.
//
// upload_drive_replays(items, have): finds (or makes) the tagged folder "QEL 리플레이", then per
//     item [local name, Drive name]: checks both names, reads and tests the file, skips content
//     whose hash is known, else packs and uploads it. "net", "auth" and "forbidden" end the call.
// upload_drive_file(...): one multipart upload; the new file's id or the kind.
// download_drive_replays(items, trash_after): per item [id, name, hash]: download, unpack,
//     check the hash, store with add_replay; with trash_after, a file now safely in the folder
//     (added or already there with this very content) moves to the Drive trash.
// download_drive_file(token, id): the file's bytes, at most MAX_REPLAY_BYTES, or the kind.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "drive/request.h"

namespace qel::drive {

using UploadItem = std::pair<std::string, std::string>;
using DownloadItem = std::array<std::string, 3>;

struct UploadResult {
  std::uint64_t sent = 0, skipped = 0, failed = 0;
  std::vector<std::string> hashes;
};

struct DownloadResult {
  std::uint64_t added = 0, same = 0, failed = 0, trashed = 0;
  bool denied = false;
  std::vector<std::string> names;
};

inline constexpr const char* DRIVE_FOLDER_NAME = "QEL 리플레이";

std::expected<UploadResult, std::string> upload_drive_replays(const std::vector<UploadItem>& items,
                                                              const std::vector<std::string>& have);
std::expected<std::string, ErrorKind> upload_drive_file(const std::string& token, const std::string& folder,
                                                        const std::string& drive_name,
                                                        std::span<const std::uint8_t> packed,
                                                        const std::string& hash, std::uint64_t size);
std::expected<DownloadResult, std::string> download_drive_replays(const std::vector<DownloadItem>& items,
                                                                  bool trash_after);
std::expected<Bytes, ErrorKind> download_drive_file(const std::string& token, const std::string& id);

ordered_json upload_result_json(const UploadResult& r);
ordered_json download_result_json(const DownloadResult& r);

}  // namespace qel::drive
