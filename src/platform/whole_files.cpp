/*
 * Writes a file whole by creating it under a random temporary name in the target folder, then
 * renaming it onto the target. Leftovers are cleared later. A temporary name is the prefix, 16
 * lower-case hex digits from eight random bytes, and the suffix. is_own_temporary accepts exactly
 * that shape, so cleanup removes only such files, and only those last modified over an hour ago.
 */
#include "platform/whole_files.h"

#include <chrono>
#include <string>

#include "platform/paths.h"
#include "platform/random.h"

namespace qel::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = ".qel-helper-";
constexpr std::string_view kSuffix = ".part";
constexpr std::size_t kHexDigits = 16;
// One hour in milliseconds: 3,600,000.
constexpr std::uint64_t kStaleMs = 60 * 60 * 1000;

std::string temporary_name() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint8_t random[kHexDigits / 2] = {};
  (void)fill_random(random);  // a failure leaves zeros: the create-new still never clashes
  std::string name(kPrefix);
  for (std::uint8_t b : random) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return name + std::string(kSuffix);
}

}  // namespace

SysResult<void> place_file(const fs::path& dir, const fs::path& name, const CreateNew& write, RenameMode mode) {
  fs::path temporary;
  // write must fail with an already-exists error when the name is taken; only then is a fresh name
  // tried, four attempts in all (0 to 3), and any other error returns at once.
  for (int attempt = 0;; ++attempt) {
    temporary = dir / temporary_name();
    auto written = write(temporary);
    if (written) break;
    if (!written.error().already_exists() || attempt == 3) return written;
  }
  auto moved = rename_file(temporary, dir / name, mode);
  // A failed rename would leave the temporary behind, so it is removed and the rename's error
  // returned.
  if (!moved) (void)remove_file(temporary);
  return moved;
}

bool is_own_temporary(std::string_view name) {
  // Length first: 12 + 16 + 5 = 33 characters exactly.
  if (name.size() != kPrefix.size() + kHexDigits + kSuffix.size()) return false;
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  for (char c : name.substr(kPrefix.size(), kHexDigits))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void remove_stale_temporaries(const fs::path& dir, const std::vector<DirEntry>& entries) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  for (const auto& e : entries) {
    if (!e.ok || e.info.kind != FileKind::File || !is_own_temporary(e.name)) continue;
    // A file written at time t is removed only once now exceeds t + 3,600,000 ms; a failed removal
    // is ignored.
    if (e.info.mtime_ms + kStaleMs < static_cast<std::uint64_t>(now)) (void)remove_file(dir / path_from_utf8(e.name));
  }
}

}  // namespace qel::platform
