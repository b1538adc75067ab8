#include "drive/listing.h"

namespace qel::drive {

namespace {

constexpr std::string_view kListQuery = "appProperties has { key='qel' and value='rep1' } and trashed=false";
constexpr std::string_view kListFields = "nextPageToken,files(id,name,size,createdTime,appProperties)";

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
      file.size = json_unsigned(size == f.end() ? nullptr : &*size);
      file.created = text_or_empty(f, "createdTime");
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
  const std::string first = drive_api_base() + "/files?q=" + percent_encode(kListQuery) +
                            "&orderBy=createdTime%20desc&pageSize=200&spaces=drive&fields=" +
                            percent_encode(kListFields);
  while (true) {
    DriveRequest request;
    request.url = page_token ? first + "&pageToken=" + percent_encode(*page_token) : first;
    request.token = *token;
    auto answer = drive_json(request);
    if (!answer) return std::unexpected(drive_error_text(answer.error()));
    DrivePage page = parse_drive_page(*answer);
    for (auto& f : page.files) list.push_back(std::move(f));
    if (!page.next_page_token || list.size() >= LISTING_STOP) return list;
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
