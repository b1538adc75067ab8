/*
 * Packs and unpacks replay bytes for Drive with zlib. gzip_replay writes the gzip header and
 * trailer itself around a raw deflate stream, so the header bytes are always the fixed ones.
 * gunzip_replay lets zlib parse and check the gzip wrapper while capping the output size. Both
 * feed zlib in slices because zlib's counters are uInt.
 */
#include "drive/packing.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

namespace qel::drive {

namespace {

void put_le32(Bytes& out, std::uint32_t v) {
  // Least significant byte first, as the gzip trailer requires.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// zlib counts in uInt; feed and drain large buffers in slices it can take.
constexpr std::size_t kSlice = std::numeric_limits<uInt>::max() / 2;

}  // namespace

Bytes gzip_replay(std::span<const std::uint8_t> bytes) {
  Bytes out{0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
  z_stream z{};
  // Raw deflate (negative window bits): header and trailer are written here, as fixed.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  const std::size_t start = out.size();
  // Sizing to deflateBound lets the output usually fit at once; the check inside the loop adds 64
  // KiB whenever fewer than 64 bytes are free.
  out.resize(start + deflateBound(&z, static_cast<uLong>(bytes.size())) + 16);
  std::size_t in_pos = 0, out_pos = start;
  int rc = Z_OK;
  do {
    const std::size_t in_now = std::min(kSlice, bytes.size() - in_pos);
    z.next_in = const_cast<Bytef*>(bytes.data() + in_pos);
    z.avail_in = static_cast<uInt>(in_now);
    if (out.size() - out_pos < 64) out.resize(out.size() + 65536);
    z.next_out = out.data() + out_pos;
    z.avail_out = static_cast<uInt>(std::min(kSlice, out.size() - out_pos));
    const uInt avail_in_before = z.avail_in, avail_out_before = z.avail_out;
    // Z_FINISH is passed once the final slice is offered and on every later round until deflate
    // answers Z_STREAM_END; an empty input finishes in one round.
    const bool last = in_pos + in_now == bytes.size();
    rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    // Positions advance by what zlib actually consumed and produced, so an unconsumed part of a
    // slice is offered again next round.
    in_pos += avail_in_before - z.avail_in;
    out_pos += avail_out_before - z.avail_out;
  } while (rc != Z_STREAM_END);
  deflateEnd(&z);
  out.resize(out_pos);

  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t pos = 0; pos < bytes.size(); pos += kSlice) {
    const std::size_t n = std::min(kSlice, bytes.size() - pos);
    crc = crc32(crc, bytes.data() + pos, static_cast<uInt>(n));
  }
  put_le32(out, static_cast<std::uint32_t>(crc));
  // The stored length is the size modulo 2^32, e.g. a 5 GiB input stores 1 GiB.
  put_le32(out, static_cast<std::uint32_t>(bytes.size() & 0xFFFFFFFFu));
  return out;
}

std::expected<Bytes, ErrorKind> gunzip_replay(std::span<const std::uint8_t> packed) {
  z_stream z{};
  // 16 + 15: a gzip wrapper is required; zlib checks header, CRC-32 and length.
  if (inflateInit2(&z, 16 + 15) != Z_OK) return std::unexpected("gzip");
  // Letting one byte past the limit through is how an oversize stream is told apart from one
  // exactly at the limit.
  const std::size_t limit = MAX_REPLAY_BYTES + 1;
  Bytes out;
  std::array<std::uint8_t, 32768> buffer;
  std::size_t in_pos = 0;
  int rc = Z_OK;
  bool too_big = false;
  while (true) {
    if (z.avail_in == 0) {
      const std::size_t n = std::min(kSlice, packed.size() - in_pos);
      z.next_in = const_cast<Bytef*>(packed.data() + in_pos);
      z.avail_in = static_cast<uInt>(n);
      in_pos += n;
    }
    // room shrinks as out grows, so at most MAX_REPLAY_BYTES + 1 bytes are ever produced.
    const std::size_t room = std::min(buffer.size(), limit - out.size());
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(room);
    const uInt before_in = z.avail_in;
    rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t got = room - z.avail_out;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    if (out.size() > MAX_REPLAY_BYTES) {
      too_big = true;
      break;
    }
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    // No progress with all input given: the stream was cut short.
    if (got == 0 && before_in == z.avail_in && in_pos == packed.size()) {
      rc = Z_DATA_ERROR;
      break;
    }
  }
  inflateEnd(&z);
  if (too_big) return std::unexpected("too-big");
  if (rc != Z_STREAM_END) return std::unexpected("gzip");
  return out;
}

}  // namespace qel::drive
