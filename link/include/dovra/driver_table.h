// SPDX-License-Identifier: MIT
// The D2XX driver bound at run time: the library, the device handle, a slot for each entry point
// of the entry list and the optional ones, the port set-up and the guarded wrappers through which
// every driver call goes.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dovra/d2xx.h"

namespace dovra {

// Shows one message to the user and returns once it has been dismissed.
using ShowMessageFn = std::function<void(const std::string&)>;

// The library's bare file name on this platform: "libftd2xx.so", "libftd2xx.dylib" or
// "Ftd2xx.dll".
extern const char kDriverLibraryName[];

// The entry points in the order they are looked up (d2xx_entries.def).
enum class DriverEntry : std::size_t {
#define DOVRA_D2XX_ENTRY(name, parameters) name,
#include "dovra/d2xx_entries.def"
};
inline constexpr std::size_t kDriverEntryCount = 0
#define DOVRA_D2XX_ENTRY(name, parameters) +1
#include "dovra/d2xx_entries.def"
    ;

// Every entry in slot order, for code that walks them all.
inline constexpr std::array<DriverEntry, kDriverEntryCount> kAllDriverEntries = {
#define DOVRA_D2XX_ENTRY(name, parameters) DriverEntry::name,
#include "dovra/d2xx_entries.def"
};

// "FT_Write", "FT_Read", ...: the exported names, in slot order.
std::string_view DriverEntryName(DriverEntry entry);

// The cable's latency timer: the lowest the reader sets, and the longest a cable may hold bytes.
inline constexpr FT_UCHAR kLowestLatencyMs = DOVRA_D2XX_LOWEST_LATENCY_MS;
inline constexpr FT_UCHAR kHighestLatencyMs = DOVRA_D2XX_HIGHEST_LATENCY_MS;

// The logger's line rate, 8N1: ten bits a byte on the wire.
inline constexpr FT_ULONG kLoggerBaudRate = 115200;
inline constexpr double kLoggerBytesPerSecond = kLoggerBaudRate / 10.0;

// One typed slot for each entry point: a call through a slot has that entry point's signature
// and no other, so no call can be paired with the wrong entry's type.
struct DriverSlots {
#define DOVRA_D2XX_ENTRY(name, parameters) FT_##name##Fn name = nullptr;
#include "dovra/d2xx_entries.def"
};

// An entry's slot and name, known at compile time.
template <DriverEntry entry>
struct DriverEntryTraits;
#define DOVRA_D2XX_ENTRY(name, parameters)                                   \
  template <>                                                                \
  struct DriverEntryTraits<DriverEntry::name> {                              \
    static constexpr FT_##name##Fn DriverSlots::*kSlot = &DriverSlots::name; \
    static constexpr std::string_view kName = DOVRA_D2XX_ENTRY_NAME(name);   \
  };
#include "dovra/d2xx_entries.def"

// What a wrapper returns when its entry point is not bound (the same value as FT_INVALID_HANDLE).
inline constexpr FT_STATUS kUnboundEntryStatus = FT_INVALID_HANDLE;

class SharedLibrary;

// Used by the worker thread alone; SetShowMessage belongs before the worker starts.
class DriverTable {
 public:
  explicit DriverTable(ShowMessageFn showMessage, std::string libraryName = kDriverLibraryName);
  DriverTable(const DriverTable&) = delete;
  DriverTable& operator=(const DriverTable&) = delete;
  ~DriverTable();  // closes a device still open, then unloads the library if it is still loaded

  // Where the table's own messages go (a failed set-up, an entry point that cannot be called);
  // nothing else uses it.
  void SetShowMessage(ShowMessageFn showMessage);
  // The file that the next bind loads (a bare name, searched as the platform does, or a path).
  void SetLibraryName(std::string libraryName);

