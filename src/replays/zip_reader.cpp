#include "replays/zip_reader.h"

#include <unzip.h>
#include <zlib.h>
#ifdef _WIN32
#include <iowin32.h>
#endif

#include "platform/paths.h"
#include "platform/regular_files.h"
#include "replays/text.h"

namespace qel::replays {
namespace {

constexpr unsigned kEncrypted = 0x0001;
constexpr unsigned kUtf8Name = 0x0800;
constexpr unsigned kStored = 0;
constexpr unsigned kDeflate = 8;

std::uint32_t le(const std::string& s, std::size_t off, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= std::uint32_t{static_cast<unsigned char>(s[off + i])} << (8 * i);
  return v;
}

// Reads the open entry's raw data to its end, handing each piece to `sink`; false ends early.
template <class Sink>
bool read_raw(unzFile uf, Sink&& sink) {
  std::vector<unsigned char> buf(1 << 16);
  for (;;) {
    int n = unzReadCurrentFile(uf, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) return false;
    if (n == 0) return true;
    if (!sink(buf.data(), static_cast<std::size_t>(n))) return false;
  }
}

// minizip takes an end record at the very start of the file for none found; but such a file,
// the end record alone with its comment and nothing before it, is a valid archive of no entries.
bool is_empty_archive(const std::filesystem::path& path) {
  constexpr std::size_t kEndRecord = 22;
  auto bytes = platform::read_regular_file(path, kEndRecord + 65'535 + 1, false);
  if (!bytes || bytes->size() < kEndRecord) return false;
  const std::string s(bytes->begin(), bytes->end());
  if (le(s, 0, 4) != 0x06054b50) return false;
  // Disk numbers, entry counts, directory size and offset all zero; the comment fills the rest.
  for (std::size_t off = 4; off < 20; off += 2)
    if (le(s, off, 2) != 0) return false;
  return le(s, 20, 2) == s.size() - kEndRecord;
}

}  // namespace

std::string decode_zip_name(const std::string& raw, unsigned flags, const std::string& extra) {
  if (flags & kUtf8Name) return utf8_lossy(raw);
  for (std::size_t off = 0; off + 4 <= extra.size();) {
    std::uint32_t id = le(extra, off, 2), len = le(extra, off + 2, 2);
    if (off + 4 + len > extra.size()) break;
    if (id == 0x7075 && len >= 5 && static_cast<unsigned char>(extra[off + 4]) == 1) {
      std::uint32_t name_crc = le(extra, off + 5, 4);
      auto raw_crc = crc32(0L, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()));
      if (name_crc == raw_crc) return utf8_lossy(extra.substr(off + 9, len - 5));
    }
    off += 4 + len;
  }
  return cp437_to_utf8(raw);
}

std::unique_ptr<ZipArchive> ZipArchive::open(const std::filesystem::path& path) {
#ifdef _WIN32
  // The archive's name is UTF-16 here: minizip opens it through the wide Win32 calls.
  zlib_filefunc64_def files{};
  fill_win32_filefunc64W(&files);
  const std::wstring system_name = platform::long_form(path);
  unzFile uf = unzOpen2_64(system_name.c_str(), &files);
#else
  unzFile uf = unzOpen64(path.c_str());
#endif
  if (!uf) return is_empty_archive(path) ? std::unique_ptr<ZipArchive>(new ZipArchive(nullptr)) : nullptr;
  std::unique_ptr<ZipArchive> zip(new ZipArchive(uf));
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(uf, &global) != UNZ_OK) return nullptr;
  if (global.number_entry == 0) return zip;
  std::string name(65536, '\0'), extra(65536, '\0');
  int rc = unzGoToFirstFile(uf);
  while (rc == UNZ_OK) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(uf, &info, name.data(), static_cast<uLong>(name.size()), extra.data(),
                                static_cast<uLong>(extra.size()), nullptr, 0) != UNZ_OK)
      return nullptr;
    unz64_file_pos pos{};
    if (unzGetFilePos64(uf, &pos) != UNZ_OK) return nullptr;
    ZipEntry e;
    e.name = decode_zip_name(name.substr(0, info.size_filename), static_cast<unsigned>(info.flag),
                             extra.substr(0, info.size_file_extra));
    e.size = info.uncompressed_size;
    e.packed = info.compressed_size;
    e.crc = static_cast<std::uint32_t>(info.crc);
    e.method = static_cast<unsigned>(info.compression_method);
    e.flags = static_cast<unsigned>(info.flag);
    e.pos_in_dir = pos.pos_in_zip_directory;
    e.num_file = pos.num_of_file;
    zip->entries_.push_back(std::move(e));
    rc = unzGoToNextFile(uf);
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) return nullptr;
  if (zip->entries_.size() != global.number_entry) return nullptr;
  return zip;
}

