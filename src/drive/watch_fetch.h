// One packed replay fetched from Drive for watching: nothing is stored anywhere.
//
// fetch_drive_watch_replay(id, name, hash): checks the id (1 to 200 of A-Z a-z 0-9 _ -)
//     before anything else, gets the access token, downloads the file, unpacks it and, when
//     `hash` is not empty, compares its content hash exactly. Answers the name to show (the
//     Drive name without ".gz") and the unpacked bytes, or the sentence for the player. The
//     bytes are not tested as a replay here.
#pragma once
#include <expected>
#include <string>

#include "drive/request.h"

namespace qel::drive {

struct WatchReplay {
  std::string name;
  Bytes bytes;
};

std::expected<WatchReplay, std::string> fetch_drive_watch_replay(const std::string& id, const std::string& name,
                                                                 const std::string& hash);

}  // namespace qel::drive
