// SPDX-License-Identifier: MIT
// The logger's 128 KiB memory image: where each region lies, and the two look-ups that tell the
// CSV walk where the sample ring begins and where the newest time stamp is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dovra {

inline constexpr std::size_t kImageSize = 0x20000;  // 131072 bytes

// Sample ring: 62336 two-byte records, written by the logger as a ring buffer.
inline constexpr std::size_t kSampleRingSize = 0x1E700;
inline constexpr std::size_t kRecordSize = 2;
inline constexpr std::size_t kRecordCount = kSampleRingSize / kRecordSize;
inline constexpr std::size_t kLastRecordOffset = kSampleRingSize - kRecordSize;

// Recording table: 256 entries of 8 bytes, entry i at kRecordingTableOffset + 8 * i.
inline constexpr std::size_t kRecordingTableOffset = 0x1E700;
inline constexpr std::size_t kRecordingEntrySize = 8;
inline constexpr std::size_t kEntryIntervalByte = 6;

// Time-stamp ring: 512 slots of 8 bytes; the slot after the newest one is marked with 0xFE.
inline constexpr std::size_t kTimeStampRingOffset = 0x1EF00;
inline constexpr std::size_t kTimeStampSlotSize = 8;
inline constexpr std::size_t kTimeStampSlotCount = 512;
inline constexpr std::size_t kTimeStampRingEnd =
    kTimeStampRingOffset + kTimeStampSlotSize * kTimeStampSlotCount;  // 0x1FF00
inline constexpr std::size_t kTimeStampLength = 6;  // year, month, day, hour, minute, second

// Settings block: only two of its bytes are read.
inline constexpr std::size_t kSettingsOffset = 0x1FF00;
inline constexpr std::size_t kModelCodeOffset = 0x1FFF8;
inline constexpr std::size_t kCurrentIntervalOffset = 0x1FFFD;

// Byte 0 of a sample record, where it is not an SpO2 value.
inline constexpr std::uint8_t kMarkerCode = 0xFE;  // also the time-stamp ring's mark
inline constexpr std::uint8_t kBlankCode = 0xFF;
inline constexpr std::uint8_t kEndOfRecordingCode = 0x68;
inline constexpr std::uint8_t kNotCalculatedCode = 0x65;
inline constexpr std::uint8_t kFingerOffCode = 0x66;
inline constexpr std::uint8_t kProbeDisconnectedCode = 0x67;

using MemoryImage = std::array<std::uint8_t, kImageSize>;

// The record after `offset` in ring order: the last record is followed by the one at 0.
constexpr std::size_t NextRecord(std::size_t offset) {
  return offset >= kLastRecordOffset ? 0 : offset + kRecordSize;
}

constexpr std::size_t RecordingEntryOffset(std::uint8_t index) {
  return kRecordingTableOffset + kRecordingEntrySize * index;
}

// The model a model code names: "k", "kv", "kvz", or empty for any other code.
constexpr std::string_view ModelName(std::uint8_t modelCode) {
  constexpr std::string_view kModels[] = {"k", "kv", "kvz"};
  return modelCode < std::size(kModels) ? kModels[modelCode] : std::string_view{};
}

// The record interval an interval code gives: 2, 6 or 30 seconds, or none for any other code.
constexpr std::optional<unsigned> IntervalSeconds(std::uint8_t intervalCode) {
  constexpr unsigned kSeconds[] = {2, 6, 30};
  if (intervalCode >= std::size(kSeconds)) return std::nullopt;
  return kSeconds[intervalCode];
}

// Even offset of the record at which the walk begins: two records after the write-position
// marker (the first record whose byte 0 is 0xFE), or 0 when there is no marker.
std::size_t FindWalkStart(const MemoryImage& image);

// Offset of the first of the six bytes of the newest time stamp, or none when the ring holds
// no 0xFE byte. The offset may lie before the ring (inside the recording table).
std::optional<std::size_t> FindNewestTimeStamp(const MemoryImage& image);

}  // namespace dovra