ZipArchive::~ZipArchive() {
  if (handle_) unzClose(static_cast<unzFile>(handle_));
}

std::expected<std::vector<std::uint8_t>, ZipReadError> ZipArchive::read(
    std::size_t i, const std::function<bool()>& before_read) {
  auto uf = static_cast<unzFile>(handle_);
  const ZipEntry& e = entries_.at(i);
  if ((e.flags & kEncrypted) || (e.method != kStored && e.method != kDeflate))
    return std::unexpected(ZipReadError::Open);
  unz64_file_pos pos{e.pos_in_dir, e.num_file};
  if (unzGoToFilePos64(uf, &pos) != UNZ_OK) return std::unexpected(ZipReadError::Open);
  int method = 0, level = 0;
  // Raw: minizip checks the local header (signature, method, sizes) and hands over the packed
  // bytes; unpacking, the size bound and the CRC are ours.
  if (unzOpenCurrentFile2(uf, &method, &level, 1) != UNZ_OK) return std::unexpected(ZipReadError::Open);
  struct Closer {
    unzFile f;
    ~Closer() { unzCloseCurrentFile(f); }
  } closer{uf};
  if (static_cast<unsigned>(method) != e.method) return std::unexpected(ZipReadError::Open);
  if (!before_read()) return std::unexpected(ZipReadError::Skipped);

  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(e.size));
  bool ok;
  if (e.method == kStored) {
    ok = read_raw(uf, [&](const unsigned char* p, std::size_t n) {
      if (out.size() + n > e.size) return false;
      out.insert(out.end(), p, p + n);
      return true;
    });
  } else {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return std::unexpected(ZipReadError::Read);
    out.resize(static_cast<std::size_t>(e.size) + 1);  // one spare byte tells an entry that yields more
    bool ended = false;
    ok = read_raw(uf, [&](const unsigned char* p, std::size_t n) {
      if (ended) return true;  // packed bytes after the end of the stream are ignored
      zs.next_in = const_cast<Bytef*>(p);
      zs.avail_in = static_cast<uInt>(n);
      while (zs.avail_in > 0) {
        zs.next_out = out.data() + zs.total_out;
        zs.avail_out = static_cast<uInt>(std::min<std::uint64_t>(out.size() - zs.total_out, 1u << 30));
        int rc = inflate(&zs, Z_NO_FLUSH);
        if (zs.total_out > e.size) return false;
        if (rc == Z_STREAM_END) {
          ended = true;
          return true;
        }
        if (rc != Z_OK) return false;
        if (zs.avail_out == 0 && zs.avail_in > 0) return false;
      }
      return true;
    });
    ok = ok && ended;
    out.resize(zs.total_out);
    inflateEnd(&zs);
  }
  if (!ok || out.size() != e.size) return std::unexpected(ZipReadError::Read);
  uLong crc = crc32(0L, Z_NULL, 0);
  std::size_t done = 0;
  while (done < out.size()) {
    std::size_t n = std::min<std::size_t>(out.size() - done, 1u << 30);
    crc = crc32(crc, out.data() + done, static_cast<uInt>(n));
    done += n;
  }
  if (static_cast<std::uint32_t>(crc) != e.crc) return std::unexpected(ZipReadError::Read);
  return out;
}

}  // namespace qel::replays
