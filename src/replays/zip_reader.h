// Reading ZIP archives for the import: the whole central directory is read when the archive
// opens, and each entry's data is read raw and unpacked here, so that every check is ours.
//
// ZipArchive::open(path): the archive, or nothing when it cannot be read as a ZIP archive
//     (not an archive, damaged or incomplete central directory, split over several disks).
// entries(): in central-directory order; `name` decoded as UTF-8 when the entry is flagged so,
//     else from the Unicode path extra field (0x7075) when that matches the raw name, else as
//     code page 437.
// read(i, limit): the entry's data. Fails when the entry is encrypted, packed with a method
//     other than stored or deflate, its local header does not begin with 50 4B 03 04 (Open),
//     or its data cannot be read, unpacks to another size than declared (never more than the
//     declared size is produced), or fails its CRC-32 (Read). `before_read` runs after the
//     entry opened and before any data is read; answering false ends with Skipped.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::replays {

struct ZipEntry {
  std::string name;          // decoded, valid UTF-8
  std::uint64_t size = 0;    // declared uncompressed size
  std::uint64_t packed = 0;  // declared compressed size
  std::uint32_t crc = 0;
  unsigned method = 0;
  unsigned flags = 0;
  std::uint64_t pos_in_dir = 0;
  std::uint64_t num_file = 0;
};

enum class ZipReadError { Open, Read, Skipped };

class ZipArchive {
 public:
  static std::unique_ptr<ZipArchive> open(const std::filesystem::path& path);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  const std::vector<ZipEntry>& entries() const { return entries_; }
  std::expected<std::vector<std::uint8_t>, ZipReadError> read(
      std::size_t i, const std::function<bool()>& before_read);

 private:
  explicit ZipArchive(void* handle) : handle_(handle) {}
  void* handle_;
  std::vector<ZipEntry> entries_;
};

std::string decode_zip_name(const std::string& raw, unsigned flags, const std::string& extra);

}  // namespace qel::replays
