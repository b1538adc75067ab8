/*
 * Lists the program's packed replays in Drive by paging through Drive's file-list endpoint with a
 * fixed query and field mask. parse_drive_page turns each answer into DriveFile records, and the
 * loop stops on the limits set in listing.h. The access token is fetched once per listing and
 * reused for every page. Each later page appends its percent-encoded page token to the same first
 * URL, and drive_file_json gives a record back in a fixed key order.
 */
#include "drive/listing.h"

#include <set>

namespace qel::drive {

namespace {

constexpr std::string_view kListQuery = "appProperties has { key='qel' and value='rep1' } and trashed=false";
constexpr std::string_view kListFields = "nextPageToken,files(id,name,size,createdTime,appProperties)";

// A missing key and a non-text value both give an empty string, so a partial entry still yields a
// record.
std::string text_or_empty(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

DrivePage parse_drive_page(const json& answer) {
  DrivePage page;
  if (!answer.is_object()) return page;
  if (auto files = answer.find("files"); files != answer.end() && files->is_array()) {
    for (const json& f : *files) {
      if (!f.is_object()) continue;
      auto id = f.find("id");
      if (id == f.end() || !id->is_string()) continue;
      DriveFile file;
      file.id = id->get<std::string>();
      file.name = text_or_empty(f, "name");
      auto size = f.find("size");
      // Drive sends size as decimal text; json_unsigned takes that or a number, e.g. "12345" gives
      // 12345 and "-3" gives 0.
      file.size = json_unsigned(size == f.end() ? nullptr : &*size);
      file.created = text_or_empty(f, "createdTime");
      // The hash and unpacked size come from the h and rs properties written at upload; a file
      // without them keeps an empty hash and 0.
      if (auto props = f.find("appProperties"); props != f.end() && props->is_object()) {
        file.hash = text_or_empty(*props, "h");
        auto rs = props->find("rs");
        file.rep_size = json_unsigned(rs == props->end() ? nullptr : &*rs);
      }
      page.files.push_back(std::move(file));
    }
  }
  if (auto token = answer.find("nextPageToken"); token != answer.end() && token->is_string())
    page.next_page_token = token->get<std::string>();
  return page;
}

std::expected<std::vector<DriveFile>, std::string> list_drive_replays() {
  auto token = drive_access();
  if (!token) return std::unexpected(token.error());
  std::vector<DriveFile> list;
  std::optional<std::string> page_token;
  std::set<std::string> sent;  // page tokens already asked for in this listing
  std::size_t empty_run = 0;
  const std::string first = drive_api_base() + "/files?q=" + percent_encode(kListQuery) +
                            "&orderBy=createdTime%20desc&pageSize=200&spaces=drive&fields=" +
                            percent_encode(kListFields);
  for (std::size_t pages = 1;; ++pages) {
    DriveRequest request;
    request.url = page_token ? first + "&pageToken=" + percent_encode(*page_token) : first;
    request.token = *token;
    // The token is recorded after it is placed in this URL; the moved-from value is never read,
    // because page_token is reassigned before the next round or the loop returns.
    if (page_token) sent.insert(std::move(*page_token));
    auto answer = drive_json(request);
    if (!answer) return std::unexpected(drive_error_text(answer.error()));
    DrivePage page = parse_drive_page(*answer);
    // Counts consecutive pages without files; any page with files resets the run to 0.
    empty_run = page.files.empty() ? empty_run + 1 : 0;
    for (auto& f : page.files) list.push_back(std::move(f));
    // Drive may send empty or short pages before the end, so one empty page does not end the
    // listing; a token that is empty or repeats, a long run of empty pages, or too many pages do.
    if (!page.next_page_token || page.next_page_token->empty() || sent.contains(*page.next_page_token) ||
        list.size() >= LISTING_STOP || empty_run >= LISTING_EMPTY_RUN || pages >= LISTING_MAX_PAGES)
      return list;
    page_token = std::move(page.next_page_token);
  }
}

ordered_json drive_file_json(const DriveFile& file) {
  ordered_json j;
  j["id"] = file.id;
  j["name"] = file.name;
  j["size"] = file.size;
  j["created"] = file.created;
  j["hash"] = file.hash;
  j["rep_size"] = file.rep_size;
  return j;
}

}  // namespace qel::drive
