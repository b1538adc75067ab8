// The reading rule of read_regular_file apart from the system's read call, for both halves of
// the platform layer (private to it).
//
// read_bounded(size, max_bytes, single_read, read_once): with single_read, one read_once into a
//     buffer of max_bytes; else read_once until it answers 0 or max_bytes are held, into a buffer
//     first sized for `size` (the file's size when it was opened) and one byte more, grown only
//     when the file has grown. read_once(into, n) answers the bytes read, 0 at the end.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/sys_error.h"

namespace qel::platform {

template <class ReadOnce>
SysResult<std::vector<std::uint8_t>> read_bounded(std::uint64_t size, std::uint64_t max_bytes, bool single_read,
                                                  ReadOnce read_once) {
  std::vector<std::uint8_t> out;
  std::uint64_t want = max_bytes;
  if (!single_read && size < want) want = size + 1;  // grows only when the file grows
  out.resize(static_cast<std::size_t>(want));
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (single_read || out.size() >= max_bytes) break;
      std::uint64_t grow = std::min<std::uint64_t>(max_bytes, out.size() * 2 + 65536);
      out.resize(static_cast<std::size_t>(grow));
    }
    SysResult<std::size_t> n = read_once(out.data() + got, out.size() - got);
    if (!n) return std::unexpected(n.error());
    got += *n;
    if (*n == 0 || single_read) break;
  }
  out.resize(got);
  return out;
}

}  // namespace qel::platform