  // Loads the library, binds the entry list's entry points, opens device 0 and sets up its line
  // (115200 baud, 8N1, 300 ms time-outs), then lowers the cable's latency timer where the
  // library can (FT_SetLatencyTimer, optional). 1 when the device is open, 0 otherwise; at most
  // one message is shown. It starts from empty slots, so a second bind never leaves an address
  // into a library that an earlier one loaded.
  int BindDriverAndOpenPort();

  // Whether the last set-up set the cable's latency timer to kLowestLatencyMs. Otherwise the
  // cable may hold received bytes for up to kHighestLatencyMs before it hands them over, and
  // whoever listens for a quiet line must listen longer than that.
  bool LatencyTimerLowered() const { return latencyLowered_; }

  // Each calls its entry point with deviceHandle first and returns its status unchanged; with
  // the entry point unbound (or the library unloaded) it shows "FT_... is not valid!" and
  // returns kUnboundEntryStatus without calling anything.
  FT_STATUS DriverRead(void* buffer, FT_DWORD toRead, FT_DWORD* read);
  FT_STATUS DriverWrite(void* buffer, FT_DWORD toWrite, FT_DWORD* written);
  FT_STATUS DriverOpen(int index);  // FT_Open(index, &deviceHandle)
  // A close that reached the library counts, whatever its status: the handle is not used again.
  FT_STATUS DriverClose();
  FT_STATUS DriverResetDevice();
  FT_STATUS DriverPurge(FT_ULONG mask);
  FT_STATUS DriverSetTimeouts(FT_ULONG read, FT_ULONG write);
  FT_STATUS DriverGetQueueStatus(FT_DWORD* count);
  FT_STATUS DriverSetBaudRate(FT_ULONG rate);
  FT_STATUS DriverSetDataCharacteristics(FT_UCHAR wordLength, FT_UCHAR stopBits, FT_UCHAR parity);
  // The optional FT_GetModemStatus: FT_NOT_SUPPORTED, and no message, when the library lacks it.
  FT_STATUS DriverGetModemStatus(FT_ULONG* status);
  // The optional FT_SetLatencyTimer, the same way.
  FT_STATUS DriverSetLatencyTimer(FT_UCHAR milliseconds);

  // Unloads the library; does nothing when none is loaded. The slots keep their addresses, but
  // from then on every wrapper refuses to call them, as if they were empty: an address into an
  // unloaded library must never be called.
  void FreeDriverLibrary();

  bool IsLibraryLoaded() const { return libraryHandle_ != nullptr; }
  // FT_Open succeeded and neither an FT_Close nor the unloading of the library came since.
  bool IsDeviceOpen() const { return deviceOpen_; }
  bool IsSlotBound(DriverEntry entry) const;
  FT_HANDLE DeviceHandle() const { return deviceHandle_; }

 private:
  void ShowMessage(const std::string& message) const;
  bool LoadDriverLibrary();
  bool BindEntryPoints();
  void ConfigurePort();

  template <DriverEntry entry>
  bool BindEntryPoint();

  // Calls `entry`'s entry point through its typed slot, or refuses when it cannot be called.
  template <DriverEntry entry, class... Args>
  FT_STATUS Call(Args... args) {
    using Traits = DriverEntryTraits<entry>;
    const auto function = slots_.*Traits::kSlot;
    if (function == nullptr || libraryHandle_ == nullptr) {
      ShowMessage(std::string(Traits::kName) + " is not valid!");
      return kUnboundEntryStatus;
    }
    return function(args...);
  }

  ShowMessageFn showMessage_;
  std::string libraryName_;
  std::unique_ptr<SharedLibrary> libraryHandle_;
  FT_HANDLE deviceHandle_ = nullptr;
  bool deviceOpen_ = false;
  DriverSlots slots_;
  FT_GetModemStatusFn getModemStatus_ = nullptr;  // optional, so not among the slots
  FT_SetLatencyTimerFn setLatencyTimer_ = nullptr;
  bool latencyLowered_ = false;
};

}  // namespace dovra
