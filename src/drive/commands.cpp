/*
 * Thin command wrappers: each runs one blocking Drive operation, passes its failure sentence
 * through as the unexpected result, and otherwise turns the result into ordered JSON for the
 * caller.
 */
#include "drive/commands.h"

#include "drive/listing.h"

namespace qel::drive {

// An empty Drive listing gives an empty JSON array, not an error.
CommandResult drive_list() {
  auto files = list_drive_replays();
  if (!files) return std::unexpected(files.error());
  ordered_json list = ordered_json::array();
  for (const auto& f : *files) list.push_back(drive_file_json(f));
  return list;
}

CommandResult drive_upload(const std::vector<UploadItem>& items, const std::vector<std::string>& have) {
  auto result = upload_drive_replays(items, have);
  if (!result) return std::unexpected(result.error());
  return upload_result_json(*result);
}

CommandResult drive_download(const std::vector<DownloadItem>& items, bool trash_after) {
  auto result = download_drive_replays(items, trash_after);
  if (!result) return std::unexpected(result.error());
  return download_result_json(*result);
}

}  // namespace qel::drive
