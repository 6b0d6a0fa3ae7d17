// SPDX-License-Identifier: MIT
// The reader's one-byte commands to the logger, as the worker sends them and the simulated
// logger and the fake driver answer them.
#pragma once

#include <cstdint>

namespace dovra {

inline constexpr std::uint8_t kStartCommand = 0x01;   // send the whole memory from its first byte
inline constexpr std::uint8_t kPauseCommand = 0xFA;   // stop sending for now
inline constexpr std::uint8_t kResumeCommand = 0xFB;  // go on from where it paused

}  // namespace dovra
