/*
 * Allocates n zeroed bytes, fills them through fill_random and passes any error on unchanged.
 */
#include "platform/random.h"

namespace qel::platform {

SysResult<std::vector<std::uint8_t>> random_bytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  if (auto r = fill_random(bytes); !r) return std::unexpected(r.error());
  return bytes;
}

}  // namespace qel::platform
