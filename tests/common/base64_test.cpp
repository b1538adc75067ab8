/*
 * Checks base64_encode against fixed known answers and against a small bit-accumulating encoder at
 * every prefix length of a 300-byte buffer, so every padding case (two, one or no '=') and every
 * group boundary is reached.
 */
#include <gtest/gtest.h>

#include "common/base64.h"

namespace qel {
namespace {

// Reinterprets the string's chars as bytes so test text can go straight into the byte-span
// encoder.
std::string encode(std::string_view s) {
  return base64_encode({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

TEST(Base64, KnownAnswers) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xFF\xFE\xFD\xFC", "//79/A=="},
      {"The quick brown fox jumps over the lazy dog", "VGhlIHF1aWNrIGJyb3duIGZveCBqdW1wcyBvdmVyIHRoZSBsYXp5IGRvZw=="}};
  for (const auto& [in, out] : cases) EXPECT_EQ(encode(in), out);
}

// Every length around the grouped fast paths, every byte value, against a plain encoder.
TEST(Base64, MatchesAPlainEncoderAtEveryLength) {
  auto reference = [](std::string_view s) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    int n = 0;
    for (unsigned char c : s) {
      bits = (bits << 8) | c;
      n += 8;
      while (n >= 6) out += a[(bits >> (n -= 6)) & 63];
    }
    // Leftover bits are shifted up to fill one more 6-bit digit: a single trailing byte leaves
    // n=2, giving one extra digit, and the loop below then pads with two '='.
    if (n > 0) out += a[(bits << (6 - n)) & 63];
    while (out.size() % 4) out += '=';
    return out;
  };
  std::string all;
  // 37 is odd, so (i*37)&0xFF visits every byte value once in the first 256 positions.
  for (int i = 0; i < 300; ++i) all += static_cast<char>((i * 37) & 0xFF);
  for (std::size_t len = 0; len <= all.size(); ++len)
    ASSERT_EQ(encode(std::string_view(all).substr(0, len)), reference(std::string_view(all).substr(0, len))) << len;
}

}  // namespace
}  // namespace qel
