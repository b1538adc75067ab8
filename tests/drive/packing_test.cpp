/*
 * Tests the gzip packing of replay files. gzip_replay writes a fixed 10-byte header, a deflate
 * body and a trailer with the CRC-32 and the unpacked length, both little-endian. gunzip_replay
 * checks all of these, skips optional header fields, reads only the first member and limits output
 * to MAX_REPLAY_BYTES. Any damage is reported as the kind "gzip" and an oversized output as
 * "too-big".
 */
#include <gtest/gtest.h>

#include "drive/packing.h"
#include "drive_env.h"

namespace qel::drive::test {
namespace {

// Reads a little-endian 32-bit value at offset at; the top byte is widened to uint32 first, so
// shifting it by 24 cannot reach the sign bit of an int.
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(Packing, FixedHeaderTrailerAndRoundTrip) {
  for (const Bytes& input : {Bytes{}, replay_bytes(5000, 3), Bytes(200000, 0x41)}) {
    const Bytes packed = gzip_replay(input);
    // 18 bytes is the least a member can take: a 10-byte header plus an 8-byte trailer.
    ASSERT_GE(packed.size(), 18u);
    // Magic 1F 8B, method 8 (deflate), no flags, a zero time, no extra flags and OS 0xFF.
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 10), (Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0xFF}));
    EXPECT_EQ(le32(packed, packed.size() - 4), input.size());
    auto back = gunzip_replay(packed);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, input);
  }
  const Bytes empty = gzip_replay({});
  // Empty input has CRC 0 and length 0, so the whole trailer is zero.
  EXPECT_EQ(Bytes(empty.end() - 8, empty.end()), Bytes(8, 0));
  EXPECT_EQ(le32(gzip_replay(bytes("abc")), gzip_replay(bytes("abc")).size() - 8), 0x352441C2u);  // CRC-32 of abc
}

TEST(Packing, DamagedOrForeignInputIsGzip) {
  const Bytes good = gzip_replay(replay_bytes(3000, 1));
  Bytes bad_crc = good;
  // size-6 falls inside the CRC field (size-8 to size-5); size-1 is the top byte of the length.
  bad_crc[bad_crc.size() - 6] ^= 0x01;
  Bytes bad_len = good;
  bad_len[bad_len.size() - 1] ^= 0x01;
  Bytes bad_method = good;
  bad_method[2] = 7;
  const Bytes cases[] = {bad_crc, bad_len, bad_method, {}, replay_bytes(300, 0)};
  for (const auto& c : cases) EXPECT_EQ(gunzip_replay(c).error(), "gzip");
  // Cuts that leave a single byte, only the header, half the member, or all but its last byte.
  for (std::size_t cut : {std::size_t{1}, std::size_t{10}, good.size() / 2, good.size() - 1})
    EXPECT_EQ(gunzip_replay(std::span(good).first(cut)).error(), "gzip") << cut;
}

TEST(Packing, OptionalHeaderFieldsAndTrailingMembers) {
  const Bytes a = replay_bytes(400, 1), b = replay_bytes(400, 2);
  // A file name field (flag FNAME) is skipped as the format describes.
  Bytes named = gzip_replay(a);
  // Sets the FNAME flag, so the reader has to skip a zero-terminated name after the header.
  named[3] = 0x08;
  const std::string name = "x.rep";
  named.insert(named.begin() + 10, name.begin(), name.end() + 1);  // with its terminating zero
  EXPECT_EQ(gunzip_replay(named).value(), a);
  // Only the first member counts.
  Bytes two = gzip_replay(a);
  const Bytes second = gzip_replay(b);
  two.insert(two.end(), second.begin(), second.end());
  EXPECT_EQ(gunzip_replay(two).value(), a);
}

TEST(Packing, UnpackedSizeLimit) {
  const Bytes exact(MAX_REPLAY_BYTES, 0);
  auto ok = gunzip_replay(gzip_replay(exact));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), MAX_REPLAY_BYTES);
  // A single byte past the limit is refused as "too-big", not as "gzip".
  EXPECT_EQ(gunzip_replay(gzip_replay(Bytes(MAX_REPLAY_BYTES + 1, 0))).error(), "too-big");
}

}  // namespace
}  // namespace qel::drive::test
