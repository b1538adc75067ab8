#include "tune/writes.h"

#include <algorithm>
#include <limits>

#include "common/data_folder.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "tune/state.h"

namespace qel::tune {

namespace pf = qel::platform;

Status write_hkcu_dword(std::string_view key, std::string_view name, std::uint32_t number) {
  if (auto done = pf::reg_write(key, name, pf::RegValue::dword(number)); !done) {
    return std::unexpected(done.error().error.sentence);
  }
  return {};
}

Status delete_hkcu_value(std::string_view key, std::string_view name) {
  auto done = pf::reg_delete_value(key, name);
  if (done || done.error().kind == pf::RegFailure::MissingKey || done.error().kind == pf::RegFailure::MissingValue) {
    return {};
  }
  return std::unexpected(done.error().error.sentence);
}

Status write_gpu_preference(std::string_view exe_text, std::string_view value) {
  if (auto done = pf::reg_write(GPU_PREF_KEY, exe_text, pf::RegValue::sz(std::string(value))); !done) {
    return std::unexpected(done.error().error.sentence);
  }
  return {};
}

std::expected<int, std::string> set_power_scheme(std::string_view guid) {
  auto run = pf::run_tool("powercfg", {"/setactive", std::string(guid)});
  if (!run) return std::unexpected(run.error().sentence);
  return run->exit_code;
}

pf::SysResult<std::string> read_cfg_file(const std::filesystem::path& path) {
  if (auto finished = finish_pending_cfg_write(); !finished) return std::unexpected(finished.error());
  auto bytes = pf::read_file(path, std::numeric_limits<std::uint64_t>::max());
  if (!bytes) return std::unexpected(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

namespace {

// The pending write: game.cfg's path as UTF-8, one NUL, then the complete new content.
std::filesystem::path pending_file() { return data_dir() / std::string(CFG_PENDING_FILE); }

pf::SysResult<void> rewrite_in_place(const std::filesystem::path& path, std::string_view bytes) {
  return pf::write_file_synced(path, pf::as_bytes(bytes));
}

}  // namespace

pf::SysResult<void> write_cfg_file(const std::filesystem::path& path, std::string_view bytes) {
  if (auto open = pf::can_open_for_append(path); !open) return open;
  std::string pending = pf::path_to_utf8(path);
  pending += '\0';
  pending += bytes;
  if (auto saved = write_data_file(CFG_PENDING_FILE, pending, Durability::PowerCut); !saved) return saved;
  if (auto written = rewrite_in_place(path, bytes); !written) return written;
  (void)pf::remove_file(pending_file());
  return {};
}

pf::SysResult<void> finish_pending_cfg_write() {
  auto pending = pf::read_file(pending_file(), std::numeric_limits<std::uint64_t>::max());
  if (!pending) return pending.error().not_found() ? pf::SysResult<void>() : std::unexpected(pending.error());
  const auto nul = std::ranges::find(*pending, std::uint8_t{0});
  // Only a whole pending write is ever renamed into place; anything else was not written by us.
  if (nul != pending->end()) {
    const std::string_view text(reinterpret_cast<const char*>(pending->data()), pending->size());
    const size_t split = static_cast<size_t>(nul - pending->begin());
    const std::filesystem::path target = pf::path_from_utf8(text.substr(0, split));
    const std::string_view bytes = text.substr(split + 1);
    if (auto written = rewrite_in_place(target, bytes); !written && !written.error().not_found()) return written;
  }
  return pf::remove_file(pending_file());
}

bool path_exists(const std::filesystem::path& path) { return pf::file_info(path, false).has_value(); }

}  // namespace qel::tune
