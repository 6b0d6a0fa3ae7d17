// The D2XX driver bound at run time: the library, the device handle, the thirteen entry-point
// slots, the port set-up and the guarded wrappers through which every driver call goes.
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

// The entry points in the order they are looked up; the slots are kept in this order.
enum class DriverEntry : std::size_t {
  Write,
  Read,
  Open,
  OpenEx,
  ListDevices,
  Close,
  ResetDevice,
  Purge,
  SetTimeouts,
  GetQueueStatus,
  SetBaudRate,
  SetDataCharacteristics,
  SetFlowControl,
};
inline constexpr std::size_t kDriverEntryCount = 13;

// "FT_Write", "FT_Read", ...: the exported names, in slot order.
std::string_view DriverEntryName(DriverEntry entry);

// The logger's line rate, 8N1: ten bits a byte on the wire.
inline constexpr FT_ULONG kLoggerBaudRate = 115200;
inline constexpr double kLoggerBytesPerSecond = kLoggerBaudRate / 10.0;

// What a wrapper returns when its entry point is not bound (the same value as FT_INVALID_HANDLE).
inline constexpr FT_STATUS kUnboundEntryStatus = FT_INVALID_HANDLE;

class SharedLibrary;

// Used by the worker thread alone; SetShowMessage belongs before the worker starts.
class DriverTable {
 public:
  explicit DriverTable(ShowMessageFn showMessage, std::string libraryName = kDriverLibraryName);
  DriverTable(const DriverTable&) = delete;
  DriverTable& operator=(const DriverTable&) = delete;
  ~DriverTable();  // unloads the library if it is still loaded

  void SetShowMessage(ShowMessageFn showMessage);
  // Shows a message through the table's sink; the worker's own messages go the same way.
  void ShowMessage(const std::string& message) const;

  // Loads the library, binds the thirteen entry points, opens device 0 and sets up its line
  // (115200 baud, 8N1, 300 ms time-outs). 1 when the device is open, 0 otherwise; at most one
  // message is shown.
  int BindDriverAndOpenPort();

  // Each calls its entry point with deviceHandle first and returns its status unchanged; with
  // the entry point unbound (or the library unloaded) it shows "FT_... is not valid!" and
  // returns kUnboundEntryStatus without calling anything.
  FT_STATUS DriverRead(void* buffer, FT_DWORD toRead, FT_DWORD* read);
  FT_STATUS DriverWrite(void* buffer, FT_DWORD toWrite, FT_DWORD* written);
  FT_STATUS DriverOpen(int index);  // FT_Open(index, &deviceHandle)
  FT_STATUS DriverClose();
  FT_STATUS DriverResetDevice();
  FT_STATUS DriverPurge(FT_ULONG mask);
  FT_STATUS DriverSetTimeouts(FT_ULONG read, FT_ULONG write);
  FT_STATUS DriverGetQueueStatus(FT_DWORD* count);
  FT_STATUS DriverSetBaudRate(FT_ULONG rate);
  FT_STATUS DriverSetDataCharacteristics(FT_UCHAR wordLength, FT_UCHAR stopBits, FT_UCHAR parity);

  // Unloads the library; does nothing when none is loaded. The slots keep their addresses, but
  // from then on every wrapper refuses to call them, as if they were empty: an address into an
  // unloaded library must never be called.
  void FreeDriverLibrary();

  bool IsLibraryLoaded() const { return libraryHandle_ != nullptr; }
  bool IsSlotBound(DriverEntry entry) const { return slots_[Index(entry)] != nullptr; }
  FT_HANDLE DeviceHandle() const { return deviceHandle_; }

 private:
  using Slot = void (*)();  // an entry point's address, cast to its own type when called

  static constexpr std::size_t Index(DriverEntry entry) { return static_cast<std::size_t>(entry); }

  bool LoadDriverLibrary();
  bool BindEntryPoints();
  void ConfigurePort();

  // Calls the entry point in `entry`'s slot as a `Fn`, or refuses when it cannot be called.
  template <class Fn, class... Args>
  FT_STATUS Call(DriverEntry entry, Args... args) {
    const Slot slot = slots_[Index(entry)];
    if (slot == nullptr || libraryHandle_ == nullptr) {
      ShowMessage(std::string(DriverEntryName(entry)) + " is not valid!");
      return kUnboundEntryStatus;
    }
    return reinterpret_cast<Fn>(slot)(args...);
  }

  ShowMessageFn showMessage_;
  std::string libraryName_;
  std::unique_ptr<SharedLibrary> libraryHandle_;
  FT_HANDLE deviceHandle_ = nullptr;
  std::array<Slot, kDriverEntryCount> slots_{};
};

}  // namespace dovra
