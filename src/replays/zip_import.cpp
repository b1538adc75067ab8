// Importing replays from ZIP archives, and finding the archives the web service gave the user.
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/folders.h"
#include "platform/regular_files.h"
#include "replays/commands.h"
#include "replays/entries.h"
#include "replays/folder_index.h"
#include "replays/game_folders.h"
#include "replays/names.h"
#include "replays/text.h"
#include "replays/zip_reader.h"

namespace qel::replays {
namespace {

namespace fs = std::filesystem;

// `lower` must already be lower-cased by the caller; the prefix is compared byte for byte, so it
// must be lower-case too.
bool starts_with_lower(std::string_view lower, std::string_view prefix) { return lower.starts_with(prefix); }

}  // namespace

CommandResult import_zip(const std::string& path) {
  auto dir = require_replay_dir();
  if (!dir) return std::unexpected(dir.error());
  // The system's own answer for a file that cannot be opened (missing, refused, a folder, a
  // name holding NUL) comes from one open of it; a pipe or device is refused without waiting.
  if (auto opened = platform::read_regular_file(platform::path_from_utf8(path), 0, true); !opened)
    return std::unexpected("ZIP 을 열지 못했습니다: " + opened.error().sentence);
  // The archive is opened only after the plain read above succeeded, so a failure here is reported
  // as not being a ZIP file.
  auto zip = ZipArchive::open(platform::path_from_utf8(path));
  if (!zip) return std::unexpected("ZIP 파일이 아닙니다.");
  auto index = index_replay_dir(*dir);
  if (!index) return std::unexpected(index.error());

  std::uint64_t added = 0, same = 0, renamed = 0, bad = 0;
  bool denied = false;
  ordered_json names = ordered_json::array();
  const auto& entries = zip->entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& e = entries[i];
    // Backslashes become slashes so that the last component is found below whichever separator the
    // archive used.
    std::string name = e.name;
    for (char& c : name)
      if (c == '\\') c = '/';
    bool folder = false, refused = false;
    // The callback runs after the entry opens and before any data is read. Returning false makes
    // read answer Skipped, and the two flags tell a folder or a refused name apart from that
    // answer.
    auto data = zip->read(i, [&] {
      if (e.name.ends_with('/') || e.name.ends_with('\\')) {
        folder = true;
        return false;
      }
      // Only the last component is kept, so a/b/x.rep is checked and added as x.rep.
      if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
      // The name and the declared size are checked before any bytes are unpacked.
      if (!check_replay_name(name) || e.size > MAX_REPLAY_BYTES) {
        refused = true;
        return false;
      }
      return true;
    });
    // Folder entries are skipped without being counted.
    if (folder) continue;
    // Open and Read failures and refused entries all count as bad.
    if (!data || refused) {
      ++bad;
      continue;
    }
    AddOutcome outcome = add_replay(*index, name, *data);
    switch (outcome.kind) {
      case AddOutcome::Kind::Added:
        ++added;
        // A renamed replay counts in both added and renamed.
        if (outcome.renamed) ++renamed;
        names.push_back(outcome.name);
        break;
      case AddOutcome::Kind::Same:
        ++same;
        break;
      case AddOutcome::Kind::Bad:
        ++bad;
        break;
      // A refused write counts as bad and also sets `denied`.
      case AddOutcome::Kind::Denied:
        denied = true;
        ++bad;
        break;
    }
  }
  ordered_json j;
  j["added"] = added;
  j["same"] = same;
  j["renamed"] = renamed;
  j["bad"] = bad;
  j["denied"] = denied;
  j["names"] = std::move(names);
  return j;
}

CommandResult find_zips() {
  ordered_json out = ordered_json::array();
  const auto profile = platform::user_profile_dir();
  // Without a profile folder the answer is an empty list, not an error.
  if (!profile) return out;
  const std::string profile_text = platform::path_to_utf8(*profile);
  // A profile path that utf8_lossy would change also yields an empty list.
  if (utf8_lossy(profile_text) != profile_text) return out;
  std::vector<FoundZip> found;
  for (const char* sub : {"Downloads", "다운로드"}) {
    const fs::path folder = *profile / platform::path_from_utf8(sub);
    auto entries = platform::list_dir(folder);
    // A folder that cannot be listed is skipped.
    if (!entries) continue;
    for (const auto& e : *entries) {
      if (!e.ok) continue;
      std::string name = utf8_lossy(e.name);
      std::string lower = unicode_lower(name);
      // Matching is done on the lowered name, so QEL_Replays_1.ZIP is found too.
      if (!starts_with_lower(lower, "qel_replays_") || !lower.ends_with(".zip")) continue;
      found.push_back({path_text(folder / platform::path_from_utf8(e.name)), name, e.info.size, e.info.mtime_ms});
    }
  }
  zip_newest_first(found);
  for (const auto& z : found) out.push_back(found_zip_json(z));
  return out;
}

}  // namespace qel::replays
