#include "common/base64.h"

#include <array>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstring>

namespace qel {
namespace {

#if defined(__x86_64__)
// Twelve bytes to sixteen characters per step with byte shuffles (SSSE3); reads sixteen bytes
// per step, so it stops while at least four more bytes follow. Answers the bytes consumed.
__attribute__((target("ssse3"))) std::size_t base64_groups_ssse3(const std::uint8_t* p, std::size_t len, char* o) {
  std::size_t done = 0;
  const __m128i shuffle = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
  const __m128i shift_lut = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  while (done + 16 <= len) {
    __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done));
    in = _mm_shuffle_epi8(in, shuffle);
    const __m128i t0 = _mm_and_si128(in, _mm_set1_epi32(0x0fc0fc00));
    const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
    const __m128i t2 = _mm_and_si128(in, _mm_set1_epi32(0x003f03f0));
    const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
    const __m128i indices = _mm_or_si128(t1, t3);
    __m128i result = _mm_subs_epu8(indices, _mm_set1_epi8(51));
    const __m128i less = _mm_cmpgt_epi8(_mm_set1_epi8(26), indices);
    result = _mm_or_si128(result, _mm_and_si128(less, _mm_set1_epi8(13)));
    result = _mm_add_epi8(_mm_shuffle_epi8(shift_lut, result), indices);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), result);
    done += 12;
    o += 16;
  }
  return done;
}
#endif

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Two output characters per 12 bits of input, as they lie in memory.
  static const auto kPairs = [] {
    std::array<std::uint16_t, 4096> t{};
    for (std::size_t i = 0; i < 4096; ++i) {
      const char two[2] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
      std::memcpy(&t[i], two, 2);
    }
    return t;
  }();
  std::string out;
  const std::size_t whole = bytes.size() / 3, rest = bytes.size() - whole * 3;
  const std::size_t size = (whole + (rest ? 1 : 0)) * 4;
  // The callback answers `size` itself: this library passes the grown capacity as its second
  // argument when the string leaves its small buffer.
  out.resize_and_overwrite(size, [&](char* o, std::size_t) {
    const std::uint8_t* p = bytes.data();
    std::size_t k = 0;
#if defined(__x86_64__)
    static const bool kSsse3 = __builtin_cpu_supports("ssse3");
    if (kSsse3) {
      const std::size_t used = base64_groups_ssse3(p, bytes.size(), o);
      k = used / 3;
      p += used;
      o += used / 3 * 4;
    }
#endif
    // Six bytes to eight characters at a time, reading eight (two past the group) while they exist.
    for (; k + 2 < whole; k += 2, p += 6, o += 8) {
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      v = __builtin_bswap64(v);
      const std::uint16_t q[4] = {kPairs[(v >> 52) & 0xFFF], kPairs[(v >> 40) & 0xFFF], kPairs[(v >> 28) & 0xFFF],
                                  kPairs[(v >> 16) & 0xFFF]};
      std::memcpy(o, q, 8);
    }
    for (; k < whole; ++k, p += 3, o += 4) {
      std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
      std::memcpy(o, &kPairs[v >> 12], 2);
      std::memcpy(o + 2, &kPairs[v & 0xFFF], 2);
    }
    if (rest > 0) {
      std::uint32_t v = std::uint32_t{p[0]} << 16;
      if (rest == 2) v |= std::uint32_t{p[1]} << 8;
      o[0] = kAlphabet[v >> 18];
      o[1] = kAlphabet[(v >> 12) & 63];
      o[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
      o[3] = '=';
    }
    return size;
  });
  return out;
}

}  // namespace qel
