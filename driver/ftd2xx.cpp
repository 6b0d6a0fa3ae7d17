// SPDX-License-Identifier: MIT
// The D2XX entry points of our libftd2xx (the entry list and the optional ones): argument checks,
// device look-up and handles; the port itself does the work.
#include "dovra/ftd2xx.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "device_list.h"
#include "port_registry.h"
#include "serial_port.h"

namespace {

using dovra::ftd2xx::Device;
using dovra::ftd2xx::ListDevices;
using dovra::ftd2xx::Registry;
using dovra::ftd2xx::SerialPort;

// What the vendor documents as room enough for a serial number or a description.
constexpr std::size_t kListBufferSize = 64;
constexpr FT_DWORD kNameFieldMask =
    FT_OPEN_BY_SERIAL_NUMBER | FT_OPEN_BY_DESCRIPTION | FT_OPEN_BY_LOCATION;

FT_STATUS OpenDevice(const Device& device, FT_HANDLE* handle) {
  std::shared_ptr<SerialPort> port;
  const FT_STATUS status = SerialPort::Open(device.path, port);
  if (status == FT_OK) *handle = Registry().Add(std::move(port));
  return status;
}

void CopyName(const std::string& name, char* buffer) {
  const std::size_t length = std::min(name.size(), kListBufferSize - 1);
  std::memcpy(buffer, name.data(), length);
  buffer[length] = '\0';
}

// The vendor's listing gives serial numbers unless asked for descriptions.
FT_STATUS NameOf(const Device& device, FT_DWORD flags, const std::string*& name) {
  switch (flags & kNameFieldMask) {
    case 0:
    case FT_OPEN_BY_SERIAL_NUMBER:
      name = &device.serialNumber;
      return FT_OK;
    case FT_OPEN_BY_DESCRIPTION:
      name = &device.description;
      return FT_OK;
    case FT_OPEN_BY_LOCATION:
      return FT_NOT_SUPPORTED;  // the tty layer has no FTDI location id
    default:
      return FT_INVALID_PARAMETER;
  }
}

FT_STATUS ListByIndex(FT_DWORD index, char* buffer, FT_DWORD flags) {
  if (buffer == nullptr) return FT_INVALID_PARAMETER;
  const std::vector<Device> devices = ListDevices();
  if (index >= devices.size()) return FT_DEVICE_NOT_FOUND;
  const std::string* name = nullptr;
  if (const FT_STATUS status = NameOf(devices[index], flags, name); status != FT_OK) return status;
  CopyName(*name, buffer);
  return FT_OK;
}

// `buffers` ends with a null pointer, as the vendor asks of its callers; names are written only
// into the buffers before it, so a cable plugged in since the caller counted cannot overrun it.
FT_STATUS ListAll(char** buffers, FT_DWORD* count, FT_DWORD flags) {
  if (buffers == nullptr || count == nullptr) return FT_INVALID_PARAMETER;
  const std::vector<Device> devices = ListDevices();
  for (std::size_t i = 0; i < devices.size() && buffers[i] != nullptr; ++i) {
    const std::string* name = nullptr;
    if (const FT_STATUS status = NameOf(devices[i], flags, name); status != FT_OK) return status;
    CopyName(*name, buffers[i]);
  }
  *count = static_cast<FT_DWORD>(devices.size());
  return FT_OK;
}

template <class Operation>
FT_STATUS WithPort(FT_HANDLE handle, Operation operation) {
  const std::shared_ptr<SerialPort> port = Registry().Find(handle);
  if (!port) return FT_INVALID_HANDLE;
  return operation(*port);
}

}  // namespace

