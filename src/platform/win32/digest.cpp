#include "platform/digest.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>

namespace qel::platform {

namespace {

// The provider is opened once and kept for the life of the process; its handle may be shared
// between threads.
BCRYPT_ALG_HANDLE sha256_provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return BCRYPT_ALG_HANDLE{};
    return h;
  }();
  return provider;
}

}  // namespace

Sha256 sha256(std::span<const std::uint8_t> bytes) {
  Sha256 digest{};
  BCRYPT_HASH_HANDLE hash = nullptr;
  // A system without its SHA-256 provider cannot run the program at all.
  if (!sha256_provider() || ::BCryptCreateHash(sha256_provider(), &hash, nullptr, 0, nullptr, 0, 0) < 0) std::abort();
  bool ok = true;
  while (ok && !bytes.empty()) {
    ULONG n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    ok = ::BCryptHashData(hash, const_cast<PUCHAR>(bytes.data()), n, 0) >= 0;
    bytes = bytes.subspan(n);
  }
  ok = ok && ::BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) >= 0;
  ::BCryptDestroyHash(hash);
  if (!ok) std::abort();
  return digest;
}

}  // namespace qel::platform
