// SPDX-License-Identifier: MIT
// SHA-256, which the store keeps of every input file and of each recording without clock times
// (its identity). One file per platform: Nettle on Linux, Windows' own CNG on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dovra/result.h"

namespace dovra::sha256 {

inline constexpr std::size_t kDigestBytes = 32;

// The digest of `first` followed by `second`; an error only where the system's hash cannot run.
Result<std::vector<std::uint8_t>> Of(std::span<const std::uint8_t> first,
                                     std::span<const std::uint8_t> second = {});

}  // namespace dovra::sha256
