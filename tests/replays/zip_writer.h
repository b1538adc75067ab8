// A tiny ZIP writer for the import tests: every field can be set wrong on purpose.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

namespace qel::replays::test {

// Describes one entry; make_zip writes the local header and the central directory entry from the
// same fields, so an override shows in both, apart from the local signature.
struct ZipItem {
  std::string name;  // raw name bytes
  std::string data;  // the unpacked content
  std::uint16_t method = 8;  // 0 stored, 8 deflate; any other: `data` is written as it is
  std::uint16_t flags = 0;   // 0x0001 encrypted, 0x0800 UTF-8 name
  std::string extra;         // extra field, in both headers
  std::optional<std::uint32_t> crc;            // written in place of the real CRC-32
  std::optional<std::uint64_t> declared_size;  // written in place of the real size
  bool bad_local_signature = false;
};

// A plain deflated entry.
inline ZipItem plain_item(std::string name, std::string data) {
  // The remaining fields keep their defaults: deflated, no flags, no extra field, the true CRC and
  // size.
  ZipItem it;
  it.name = std::move(name);
  it.data = std::move(data);
  return it;
}

// Negative window bits give a raw deflate stream with no zlib header or trailer, which is what ZIP
// method 8 stores. deflateBound sizes the output so one deflate call with Z_FINISH can finish it,
// and total_out trims the slack.
inline std::string deflate_raw(const std::string& in) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, static_cast<uLong>(in.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The standard CRC-32, seeded with 0, as ZIP headers store it.
inline std::uint32_t crc_of(const std::string& s) {
  return static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// The Info-ZIP Unicode path extra field for a raw name.
inline std::string unicode_path_extra(const std::string& raw_name, const std::string& utf8_name) {
  // Layout: version byte 1, the CRC-32 of the raw name, then the UTF-8 name, preceded by the
  // header ID 0x7075 and the body length, both little-endian.
  std::string body;
  body += '\x01';
  std::uint32_t c = crc_of(raw_name);
  for (int i = 0; i < 4; ++i) body += static_cast<char>((c >> (8 * i)) & 0xFF);
  body += utf8_name;
  std::string out = "\x75\x70";
  out += static_cast<char>(body.size() & 0xFF);
  out += static_cast<char>(body.size() >> 8);
  return out + body;
}

inline std::string make_zip(const std::vector<ZipItem>& items) {
  auto u16 = [](std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::string& s, std::uint32_t v) {
    u16(s, v & 0xFFFF);
    u16(s, v >> 16);
  };
  std::string body, dir;
  for (const auto& it : items) {
    // Only method 8 is compressed; method 0 and any other method store `data` unchanged.
    std::string packed = it.method == 8 ? deflate_raw(it.data) : it.data;
    std::uint32_t crc = it.crc.value_or(crc_of(it.data));
    // The compressed size written below is always the true packed length. Only the CRC and the
    // uncompressed size can be overridden, which lets "more.rep" carry 400 bytes while declaring
    // 300.
    auto size = static_cast<std::uint32_t>(it.declared_size.value_or(it.data.size()));
    // The local header's offset, which the central directory entry points back to.
    auto offset = static_cast<std::uint32_t>(body.size());
    std::string local;
    u32(local, it.bad_local_signature ? 0x04034b51u : 0x04034b50u);
    u16(local, 20);
    u16(local, it.flags);
    u16(local, it.method);
    // Modification time zero and a fixed date value, the same in both headers.
    u16(local, 0);
    u16(local, 0x21);
    u32(local, crc);
    u32(local, static_cast<std::uint32_t>(packed.size()));
    u32(local, size);
    u16(local, static_cast<std::uint32_t>(it.name.size()));
    u16(local, static_cast<std::uint32_t>(it.extra.size()));
    body += local + it.name + it.extra + packed;
    std::string central;
    u32(central, 0x02014b50u);
    u16(central, 20);
    u16(central, 20);
    u16(central, it.flags);
    u16(central, it.method);
    u16(central, 0);
    u16(central, 0x21);
    u32(central, crc);
    u32(central, static_cast<std::uint32_t>(packed.size()));
    u32(central, size);
    u16(central, static_cast<std::uint32_t>(it.name.size()));
    u16(central, static_cast<std::uint32_t>(it.extra.size()));
    // Comment length, starting disk, and internal and external attributes are all zero, followed
    // by the local header offset.
    u16(central, 0);
    u16(central, 0);
    u16(central, 0);
    u32(central, 0);
    u32(central, offset);
    dir += central + it.name + it.extra;
  }
  std::string end;
  u32(end, 0x06054b50u);
  // Both disk numbers are zero; the entry count is written twice, for this disk and in total.
  u16(end, 0);
  u16(end, 0);
  u16(end, static_cast<std::uint32_t>(items.size()));
  u16(end, static_cast<std::uint32_t>(items.size()));
  u32(end, static_cast<std::uint32_t>(dir.size()));
  // The directory follows the local entries directly, so its offset is the body length.
  u32(end, static_cast<std::uint32_t>(body.size()));
  // No archive comment, so the record is exactly 22 bytes.
  u16(end, 0);
  return body + dir + end;
}

}  // namespace qel::replays::test
