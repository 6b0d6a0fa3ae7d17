// SPDX-License-Identifier: MIT
// Binding of the D2XX entry points, the port set-up and the guarded wrappers.
#include "dovra/driver_table.h"

#include <iostream>
#include <type_traits>
#include <utility>

#include "shared_library.h"

namespace dovra {

namespace {

constexpr std::array<std::string_view, kDriverEntryCount> kEntryNames = {
#define DOVRA_D2XX_ENTRY(name, parameters) DriverEntryTraits<DriverEntry::name>::kName,
#include "dovra/d2xx_entries.def"
};

// The user's message names the library of the logger's first driver, whatever file was tried.
constexpr const char* kLoadFailedMessage = "Error: Can't Load ft8u245.dll";
constexpr const char* kEntryMissingPrefix = "Error: Can't Find ";

constexpr int kSetUpSucceeded = 1;
constexpr int kSetUpFailed = 0;

// The logger's line: device 0, 115200 baud 8N1; generous time-outs while the device settles,
// then the 300 ms that hold for the whole transfer.
constexpr int kDeviceIndex = 0;
constexpr FT_ULONG kSettleTimeoutMs = 3000;
constexpr FT_ULONG kTransferTimeoutMs = 300;

void PrintOnStderr(const std::string& message) {
  std::cerr << message << std::endl;
}

}  // namespace

std::string_view DriverEntryName(DriverEntry entry) {
  return kEntryNames[static_cast<std::size_t>(entry)];
}

DriverTable::DriverTable(ShowMessageFn showMessage, std::string libraryName)
    : showMessage_(std::move(showMessage)), libraryName_(std::move(libraryName)) {}

DriverTable::~DriverTable() {
  // A device left open would be closed by the system with the process, or never where the
  // library outlives it: it is given back here, through the library, before that goes. Quietly:
  // no window may open while the program ends.
  if (deviceOpen_ && libraryHandle_ != nullptr && slots_.Close != nullptr) {
    slots_.Close(deviceHandle_);
  }
}

void DriverTable::SetShowMessage(ShowMessageFn showMessage) {
  showMessage_ = std::move(showMessage);
}

void DriverTable::SetLibraryName(std::string libraryName) {
  libraryName_ = std::move(libraryName);
}

void DriverTable::ShowMessage(const std::string& message) const {
  // A table without a sink must still not swallow the message.
  if (showMessage_) {
    showMessage_(message);
  } else {
    PrintOnStderr(message);
  }
}

int DriverTable::BindDriverAndOpenPort() {
  slots_ = DriverSlots{};
  getModemStatus_ = nullptr;
  setLatencyTimer_ = nullptr;
  latencyLowered_ = false;
  if (!LoadDriverLibrary() || !BindEntryPoints()) return kSetUpFailed;
  // Optional: their absence is no failure and says nothing.
  getModemStatus_ =
      reinterpret_cast<FT_GetModemStatusFn>(libraryHandle_->Find(DOVRA_D2XX_MODEM_STATUS_NAME));
  setLatencyTimer_ =
      reinterpret_cast<FT_SetLatencyTimerFn>(libraryHandle_->Find(DOVRA_D2XX_LATENCY_TIMER_NAME));
  if (DriverOpen(kDeviceIndex) != FT_OK) return kSetUpFailed;
  ConfigurePort();
  // Beside the line's set-up: a cable that holds bytes for long (a user may have set its timer
  // to 255 ms) hides a logger that still sends from a reader listening for a quiet line.
  latencyLowered_ = DriverSetLatencyTimer(kLowestLatencyMs) == FT_OK;
  return kSetUpSucceeded;
}

bool DriverTable::LoadDriverLibrary() {
  libraryHandle_ = SharedLibrary::Load(libraryName_);
  if (libraryHandle_ == nullptr) {
    ShowMessage(kLoadFailedMessage);
    return false;
  }
  return true;
}

template <DriverEntry entry>
bool DriverTable::BindEntryPoint() {
  using Traits = DriverEntryTraits<entry>;
  using Function = std::remove_reference_t<decltype(slots_.*Traits::kSlot)>;
  const std::string name(Traits::kName);
  // The library hands out untyped addresses; the slot's own type is the one it is called with.
  slots_.*Traits::kSlot = reinterpret_cast<Function>(libraryHandle_->Find(name.c_str()));
  if (slots_.*Traits::kSlot == nullptr) {
    ShowMessage(kEntryMissingPrefix + name);
    return false;
  }
  return true;
}

bool DriverTable::BindEntryPoints() {
  // In list order; the first that is missing ends the look-ups.
  return true
#define DOVRA_D2XX_ENTRY(name, parameters) &&BindEntryPoint<DriverEntry::name>()
#include "dovra/d2xx_entries.def"
      ;
}

bool DriverTable::IsSlotBound(DriverEntry entry) const {
  switch (entry) {
#define DOVRA_D2XX_ENTRY(name, parameters) \
  case DriverEntry::name:                  \
    return slots_.name != nullptr;
#include "dovra/d2xx_entries.def"
  }
  return false;
}

void DriverTable::ConfigurePort() {
  // The statuses are ignored: every step is made even when an earlier one failed.
  DriverResetDevice();
  DriverSetTimeouts(kSettleTimeoutMs, kSettleTimeoutMs);
  DriverPurge(FT_PURGE_RX);
  DriverSetBaudRate(kLoggerBaudRate);
  DriverSetDataCharacteristics(FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE);
  DriverSetTimeouts(kTransferTimeoutMs, kTransferTimeoutMs);
}

void DriverTable::FreeDriverLibrary() {
  libraryHandle_.reset();
  deviceOpen_ = false;  // a handle into a library that is gone cannot be closed any more
}

FT_STATUS DriverTable::DriverRead(void* buffer, FT_DWORD toRead, FT_DWORD* read) {
  return Call<DriverEntry::Read>(deviceHandle_, buffer, toRead, read);
}

FT_STATUS DriverTable::DriverWrite(void* buffer, FT_DWORD toWrite, FT_DWORD* written) {
  return Call<DriverEntry::Write>(deviceHandle_, buffer, toWrite, written);
}

FT_STATUS DriverTable::DriverOpen(int index) {
  const FT_STATUS status = Call<DriverEntry::Open>(index, &deviceHandle_);
  if (status == FT_OK) deviceOpen_ = true;
  return status;
}

FT_STATUS DriverTable::DriverClose() {
  if (slots_.Close != nullptr && libraryHandle_ != nullptr) deviceOpen_ = false;
  return Call<DriverEntry::Close>(deviceHandle_);
}

FT_STATUS DriverTable::DriverResetDevice() {
  return Call<DriverEntry::ResetDevice>(deviceHandle_);
}

FT_STATUS DriverTable::DriverPurge(FT_ULONG mask) {
  return Call<DriverEntry::Purge>(deviceHandle_, mask);
}

FT_STATUS DriverTable::DriverSetTimeouts(FT_ULONG read, FT_ULONG write) {
  return Call<DriverEntry::SetTimeouts>(deviceHandle_, read, write);
}

FT_STATUS DriverTable::DriverGetQueueStatus(FT_DWORD* count) {
  return Call<DriverEntry::GetQueueStatus>(deviceHandle_, count);
}

FT_STATUS DriverTable::DriverSetBaudRate(FT_ULONG rate) {
  return Call<DriverEntry::SetBaudRate>(deviceHandle_, rate);
}

FT_STATUS DriverTable::DriverSetDataCharacteristics(FT_UCHAR wordLength, FT_UCHAR stopBits,
                                                    FT_UCHAR parity) {
  return Call<DriverEntry::SetDataCharacteristics>(deviceHandle_, wordLength, stopBits, parity);
}

FT_STATUS DriverTable::DriverGetModemStatus(FT_ULONG* status) {
  if (getModemStatus_ == nullptr || libraryHandle_ == nullptr) return FT_NOT_SUPPORTED;
  return getModemStatus_(deviceHandle_, status);
}

FT_STATUS DriverTable::DriverSetLatencyTimer(FT_UCHAR milliseconds) {
  if (setLatencyTimer_ == nullptr || libraryHandle_ == nullptr) return FT_NOT_SUPPORTED;
  return setLatencyTimer_(deviceHandle_, milliseconds);
}

}  // namespace dovra
