/*
 * Moves replays between the local replay folder and Drive. An upload finds or creates one tagged
 * Drive folder, then for each item reads the local file, skips duplicates by content hash, gzips
 * it and sends one multipart request carrying the hash and unpacked size as app properties. A
 * download fetches each file's media, unpacks it, checks the hash, adds it through the replay
 * folder index and can move the Drive copy to the trash. Both count outcomes per item and end the
 * batch early only on network and sign-in failures, plus refusal for uploads.
 */
#include "drive/transfer.h"

#include <set>

#include "drive/listing.h"
#include "drive/packing.h"
#include "platform/regular_files.h"
#include "platform/paths.h"
#include "replays/folder_index.h"
#include "replays/game_folders.h"
#include "replays/names.h"
#include "replays/text.h"

namespace qel::drive {

namespace {

constexpr std::string_view kFolderQuery =
    "mimeType='application/vnd.google-apps.folder' and appProperties has { key='qel' and value='folder' } and "
    "trashed=false";
constexpr std::string_view kFolderMime = "application/vnd.google-apps.folder";
constexpr std::string_view kDescription = "QEL 리플레이 — gzip 으로 줄인 파일입니다. 풀면 원래 .rep 가 됩니다.";
constexpr std::string_view kNoWriteAccess =
    "replay 폴더에 쓸 권한이 없습니다. 「리플레이 정리」 탭에서 「쓰기 권한 받기」를 먼저 해 주세요.";

// The tagged folder that receives uploads: the first one Drive answers, else a new one.
std::expected<std::string, ErrorKind> find_or_make_folder(const std::string& token) {
  DriveRequest lookup;
  lookup.url = drive_api_base() + "/files?q=" + percent_encode(kFolderQuery) + "&fields=" +
               percent_encode("files(id)") + "&pageSize=10&spaces=drive";
  lookup.token = token;
  auto answer = drive_json(lookup);
  if (!answer) return std::unexpected(answer.error());
  DrivePage page = parse_drive_page(*answer);
  // With several tagged folders, whichever one Drive lists first receives the uploads; the lookup
  // asks for no ordering.
  if (!page.files.empty()) return page.files.front().id;

  // The qel=folder tag is what lets the lookup above find this folder on later uploads.
  const json meta = {{"appProperties", {{"qel", "folder"}}}, {"mimeType", kFolderMime}, {"name", DRIVE_FOLDER_NAME}};
  const std::string body = meta.dump();
  DriveRequest create;
  create.method = "POST";
  create.url = drive_api_base() + "/files?fields=id";
  create.token = token;
  create.content_type = "application/json";
  create.body = body;
  auto made = drive_json(create);
  if (!made) return std::unexpected(made.error());
  // A created folder without a text id counts as an unreadable answer.
  if (!made->is_object() || !made->contains("id") || !(*made)["id"].is_string()) return std::unexpected("json");
  return (*made)["id"].get<std::string>();
}

// A Drive name the program is willing to give a packed replay.
bool good_drive_name(const std::string& name) {
  // The ending is checked on the lowered text, so .REP.GZ passes while the name keeps its own
  // case.
  if (!replays::unicode_lower(name).ends_with(".rep.gz")) return false;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // Path separators, the colon and ASCII control bytes are refused.
    if (c == '\\' || c == '/' || c == ':' || c < 0x20 || c == 0x7F) return false;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F) return false;
    // Code points are counted by skipping UTF-8 continuation bytes, so 255 Korean syllables of 3
    // bytes each pass though they take 765 bytes.
    if ((c & 0xC0) != 0x80) ++chars;
  }
  return chars <= 255;
}

}  // namespace

std::expected<std::string, ErrorKind> upload_drive_file(const std::string& token, const std::string& folder,
                                                        const std::string& drive_name,
                                                        std::span<const std::uint8_t> packed,
                                                        const std::string& hash, std::uint64_t size) {
  // rs holds the unpacked size as decimal text, which the listing reads back with json_unsigned.
  const json meta = {
      {"appProperties", {{"h", hash}, {"qel", "rep1"}, {"rs", std::to_string(size)}}},
      {"description", kDescription},
      {"mimeType", "application/gzip"},
      {"name", drive_name},
      {"parents", json::array({folder})},
  };
  const std::string boundary = "qel" + hash + "x";
  std::string body;
  body.reserve(packed.size() + 1024);
  // A multipart/related body: the JSON metadata part first, then the packed bytes, closed by the
  // boundary followed by two dashes.
  body += "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
  body += meta.dump();
  body += "\r\n--" + boundary + "\r\nContent-Type: application/gzip\r\n\r\n";
  body.append(reinterpret_cast<const char*>(packed.data()), packed.size());
  body += "\r\n--" + boundary + "--";

  DriveRequest request;
  request.method = "POST";
  request.url = drive_upload_base() + "/files?uploadType=multipart&fields=id";
  request.token = token;
  request.content_type = "multipart/related; boundary=" + boundary;
  // body is a view of the local string, which lives until drive_json returns.
  request.body = body;
  auto answer = drive_json(request);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->is_object() || !answer->contains("id") || !(*answer)["id"].is_string())
    return std::unexpected("json");
  return (*answer)["id"].get<std::string>();
}

