// SPDX-License-Identifier: MIT
// The test side of the fake D2XX library: opens the copy that the code under test will load
// (libftd2xx.so through LD_LIBRARY_PATH, or Ftd2xx.dll from the folder that the test adds to its
// DLL search), resets it, and scripts and inspects it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_d2xx_control.h"

namespace dovra::test {

// One pass of the receive loop: what FT_GetQueueStatus reports and what the next FT_Read gets.
struct FakePass {
  FT_DWORD queueCount = 0;
  FT_STATUS queueStatus = FT_OK;
  FT_STATUS readStatus = FT_OK;
  std::vector<std::uint8_t> bytes;
};

// The logger at the other end of the cable (see FakeD2xxServer).
struct FakeServer {
  // Initialised, so that a designated initializer may leave any of them out.
  std::vector<std::uint8_t> image{};
  std::vector<std::uint8_t> extra{};
  std::vector<std::uint8_t> noise{};
  FT_DWORD bytesPerQuery = 64;
  FT_DWORD bufferLimit = 0;
};

class FakeD2xx {
 public:
  using Hook = std::function<void(std::string_view entry, FT_DWORD call)>;

  // Throws std::runtime_error when the fake cannot be loaded (not run through ctest).
  FakeD2xx();
  FakeD2xx(const FakeD2xx&) = delete;
  FakeD2xx& operator=(const FakeD2xx&) = delete;
  ~FakeD2xx();  // resets the fake, so no hook outlives this object

  std::string Variant() const;
  void Reset();

  // Unknown entry names throw std::invalid_argument.
  void SetStatus(const std::string& entry, FT_STATUS status);
  void SetStatusForCall(const std::string& entry, FT_DWORD call, FT_STATUS status);
  void SetModemStatusForCall(FT_DWORD call, FT_ULONG status);
  void AddPass(const FakePass& pass);
  void ServeImage(const FakeServer& server);
  FT_DWORD ServerSent() const;
  FT_DWORD ServerDropped() const;

  std::vector<std::string> Log() const;
  bool LogOverflowed() const;
  FT_DWORD Calls(const std::string& entry) const;
  FT_DWORD InvalidHandleCalls() const;
  FT_HANDLE DeviceHandle() const;
  bool DeviceIsOpen() const;

  // The hook runs on the thread that called the entry point; set it before that thread starts.
  void SetHook(Hook hook);
  bool WaitForCalls(const std::string& entry, FT_DWORD count,
                    std::chrono::milliseconds timeout) const;

 private:
  struct Api {
    decltype(&FakeD2xx_Reset) reset;
    decltype(&FakeD2xx_Variant) variant;
    decltype(&FakeD2xx_SetStatus) setStatus;
    decltype(&FakeD2xx_SetStatusForCall) setStatusForCall;
    decltype(&FakeD2xx_SetModemStatusForCall) setModemStatusForCall;
    decltype(&FakeD2xx_AddPass) addPass;
    decltype(&FakeD2xx_ServeImage) serveImage;
    decltype(&FakeD2xx_ServerSent) serverSent;
    decltype(&FakeD2xx_ServerDropped) serverDropped;
    decltype(&FakeD2xx_LogSize) logSize;
    decltype(&FakeD2xx_LogEntry) logEntry;
    decltype(&FakeD2xx_LogOverflowed) logOverflowed;
    decltype(&FakeD2xx_Calls) calls;
    decltype(&FakeD2xx_InvalidHandleCalls) invalidHandleCalls;
    decltype(&FakeD2xx_DeviceHandle) deviceHandle;
    decltype(&FakeD2xx_DeviceIsOpen) deviceIsOpen;
    decltype(&FakeD2xx_SetHook) setHook;
    decltype(&FakeD2xx_WaitForCalls) waitForCalls;
  };

  static void CallHook(const char* entry, FT_DWORD call, void* context);

  void* library_ = nullptr;
  Api api_{};
  Hook hook_;
};

}  // namespace dovra::test
