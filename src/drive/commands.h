// The Drive commands as the dispatcher calls them; each blocks (run it on the pool).
#pragma once
#include <string>
#include <vector>

#include "drive/transfer.h"

namespace qel::drive {

CommandResult drive_list();
CommandResult drive_upload(const std::vector<UploadItem>& items, const std::vector<std::string>& have);
CommandResult drive_download(const std::vector<DownloadItem>& items, bool trash_after);

}  // namespace qel::drive
