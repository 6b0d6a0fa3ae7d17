// SPDX-License-Identifier: MIT
// SHA-256 from Nettle (Debian: nettle-dev).
#include <nettle/sha2.h>

#include "sha256.h"

namespace dovra::sha256 {

// The digest buffer is sized by kDigestBytes, so a differing Nettle size must stop the build.
static_assert(SHA256_DIGEST_SIZE == kDigestBytes);

Result<std::vector<std::uint8_t>> Of(std::span<const std::uint8_t> first,
                                     std::span<const std::uint8_t> second) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, first.size(), first.data());
  // Both spans go into one running hash, so the result is that of their bytes joined.
  sha256_update(&ctx, second.size(), second.data());
  std::vector<std::uint8_t> digest(kDigestBytes);
  sha256_digest(&ctx, digest.size(), digest.data());
  return digest;
}

}  // namespace dovra::sha256
