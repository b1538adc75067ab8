/*
 * Hashes the whole span with one call to OpenSSL's SHA256.
 */
#include "platform/digest.h"

#include <openssl/sha.h>

namespace qel::platform {

Sha256 sha256(std::span<const std::uint8_t> bytes) {
  Sha256 digest{};
  SHA256(bytes.data(), bytes.size(), digest.data());
  return digest;
}

}  // namespace qel::platform
