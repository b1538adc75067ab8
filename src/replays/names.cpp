/*
 * Decides which names and bytes count as replays, and reads one replay file whole.
 * check_replay_name and is_reserved_device_name judge names that come from outside before they are
 * joined to a folder; read_replay_file combines the name test with a check of kind and size and a
 * bounded read.
 */
#include "replays/names.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/regular_files.h"
#include "replays/text.h"

namespace qel::replays {
namespace {

constexpr const char* kOnlyReplays = "리플레이(.rep) 파일만 열 수 있습니다.";
constexpr const char* kReadFailed = "파일을 읽지 못했습니다 — 게임이 아직 쓰는 중일 수 있습니다.";

}  // namespace

bool has_rep_extension(std::string_view name) {
  // No character other than R, E and P lower-cases to r, e or p, so folding the last four
  // ASCII bytes decides the same as lower-casing the whole name.
  if (name.size() < 4) return false;
  std::string_view tail = name.substr(name.size() - 4);
  // Only A to Z are shifted, by 32; every other byte, UTF-8 lead bytes included, stays as it is.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return tail[0] == '.' && lower(tail[1]) == 'r' && lower(tail[2]) == 'e' && lower(tail[3]) == 'p';
}

// ".rep" alone has four bytes and passes has_rep_extension, but not this test: a character must
// come before the dot.
bool is_rep_file_name(std::string_view name) { return name.size() >= 5 && has_rep_extension(name); }

Status check_replay_name(std::string_view name) {
  auto refuse = [&] { return std::unexpected("이름이 올바르지 않습니다: " + std::string(name)); };
  if (name.empty()) return refuse();
  // With no separator or drive colon, the name cannot leave the folder it is joined to.
  if (name.find_first_of("\\/:") != std::string_view::npos) return refuse();
  if (name == "." || name == "..") return refuse();
  if (!has_rep_extension(name)) return refuse();
  return {};
}

bool is_replay_bytes(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kMagic[] = {'R', 'e', 'p', 'l', 'a', 'y'};
  // 18 is where the six magic bytes end: offset 12 plus 6.
  if (bytes.size() < 18) return false;
  for (std::size_t i = 0; i < 6; ++i)
    if (bytes[12 + i] != kMagic[i]) return false;
  return true;
}

bool is_reserved_device_name(std::string_view name) {
  // "Con .x.rep" gives the stem "Con ", then "Con" without its blank, which matches; "com12" has a
  // two-byte tail that is no superscript, so it does not.
  std::string_view stem = name.substr(0, name.find('.'));
  while (stem.ends_with(' ')) stem.remove_suffix(1);
  auto is = [&](std::string_view word) { return ascii_iequal(stem.substr(0, 3), word); };
  if (stem.size() == 3) return is("con") || is("prn") || is("aux") || is("nul");
  if (stem.size() < 4 || !(is("com") || is("lpt"))) return false;
  std::string_view digit = stem.substr(3);
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  // A superscript digit is two bytes in UTF-8, so a stem such as "LPT" plus one of them is five
  // bytes long.
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";  // ¹ ² ³ in UTF-8
}

bool is_plain_name(std::string_view name) { return name.size() <= MAX_NAME_BYTES && !is_reserved_device_name(name); }

std::expected<Bytes, std::string> read_replay_file(const std::filesystem::path& path) {
  const std::filesystem::path last = path.filename();
  const std::string name = platform::path_to_utf8(last);
  if (name.empty() || !is_rep_file_name(name)) return std::unexpected(kOnlyReplays);
  // A name that is not valid UTF-8 changes under utf8_lossy and is refused.
  if (utf8_lossy(name) != name) return std::unexpected(kOnlyReplays);  // not valid text
  auto info = platform::file_info(path, true);
  if (!info) return std::unexpected("그 파일을 찾지 못했습니다.");
  if (info->kind != platform::FileKind::File) return std::unexpected(kOnlyReplays);
  if (info->size > MAX_REPLAY_BYTES) return std::unexpected("파일이 너무 큽니다.");
  // The size known before reading decides first; an empty file is refused as well.
  if (info->size == 0) return std::unexpected("빈 파일입니다.");
  // One byte past the limit tells a file that grew while it was read.
  auto bytes = platform::read_regular_file(path, MAX_REPLAY_BYTES + 1, false);
  if (!bytes) return std::unexpected(kReadFailed);
  if (bytes->size() > MAX_REPLAY_BYTES) return std::unexpected("파일이 너무 큽니다.");
  return std::move(*bytes);
}

}  // namespace qel::replays