std::expected<UploadResult, std::string> upload_drive_replays(const std::vector<UploadItem>& items,
                                                              const std::vector<std::string>& have) {
  // The replay folder and the token are checked before any network work, and the folder lookup
  // happens once per batch.
  auto dir = replays::require_replay_dir();
  if (!dir) return std::unexpected(dir.error());
  auto token = drive_access();
  if (!token) return std::unexpected(token.error());
  auto folder = find_or_make_folder(*token);
  if (!folder) return std::unexpected(drive_error_text(folder.error()));

  // known starts from the hashes the caller reports for Drive and grows with each upload, so two
  // identical local files in one batch are sent once.
  std::set<std::string> known(have.begin(), have.end());
  UploadResult result;
  for (const auto& [local, drive_name] : items) {
    // Bad names count as failed, not skipped.
    if (!replays::check_replay_name(local) || !good_drive_name(drive_name)) {
      ++result.failed;
      continue;
    }
    // Reading one byte past the limit lets an oversize file be recognised without reading all of
    // it.
    auto bytes = platform::read_regular_file(*dir / platform::path_from_utf8(local), MAX_REPLAY_BYTES + 1, false);
    if (!bytes) {
      ++result.failed;
      continue;
    }
    // Oversize files and bytes that are not a replay are skipped, not failed.
    if (bytes->size() > MAX_REPLAY_BYTES || !replays::is_replay_bytes(*bytes)) {
      ++result.skipped;
      continue;
    }
    const std::string hash = content_hash(*bytes);
    // A duplicate's hash is reported in hashes just as an uploaded one's is.
    if (known.contains(hash)) {
      ++result.skipped;
      result.hashes.push_back(hash);
      continue;
    }
    const Bytes packed = gzip_replay(*bytes);
    auto id = upload_drive_file(*token, *folder, drive_name, packed, hash, bytes->size());
    if (!id) {
      const ErrorKind& kind = id.error();
      // These kinds end the whole batch with a sentence and drop the counts so far; any other
      // kind, such as "http 500" or "json", fails only this item.
      if (kind == "net" || kind == "auth" || kind == "forbidden") return std::unexpected(drive_error_text(kind));
      ++result.failed;
      continue;
    }
    ++result.sent;
    known.insert(hash);
    result.hashes.push_back(hash);
  }
  return result;
}

std::expected<Bytes, ErrorKind> download_drive_file(const std::string& token, const std::string& id) {
  DriveRequest request;
  request.url = drive_api_base() + "/files/" + percent_encode(id) + "?alt=media";
  request.token = token;
  // A media body over the replay limit is "too-big", which fails only this item.
  request.max_body = MAX_REPLAY_BYTES;
  auto reply = drive_request(request);
  if (!reply) return std::unexpected(reply.error());
  Bytes bytes(reply->body.begin(), reply->body.end());
  return bytes;
}

std::expected<DownloadResult, std::string> download_drive_replays(const std::vector<DownloadItem>& items,
                                                                  bool trash_after) {
  auto dir = replays::require_replay_dir();
  if (!dir) return std::unexpected(dir.error());
  auto token = drive_access();
  if (!token) return std::unexpected(token.error());
  auto index = replays::index_replay_dir(*dir);
  if (!index) return std::unexpected(index.error());

  DownloadResult result;
  for (const auto& [id, name, hash] : items) {
    auto packed = download_drive_file(*token, id);
    if (!packed) {
      // Only net and auth end the batch; a missing, forbidden or oversize file fails just this
      // item.
      if (packed.error() == "net" || packed.error() == "auth") return std::unexpected(drive_error_text(packed.error()));
      ++result.failed;
      continue;
    }
    auto bytes = gunzip_replay(*packed);
    // The packed copy is released before hashing and adding, so it is not held alongside the
    // unpacked bytes.
    packed->clear();
    packed->shrink_to_fit();
    // An empty expected hash skips the check; a mismatch counts as failed and nothing is written.
    if (!bytes || (!hash.empty() && content_hash(*bytes) != hash)) {
      ++result.failed;
      continue;
    }
    const replays::AddOutcome outcome = replays::add_replay(*index, strip_gz_suffix(name), *bytes);
    using Kind = replays::AddOutcome::Kind;
    switch (outcome.kind) {
      case Kind::Added:
        ++result.added;
        result.names.push_back(outcome.name);
        break;
      case Kind::Same:
        ++result.same;
        break;
      // Denied is remembered for the whole batch and otherwise counts as failed.
      case Kind::Denied:
        result.denied = true;
        [[fallthrough]];
      case Kind::Bad:
        ++result.failed;
        // This continue moves on to the next item, skipping the trash step.
        continue;
    }
    // Only a replay now safely in the folder leaves Drive: one added, or one whose very
    // content was already there (Same; a name taken by another file gives a new name).
    if (trash_after) {
      DriveRequest trash;
      trash.method = "PATCH";
      trash.url = drive_api_base() + "/files/" + percent_encode(id) + "?fields=id";
      trash.token = *token;
      trash.content_type = "application/json";
      trash.body = R"({"trashed":true})";
      // A failed trash shows only as a smaller trashed count; the replay stays added.
      if (drive_request(trash)) ++result.trashed;
    }
  }
  // The write-access sentence replaces the result only when nothing was added, e.g. 3 denied and 1
  // added still returns the counts with denied true.
  if (result.denied && result.added == 0) return std::unexpected(std::string(kNoWriteAccess));
  return result;
}

ordered_json upload_result_json(const UploadResult& r) {
  ordered_json j;
  j["sent"] = r.sent;
  j["skipped"] = r.skipped;
  j["failed"] = r.failed;
  j["hashes"] = r.hashes;
  return j;
}

ordered_json download_result_json(const DownloadResult& r) {
  ordered_json j;
  j["added"] = r.added;
  j["same"] = r.same;
  j["failed"] = r.failed;
  j["trashed"] = r.trashed;
  j["denied"] = r.denied;
  j["names"] = r.names;
  return j;
}

}  // namespace qel::drive
