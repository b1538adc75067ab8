/*
 * Indexes a replay folder and stores new replays in it. index_replay_dir lists the folder once,
 * keeping each entry's lower-cased name for collision checks and queuing ".rep" paths by size
 * without reading them. add_replay then reads that queue lazily to detect duplicate content by
 * SHA-256 and picks a free name before writing. One index should serve every add to its folder,
 * because add_replay records each stored name and digest so later adds see earlier ones.
 */
#include "replays/folder_index.h"

#include <cstdio>

#include "platform/digest.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/regular_files.h"
#include "replays/names.h"
#include "replays/text.h"
#include "platform/whole_files.h"
#include "replays/whole_files.h"

namespace qel::replays {
namespace {

// Little-endian. Callers must keep off + 1 in range; original_replay_name does so with its size
// check.
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t off) {
  return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}

std::uint64_t u64_at(std::span<const std::uint8_t> b, std::size_t off) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v |= std::uint64_t{b[off + i]} << (8 * i);
  return v;
}

AddOutcome outcome(AddOutcome::Kind kind) {
  AddOutcome o;
  o.kind = kind;
  return o;
}

// The first of name's stem + "_2.rep", "_3.rep", ... not in `names` (lower-cased). The names
// chosen are ASCII, so a stem is cut by bytes where the suffix would make the name too long.
std::string next_free_name(const std::set<std::string>& names, const std::string& name) {
  // The name is taken to end with the four-byte ".rep". With "game.rep" and "game_2.rep" taken,
  // the result is "game_3.rep".
  const std::string stem = name.substr(0, name.size() - 4);
  for (std::uint64_t k = 2;; ++k) {
    const std::string tail = "_" + std::to_string(k) + ".rep";
    // The stem is cut so the candidate stays within MAX_NAME_BYTES; a short stem is kept whole.
    std::string candidate = stem.substr(0, MAX_NAME_BYTES - tail.size()) + tail;
    if (!names.contains(unicode_lower(candidate))) return candidate;
  }
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  // Each digest byte gives two digits, high nibble first, so 0x3a becomes "3a".
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : platform::sha256(bytes)) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::optional<std::string> original_replay_name(std::span<const std::uint8_t> bytes) {
  // 144 bytes cover the last field read, the eight bytes at 136 to 143.
  if (bytes.size() < 144) return std::nullopt;
  const unsigned year = u16_at(bytes, 108), month = u16_at(bytes, 110), dow = u16_at(bytes, 112),
                 day = u16_at(bytes, 114), hour = u16_at(bytes, 116), minute = u16_at(bytes, 118),
                 second = u16_at(bytes, 120), ms = u16_at(bytes, 122);
  if (year < 2020 || year > 2100 || month < 1 || month > 12 || dow > 6 || day < 1 || day > 31 ||
      hour > 23 || minute > 59 || second > 59 || ms > 999)
    return std::nullopt;
  char base[64];
  std::snprintf(base, sizeof base, "VozAdoviz_%04u_%02u_%02u_%02u_%02u_%04u", year, month, day, hour,
                minute, ms);
  // The date becomes one comparable number, e.g. year 2030, month 1, day 2 gives 20300102, which
  // is checked against the cutoff.
  const bool numbered = year * 10000 + month * 100 + day >= 2026'09'23u;
  if (!numbered) return std::string(base) + ".rep";
  const std::uint64_t match = u64_at(bytes, 136);
  if (match < 1'000'000'000'000'000ULL) return std::nullopt;
  return std::string(base) + "_" + std::to_string(match) + ".rep";
}

std::expected<ReplayFolderIndex, std::string> index_replay_dir(const std::filesystem::path& dir) {
  auto entries = platform::list_dir(dir);
  if (!entries) return std::unexpected(entries.error().sentence);
  platform::remove_stale_temporaries(dir, *entries);
  ReplayFolderIndex index;
  index.dir = dir;
  for (const auto& e : *entries) {
    if (!e.ok || platform::is_own_temporary(e.name)) continue;
    std::string text = utf8_lossy(e.name);
    index.names.insert(unicode_lower(text));
    // Only paths are queued, and a file is read only when a replay of its size arrives. Entries
    // without the extension still reserve their names.
    if (has_rep_extension(text)) index.by_size[e.info.size].unread.push_back(dir / platform::path_from_utf8(e.name));
  }
  return index;
}

AddOutcome add_replay(ReplayFolderIndex& index, const std::string& name,
                      std::span<const std::uint8_t> bytes) {
  using Kind = AddOutcome::Kind;
  if (!is_replay_bytes(bytes)) return outcome(Kind::Bad);
  const std::string h = sha256_hex(bytes);

  // operator[] creates an empty group for a new size, so the digest insert after storing has a
  // place to go.
  SizeGroup& same_size = index.by_size[bytes.size()];
  ++index.comparisons;
  if (same_size.digests.contains(h)) return outcome(Kind::Same);
  while (!same_size.unread.empty()) {
    // Each path is popped whether or not it could be read, so no file is read twice. Digests stay
    // in the group after a match, so later adds of that size need no rereading.
    auto content = platform::read_regular_file(same_size.unread.back(), bytes.size() + 1, false);
    same_size.unread.pop_back();
    ++index.files_read;
    if (!content) continue;  // an unreadable file matches nothing
    // insert returns an iterator to the digest whether it was new or already present, which is
    // then compared with h.
    const bool same = same_size.digests.insert(sha256_hex(*content)).first->compare(h) == 0;
    ++index.comparisons;
    if (same) return outcome(Kind::Same);
  }

  std::string chosen;
  // Name preference: the requested name when it passes every check, then the name rebuilt from the
  // header, then one made from the digest.
  if (is_ascii(name) && check_replay_name(name) && is_plain_name(name))
    chosen = name;
  else if (auto original = original_replay_name(bytes))
    chosen = *original;
  else
    chosen = "VozAdoviz_import_" + h.substr(0, 12) + ".rep";
  // Other content (or a folder) holds the name: this replay is another match.
  if (index.names.contains(unicode_lower(chosen))) chosen = next_free_name(index.names, chosen);
  // The key is taken now because chosen is moved into the result below.
  std::string key = unicode_lower(chosen);

  // A denied store reports Denied and any other failure Bad; the index is left unchanged, so a
  // retry sees the same state.
  if (auto written = store_new_file(index.dir, chosen, bytes); !written)
    return outcome(written.error().denied() ? Kind::Denied : Kind::Bad);

  index.names.insert(std::move(key));
  same_size.digests.insert(h);
  AddOutcome added = outcome(Kind::Added);
  // renamed is false only when the stored name matches the requested one byte for byte.
  added.renamed = chosen != name;
  added.name = std::move(chosen);
  return added;
}

}  // namespace qel::replays
