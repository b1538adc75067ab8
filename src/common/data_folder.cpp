#include "common/data_folder.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/json_text.h"
#include "platform/whole_files.h"

namespace qel {
namespace fs = std::filesystem;
namespace pf = qel::platform;

namespace {

// Far above any file the program keeps; a larger file reads as unusable.
constexpr std::uint64_t kMaxJsonFile = 256u << 20;

const char* const kDataFolder = "QEL-Helper";
const char* const kNickFolder = "QEL 리플레이";

}  // namespace

fs::path data_dir() {
  fs::path dir = pf::local_app_data_var().value_or(pf::temp_dir()) / kDataFolder;
  (void)pf::create_dirs(dir);
  return dir;
}

fs::path nick_dir() {
  if (auto profile = pf::user_profile_dir()) return *profile / "Documents" / pf::path_from_utf8(kNickFolder);
  return pf::temp_dir() / pf::path_from_utf8(kNickFolder);
}

std::string json_file_text(const json& value) {
  // nlohmann's json keeps object members sorted by byte order, escapes exactly the characters
  // JSON requires (control characters as lower-case \u00xx) and leaves the rest as UTF-8.
  return value.dump(2, ' ', false, json::error_handler_t::replace);
}

pf::SysResult<void> write_data_file(std::string_view name, std::string_view bytes, Durability durability) {
  const bool durable = durability == Durability::PowerCut;
  fs::path dir = data_dir();
  if (auto entries = pf::list_dir(dir)) pf::remove_stale_temporaries(dir, *entries);
  auto placed = pf::place_file(
      dir, pf::path_from_utf8(name),
      [&](const fs::path& temporary) {
        return durable ? pf::create_new_file_synced(temporary, pf::as_bytes(bytes))
                       : pf::create_new_file(temporary, pf::as_bytes(bytes));
      },
      pf::RenameMode::Replace);
  if (!placed) return placed;
  return durable ? pf::sync_folder(dir) : pf::SysResult<void>();
}

Status write_json_file(std::string_view name, const json& value) {
  auto written = write_data_file(name, json_file_text(value), Durability::Crash);
  if (!written) return std::unexpected(written.error().sentence);
  return {};
}

json read_json_file(std::string_view name) {
  auto bytes = pf::read_file(data_dir() / pf::path_from_utf8(name), kMaxJsonFile);
  if (!bytes) return json::object();
  // The parser would skip a byte-order mark; the files never carry one, so one makes it unusable.
  static constexpr std::uint8_t bom[] = {0xEF, 0xBB, 0xBF};
  if (bytes->size() >= 3 && std::equal(bom, bom + 3, bytes->begin())) return json::object();
  return pf::parse_json_text(*bytes).value_or(json::object());
}

}  // namespace qel