extern "C" {

FT_STATUS FT_API FT_Write(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* written) {
  if (written != nullptr) *written = 0;
  return WithPort(handle, [&](SerialPort& port) {
    if (written == nullptr || (buffer == nullptr && count != 0))
      return FT_STATUS{FT_INVALID_PARAMETER};
    return port.Write(static_cast<const std::uint8_t*>(buffer), count, *written);
  });
}

FT_STATUS FT_API FT_Read(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* returned) {
  if (returned != nullptr) *returned = 0;
  return WithPort(handle, [&](SerialPort& port) {
    if (returned == nullptr || (buffer == nullptr && count != 0))
      return FT_STATUS{FT_INVALID_PARAMETER};
    return port.Read(static_cast<std::uint8_t*>(buffer), count, *returned);
  });
}

FT_STATUS FT_API FT_Open(int deviceNumber, FT_HANDLE* handle) {
  if (handle == nullptr) return FT_INVALID_PARAMETER;
  const std::vector<Device> devices = ListDevices();
  if (deviceNumber < 0 || static_cast<std::size_t>(deviceNumber) >= devices.size()) {
    return FT_DEVICE_NOT_FOUND;
  }
  return OpenDevice(devices[static_cast<std::size_t>(deviceNumber)], handle);
}

FT_STATUS FT_API FT_OpenEx(void* arg, FT_DWORD flags, FT_HANDLE* handle) {
  if (handle == nullptr) return FT_INVALID_PARAMETER;
  const FT_DWORD field = flags & kNameFieldMask;
  if (field == FT_OPEN_BY_LOCATION) return FT_NOT_SUPPORTED;
  if (field != FT_OPEN_BY_SERIAL_NUMBER && field != FT_OPEN_BY_DESCRIPTION) {
    return FT_INVALID_PARAMETER;
  }
  if (arg == nullptr) return FT_INVALID_PARAMETER;
  const std::string wanted(static_cast<const char*>(arg));
  if (wanted.empty()) return FT_DEVICE_NOT_FOUND;
  for (const Device& device : ListDevices()) {
    const std::string& name =
        field == FT_OPEN_BY_SERIAL_NUMBER ? device.serialNumber : device.description;
    if (name == wanted) return OpenDevice(device, handle);
  }
  return FT_DEVICE_NOT_FOUND;
}

FT_STATUS FT_API FT_ListDevices(void* arg1, void* arg2, FT_DWORD flags) {
  if (flags & FT_LIST_NUMBER_ONLY) {
    if (arg1 == nullptr) return FT_INVALID_PARAMETER;
    *static_cast<FT_DWORD*>(arg1) = static_cast<FT_DWORD>(ListDevices().size());
    return FT_OK;
  }
  if (flags & FT_LIST_BY_INDEX) {
    // The index travels in the pointer argument itself.
    const auto index = static_cast<FT_DWORD>(reinterpret_cast<std::uintptr_t>(arg1));
    return ListByIndex(index, static_cast<char*>(arg2), flags);
  }
  if (flags & FT_LIST_ALL) {
    return ListAll(static_cast<char**>(arg1), static_cast<FT_DWORD*>(arg2), flags);
  }
  return FT_INVALID_PARAMETER;
}

FT_STATUS FT_API FT_Close(FT_HANDLE handle) {
  const std::shared_ptr<SerialPort> port = Registry().Remove(handle);
  if (!port) return FT_INVALID_HANDLE;
  port->Close();
  return FT_OK;
}

FT_STATUS FT_API FT_ResetDevice(FT_HANDLE handle) {
  return WithPort(handle, [](SerialPort& port) { return port.Reset(); });
}

FT_STATUS FT_API FT_Purge(FT_HANDLE handle, FT_ULONG mask) {
  return WithPort(handle, [&](SerialPort& port) { return port.Purge(mask); });
}

FT_STATUS FT_API FT_SetTimeouts(FT_HANDLE handle, FT_ULONG readTimeoutMs, FT_ULONG writeTimeoutMs) {
  return WithPort(
      handle, [&](SerialPort& port) { return port.SetTimeouts(readTimeoutMs, writeTimeoutMs); });
}

FT_STATUS FT_API FT_GetQueueStatus(FT_HANDLE handle, FT_DWORD* rxBytes) {
  if (rxBytes != nullptr) *rxBytes = 0;
  return WithPort(handle, [&](SerialPort& port) {
    if (rxBytes == nullptr) return FT_STATUS{FT_INVALID_PARAMETER};
    return port.QueueStatus(*rxBytes);
  });
}

FT_STATUS FT_API FT_SetBaudRate(FT_HANDLE handle, FT_ULONG baudRate) {
  return WithPort(handle, [&](SerialPort& port) { return port.SetBaudRate(baudRate); });
}

FT_STATUS FT_API FT_SetDataCharacteristics(FT_HANDLE handle, FT_UCHAR wordLength, FT_UCHAR stopBits,
                                           FT_UCHAR parity) {
  return WithPort(handle, [&](SerialPort& port) {
    return port.SetDataCharacteristics(wordLength, stopBits, parity);
  });
}

FT_STATUS FT_API FT_SetFlowControl(FT_HANDLE handle, FT_USHORT flowControl, FT_UCHAR xon,
                                   FT_UCHAR xoff) {
  return WithPort(handle,
                  [&](SerialPort& port) { return port.SetFlowControl(flowControl, xon, xoff); });
}

// The line's own account of bytes that did not arrive as sent: the kernel's counters of the tty,
// which the USB-serial driver fills from the chip's OE, PE, FE and BI bits. A port without
// counters (a pty) reports none.
FT_STATUS FT_API FT_GetModemStatus(FT_HANDLE handle, FT_ULONG* status) {
  if (status != nullptr) *status = 0;
  return WithPort(handle, [&](SerialPort& port) {
    if (status == nullptr) return FT_STATUS{FT_INVALID_PARAMETER};
    return port.ModemStatus(*status);
  });
}

// Where the port is an FTDI adapter that lets us: its sysfs timer, or the low-latency flag,
// which makes the kernel's driver use 1 ms. A pty holds nothing, so it is FT_OK; another kind of
// adapter, whose timer is not ours to set, says FT_NOT_SUPPORTED.
FT_STATUS FT_API FT_SetLatencyTimer(FT_HANDLE handle, FT_UCHAR milliseconds) {
  return WithPort(handle, [&](SerialPort& port) { return port.SetLatencyTimer(milliseconds); });
}

}  // extern "C"

// The exports must keep the exact types the reader binds them with.
#define DOVRA_D2XX_ENTRY(name, parameters) \
  static_assert(std::is_same_v<decltype(&FT_##name), FT_##name##Fn>);
#include "dovra/d2xx_entries.def"
static_assert(std::is_same_v<decltype(&FT_GetModemStatus), FT_GetModemStatusFn>);
static_assert(std::is_same_v<decltype(&FT_SetLatencyTimer), FT_SetLatencyTimerFn>);
