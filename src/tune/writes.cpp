/*
 * Makes the tuning's changes: registry values under the current user, the active power scheme, and
 * game.cfg. Each platform failure is handed back as its system error sentence. game.cfg is
 * rewritten recoverably. write_cfg_file first saves a pending record of the path, the old content
 * and the new content to the data folder, then rewrites the file, then removes the record. If a
 * rewrite is cut off, the record is still there when read_cfg_file next runs
 * finish_pending_cfg_write. That function uses interrupted_cfg_write to decide whether the current
 * file can only be a half-done rewrite, and if so completes it.
 */
#include "tune/writes.h"

#include <algorithm>
#include <limits>
#include <optional>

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
  // A missing key or value counts as success, so deleting twice, or deleting a value that was
  // never written, both succeed. Any other failure keeps its sentence.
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
  // A nonzero exit code is still a success value; only a tool that could not be run becomes an
  // error.
  return run->exit_code;
}

pf::SysResult<std::string> read_cfg_file(const std::filesystem::path& path) {
  // A read is refused while a pending record exists and cannot be finished, so a half-written file
  // is never returned.
  if (auto finished = finish_pending_cfg_write(); !finished) return std::unexpected(finished.error());
  auto bytes = pf::read_file(path, std::numeric_limits<std::uint64_t>::max());
  if (!bytes) return std::unexpected(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

namespace {

// The pending write: game.cfg's path as UTF-8, NUL, the old content's length in decimal, NUL,
// then the old content followed by the new.
std::filesystem::path pending_file() { return data_dir() / std::string(CFG_PENDING_FILE); }

struct Pending {
  std::filesystem::path target;
  std::string_view old, next;
};

std::optional<Pending> parse_pending(std::string_view text) {
  const size_t first = text.find('\0');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = text.find('\0', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view digits = text.substr(first + 1, second - first - 1);
  // Digits only and at most 18 of them keeps the value below 10^18, so stoull can neither reject
  // nor overflow it.
  if (digits.empty() || digits.size() > 18 || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const size_t old_size = std::stoull(std::string(digits));
  const std::string_view contents = text.substr(second + 1);
  // A length past the end means a cut record; it is treated as not ours. Example: "p\0" "3\0"
  // "abcXYZW" gives old "abc" and next "XYZW".
  if (old_size > contents.size()) return std::nullopt;
  return Pending{pf::path_from_utf8(text.substr(0, first)), contents.substr(0, old_size), contents.substr(old_size)};
}

}  // namespace

bool interrupted_cfg_write(std::string_view now, std::string_view old, std::string_view next) {
  if (now == old || next.starts_with(now)) return true;
  // Example with old "abcdef" and next "XY": "XYcdef" has old's length and passes, because same is
  // 2 and the rest matches old from index 2.
  if (now.size() != old.size() && now.size() != std::max(old.size(), next.size())) return false;
  const size_t same = static_cast<size_t>(std::ranges::mismatch(now, next).in1 - now.begin());
  // Past old's end the expected byte is zero. Example: old "ab", next "WXYZ", now "WX\0\0".
  for (size_t i = same; i < now.size(); ++i) {
    if (now[i] != (i < old.size() ? old[i] : '\0')) return false;
  }
  return true;
}

std::expected<void, CfgWriteFailure> write_cfg_file(const std::filesystem::path& path, std::string_view old,
                                                    std::string_view next) {
  auto failed = [](pf::SysError e) { return std::unexpected(CfgWriteFailure{false, std::move(e)}); };
  // The read-only answer carries an empty SysError; callers go by the flag.
  if (pf::read_only(path)) return std::unexpected(CfgWriteFailure{true, {}});
  // Checked before the record is saved, so a refused open leaves nothing pending.
  if (auto open = pf::can_open_for_append(path); !open) return failed(open.error());
  std::string pending = pf::path_to_utf8(path);
  pending += '\0';
  pending += std::to_string(old.size());
  pending += '\0';
  pending += old;
  pending += next;
  // Flushed against power loss before game.cfg is touched. If saving fails, game.cfg is left
  // unchanged.
  if (auto saved = write_data_file(CFG_PENDING_FILE, pending, Durability::PowerCut); !saved) return failed(saved.error());
  auto written = pf::rewrite_file(path, pf::as_bytes(next));
  // Kept only when game.cfg may be cut; a rewrite refused before any byte changed (a full disk,
  // say) leaves game.cfg as it was and nothing for the next start to do.
  if (written || !written.error().changed) (void)pf::remove_file(pending_file());
  if (!written) return failed(written.error().error);
  return {};
}

pf::SysResult<void> finish_pending_cfg_write() {
  auto stored = pf::read_file(pending_file(), std::numeric_limits<std::uint64_t>::max());
  if (!stored) return stored.error().not_found() ? pf::SysResult<void>() : std::unexpected(stored.error());
  const std::string_view text(reinterpret_cast<const char*>(stored->data()), stored->size());
  // Only a whole pending write is ever renamed into place; anything else was not written by us.
  if (const auto pending = parse_pending(text)) {
    auto now = pf::read_file(pending->target, std::numeric_limits<std::uint64_t>::max());
    // A vanished target is not an error. ours stays false and the record is dropped below.
    if (!now && !now.error().not_found()) return std::unexpected(now.error());
    const bool ours =
        now && interrupted_cfg_write({reinterpret_cast<const char*>(now->data()), now->size()}, pending->old, pending->next);
    if (ours) {
      auto written = pf::rewrite_file(pending->target, pf::as_bytes(pending->next));
      // Any other rewrite failure returns before the removal, so the record is kept for the next
      // try.
      if (!written && !written.error().error.not_found()) return std::unexpected(written.error().error);
    }
  }
  return pf::remove_file(pending_file());
}

// Passing false to file_info makes a dangling link still count as existing.
bool path_exists(const std::filesystem::path& path) { return pf::file_info(path, false).has_value(); }

}  // namespace qel::tune
