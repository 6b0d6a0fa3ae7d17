// SPDX-License-Identifier: MIT
// A fake D2XX driver library for tests: one simulated device whose calls are recorded and whose
// answers are scripted through fake_d2xx_control.h. Compiled once; each variant links it with
// its own name (FakeD2xx_Variant) and an export list that leaves out the entry points it lacks.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dovra/logger_commands.h"
#include "fake_d2xx_control.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kLogCapacity = 524288;  // bounds the memory of a test that polls for long
using dovra::kPauseCommand;
using dovra::kResumeCommand;
using dovra::kStartCommand;

constexpr const char* kEntryNames[] = {
#define DOVRA_D2XX_ENTRY(name, parameters) DOVRA_D2XX_ENTRY_NAME(name),
#include "dovra/d2xx_entries.def"
};

struct EntryScript {
  std::optional<FT_STATUS> always;
  std::map<FT_DWORD, FT_STATUS> byCall;
  FT_DWORD calls = 0;

  std::optional<FT_STATUS> StatusFor(FT_DWORD call) const {
    const auto found = byCall.find(call);
    return found != byCall.end() ? std::optional(found->second) : always;
  }
};

struct Pass {
  FT_DWORD queueCount = 0;
  FT_STATUS queueStatus = FT_OK;
  FT_STATUS readStatus = FT_OK;
  Bytes bytes;
};

struct Server {
  bool configured = false;
  Bytes stream;  // the image, then the extra bytes
  Bytes noise;
  FT_DWORD bytesPerQuery = 0;
  FT_DWORD bufferLimit = 0;
  std::size_t position = 0;
  bool started = false;
  bool sending = false;
  FT_DWORD sent = 0;
  FT_DWORD dropped = 0;
  bool hangUpAtEnd = false;  // set from the environment only
};

Bytes CopyBytes(const unsigned char* bytes, FT_DWORD count) {
  return bytes == nullptr ? Bytes() : Bytes(bytes, bytes + count);
}

std::string Hex(const unsigned char* bytes, FT_DWORD count) {
  std::string text;
  for (FT_DWORD i = 0; i < count; ++i) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    if (i != 0) text += ' ';
    text += digits;
  }
  return text;
}

std::string Args(std::initializer_list<unsigned long> values) {
  std::string text;
  for (const unsigned long value : values) {
    if (!text.empty()) text += ',';
    text += std::to_string(value);
  }
  return text;
}

class FakeDevice {
 public:
  FakeDevice() { Reset(); }

  void Reset() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
    for (const char* name : kEntryNames) scripts_[name] = EntryScript{};
    scripts_[DOVRA_D2XX_MODEM_STATUS_NAME] = EntryScript{};
    scripts_[DOVRA_D2XX_LATENCY_TIMER_NAME] = EntryScript{};
    modemStatus_.clear();
    log_.clear();
    logOverflowed_ = false;
    invalidHandleCalls_ = 0;
    open_ = false;
    passes_.clear();
    currentPass_.reset();
    receiveQueue_.clear();
    server_ = Server{};
    hook_ = nullptr;
    hookContext_ = nullptr;
  }

  // Records the call, then runs `work` (the entry point's normal behaviour) under the lock
  // unless the handle is wrong or a failing status is scripted; `onFailure` runs instead then.
  template <class Work, class OnFailure>
  FT_STATUS Enter(const char* entry, std::string args, std::optional<FT_HANDLE> handle, Work work,
                  OnFailure onFailure) {
    FakeD2xxHook hook = nullptr;
    void* context = nullptr;
    FT_DWORD call = 0;
    FT_STATUS status = FT_OK;
    {
      std::lock_guard lock(mutex_);
      EntryScript& script = scripts_[entry];
      call = ++script.calls;
      Record(std::string(entry) + "(" + args + ")");
      if (handle && (!open_ || *handle != DeviceHandle())) {
        ++invalidHandleCalls_;
        status = FT_INVALID_HANDLE;
        onFailure();
      } else if (const auto scripted = script.StatusFor(call); scripted && *scripted != FT_OK) {
        status = *scripted;
        onFailure();
      } else {
        status = work();
      }
      hook = hook_;
      context = hookContext_;
    }
    called_.notify_all();
    if (hook != nullptr) hook(entry, call, context);
    return status;
  }

  // --- Normal behaviour of the entry points; the lock is held.

  FT_STATUS Open(FT_HANDLE* handle) {
    if (handle == nullptr) return FT_INVALID_PARAMETER;
    if (open_) return FT_DEVICE_NOT_OPENED;  // as the driver answers for a device in use
    open_ = true;
    *handle = DeviceHandle();
    return FT_OK;
  }

  FT_STATUS Close() {
    open_ = false;
    return FT_OK;
  }

  FT_STATUS Purge(FT_ULONG mask) {
    if ((mask & FT_PURGE_RX) != 0) {
      receiveQueue_.clear();
      currentPass_.reset();
    }
    return FT_OK;
  }

  FT_STATUS Write(const unsigned char* bytes, FT_DWORD count, FT_DWORD* written) {
    if (written == nullptr || (bytes == nullptr && count != 0)) return FT_INVALID_PARAMETER;
    for (FT_DWORD i = 0; i < count; ++i) ServerReceive(bytes[i]);
    *written = count;
    return FT_OK;
  }

  // The scripted line status of this call, or a quiet line.
  FT_STATUS GetModemStatus(FT_ULONG* status) {
    if (status == nullptr) return FT_INVALID_PARAMETER;
    const auto scripted = modemStatus_.find(scripts_[DOVRA_D2XX_MODEM_STATUS_NAME].calls);
    *status = scripted == modemStatus_.end() ? 0 : scripted->second;
    return FT_OK;
  }

  void SetModemStatus(FT_DWORD call, FT_ULONG status) {
    std::lock_guard lock(mutex_);
    modemStatus_[call] = status;
  }

  FT_STATUS GetQueueStatus(FT_DWORD* count) {
    if (count == nullptr) return FT_INVALID_PARAMETER;
    currentPass_.reset();
    if (!passes_.empty()) {
      currentPass_ = std::move(passes_.front());
      passes_.pop_front();
      *count = currentPass_->queueCount;
      return currentPass_->queueStatus;
    }
    if (ServerHungUp()) return FT_IO_ERROR;
    ServerArrive();
    *count = static_cast<FT_DWORD>(receiveQueue_.size());
    return FT_OK;
  }

  FT_STATUS Read(unsigned char* buffer, FT_DWORD toRead, FT_DWORD* read) {
    if (read == nullptr || (buffer == nullptr && toRead != 0)) return FT_INVALID_PARAMETER;
    if (currentPass_) {
      const Pass pass = std::move(*currentPass_);
      currentPass_.reset();  // a pass's bytes go to one read only
      const auto count = std::min<std::size_t>(toRead, pass.bytes.size());
      std::copy_n(pass.bytes.begin(), count, buffer);
      *read = static_cast<FT_DWORD>(count);
      return pass.readStatus;
    }
    const auto count = std::min<std::size_t>(toRead, receiveQueue_.size());
    std::copy_n(receiveQueue_.begin(), count, buffer);
    receiveQueue_.erase(receiveQueue_.begin(),
                        receiveQueue_.begin() + static_cast<std::ptrdiff_t>(count));
    *read = static_cast<FT_DWORD>(count);
    return FT_OK;
  }

  // --- Control.

  int SetStatus(const char* entry, std::optional<FT_DWORD> call, FT_STATUS status) {
    std::lock_guard lock(mutex_);
    const auto found = scripts_.find(entry);
    if (found == scripts_.end()) return 0;
    if (call) {
      found->second.byCall[*call] = status;
    } else {
      found->second.always = status;
    }
    return 1;
  }

  void AddPass(Pass pass) {
    std::lock_guard lock(mutex_);
    passes_.push_back(std::move(pass));
  }

  void ServeImage(const FakeD2xxServer& config) {
    std::lock_guard lock(mutex_);
    server_ = Server{};
    server_.configured = true;
    server_.stream = CopyBytes(config.image, config.imageSize);
    const Bytes extra = CopyBytes(config.extra, config.extraSize);
    server_.stream.insert(server_.stream.end(), extra.begin(), extra.end());
    server_.noise = CopyBytes(config.noise, config.noiseSize);
    server_.bytesPerQuery = config.bytesPerQuery;
    server_.bufferLimit = config.bufferLimit;
  }

  void HangUpAtEnd() {
    std::lock_guard lock(mutex_);
    server_.hangUpAtEnd = true;
  }

  FT_DWORD ServerSent() {
    std::lock_guard lock(mutex_);
    return server_.sent;
  }

  FT_DWORD ServerDropped() {
    std::lock_guard lock(mutex_);
    return server_.dropped;
  }

  void WriteLog(std::ostream& out) {
    std::lock_guard lock(mutex_);
    for (const std::string& entry : log_) out << entry << '\n';
  }

  FT_DWORD LogSize() {
    std::lock_guard lock(mutex_);
    return static_cast<FT_DWORD>(log_.size());
  }

  FT_DWORD LogEntry(FT_DWORD index, char* text, FT_DWORD capacity) {
    std::lock_guard lock(mutex_);
    if (index >= log_.size()) return 0;
    const std::string& entry = log_[index];
    if (text != nullptr && capacity != 0) {
      const std::size_t count = std::min<std::size_t>(entry.size(), capacity - 1);
      std::copy_n(entry.begin(), count, text);
      text[count] = '\0';
    }
    return static_cast<FT_DWORD>(entry.size());
  }

  int LogOverflowed() {
    std::lock_guard lock(mutex_);
    return logOverflowed_ ? 1 : 0;
  }

  FT_DWORD Calls(const char* entry) {
    std::lock_guard lock(mutex_);
    const auto found = scripts_.find(entry);
    return found == scripts_.end() ? 0 : found->second.calls;
  }

  FT_DWORD InvalidHandleCalls() {
    std::lock_guard lock(mutex_);
    return invalidHandleCalls_;
  }

  int DeviceIsOpen() {
    std::lock_guard lock(mutex_);
    return open_ ? 1 : 0;
  }

  FT_HANDLE DeviceHandle() { return &deviceToken_; }

  void SetHook(FakeD2xxHook hook, void* context) {
    std::lock_guard lock(mutex_);
    hook_ = hook;
    hookContext_ = context;
  }

  int WaitForCalls(const char* entry, FT_DWORD count, FT_DWORD timeoutMs) {
    std::unique_lock lock(mutex_);
    if (!scripts_.contains(entry)) return 0;
    // Looked up afresh at every wake-up: a Reset meanwhile rebuilds the scripts.
    const auto reached = [&] {
      const auto found = scripts_.find(entry);
      return found != scripts_.end() && found->second.calls >= count;
    };
    return called_.wait_for(lock, std::chrono::milliseconds(timeoutMs), reached) ? 1 : 0;
  }

 private:
  void Record(std::string text) {
    if (log_.size() < kLogCapacity) {
      log_.push_back(std::move(text));
    } else {
      logOverflowed_ = true;
    }
  }

  void ServerReceive(unsigned char command) {
    if (!server_.configured) return;
    if (command == kStartCommand) {
      server_.started = true;
      server_.sending = true;
      server_.position = 0;
      receiveQueue_.insert(receiveQueue_.end(), server_.noise.begin(), server_.noise.end());
    } else if (command == kPauseCommand) {
      server_.sending = false;
    } else if (command == kResumeCommand && server_.started) {
      server_.sending = true;
    }
  }

  // The cable is pulled once the whole stream has gone and been read.
  bool ServerHungUp() const {
    return server_.hangUpAtEnd && server_.started && server_.position == server_.stream.size() &&
           receiveQueue_.empty();
  }

  void ServerArrive() {
    if (!server_.configured || !server_.sending) return;
    const std::size_t left = server_.stream.size() - server_.position;
    const std::size_t count =
        server_.bytesPerQuery == 0 ? left : std::min<std::size_t>(left, server_.bytesPerQuery);
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned char byte = server_.stream[server_.position++];
      ++server_.sent;
      if (server_.bufferLimit != 0 && receiveQueue_.size() >= server_.bufferLimit) {
        ++server_.dropped;
      } else {
        receiveQueue_.push_back(byte);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable called_;
  std::map<std::string, EntryScript, std::less<>> scripts_;
  std::vector<std::string> log_;
  bool logOverflowed_ = false;
  FT_DWORD invalidHandleCalls_ = 0;
  bool open_ = false;
  std::deque<Pass> passes_;
  std::optional<Pass> currentPass_;  // the pass the last queue query took, until it is read
  std::deque<unsigned char> receiveQueue_;
  Server server_;
  std::map<FT_DWORD, FT_ULONG> modemStatus_;  // by call of FT_GetModemStatus
  FakeD2xxHook hook_ = nullptr;
  void* hookContext_ = nullptr;
  char deviceToken_ = 0;  // its address is the device handle
};

// --- The script of a program that a test runs as a user would, which cannot be scripted
// in-process: read from the environment when the library is first used (see
// fake_d2xx_control.h).

constexpr const char* kImageVariable = "DOVRA_FAKE_D2XX_IMAGE";
constexpr const char* kBytesPerQueryVariable = "DOVRA_FAKE_D2XX_BYTES_PER_QUERY";
constexpr const char* kStatusVariable = "DOVRA_FAKE_D2XX_STATUS";
constexpr const char* kLogVariable = "DOVRA_FAKE_D2XX_LOG";
constexpr const char* kHangUpVariable = "DOVRA_FAKE_D2XX_HANG_UP";
constexpr FT_DWORD kEnvironmentBytesPerQuery = 500;  // enough to make the reader pause the logger

FT_DWORD NumberFrom(const char* text, FT_DWORD fallback) {
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  return *end == '\0' ? static_cast<FT_DWORD>(value) : fallback;
}

void ServeImageFromEnvironment(FakeDevice& device) {
  const char* path = std::getenv(kImageVariable);
  if (path == nullptr) return;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "fake D2XX: cannot open %s; serving nothing\n", path);
    return;
  }
  const Bytes image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const FakeD2xxServer server{
      image.data(),
      static_cast<FT_DWORD>(image.size()),
      nullptr,
      0,
      nullptr,
      0,
      NumberFrom(std::getenv(kBytesPerQueryVariable), kEnvironmentBytesPerQuery),
      0};
  device.ServeImage(server);
  if (const char* hangUp = std::getenv(kHangUpVariable); hangUp != nullptr && *hangUp == '1') {
    device.HangUpAtEnd();
  }
}

// "FT_Open=2,FT_Write=4": every call of each entry point returns its status.
void SetStatusesFromEnvironment(FakeDevice& device) {
  const char* text = std::getenv(kStatusVariable);
  if (text == nullptr) return;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string entry(item.substr(0, equals));
    const std::string status(item.substr(equals + 1));
    device.SetStatus(entry.c_str(), std::nullopt, NumberFrom(status.c_str(), FT_OTHER_ERROR));
  }
}

// Writes the call log to the file that DOVRA_FAKE_D2XX_LOG names when the library is unloaded,
// which for a program that completed its download is when the process ends.
class LogOnUnload {
 public:
  LogOnUnload(FakeDevice& device, const char* path) : device_(device), path_(path) {}
  LogOnUnload(const LogOnUnload&) = delete;
  LogOnUnload& operator=(const LogOnUnload&) = delete;
  ~LogOnUnload() {
    std::ofstream out(path_, std::ios::binary);
    device_.WriteLog(out);
  }

 private:
  FakeDevice& device_;
  std::string path_;
};

FakeDevice& Device() {
  // Never destroyed: code under test on another thread may still call in while the process
  // ends.
  static FakeDevice* const device = [] {
    FakeDevice* created = std::make_unique<FakeDevice>().release();
    ServeImageFromEnvironment(*created);
    SetStatusesFromEnvironment(*created);
    if (const char* path = std::getenv(kLogVariable)) {
      static LogOnUnload log(*created, path);
    }
    return created;
  }();
  return *device;
}

auto NoEffect() {
  return [] {};
}

}  // namespace

extern "C" {

// --- The D2XX entry points.

FT_STATUS FT_API FT_Write(FT_HANDLE handle, void* buffer, FT_DWORD toWrite, FT_DWORD* written) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  const std::string args =
      bytes == nullptr ? "null," + std::to_string(toWrite) : Hex(bytes, toWrite);
  return Device().Enter(
      "FT_Write", args, handle, [&] { return Device().Write(bytes, toWrite, written); },
      [&] {
        if (written != nullptr) *written = 0;
      });
}

FT_STATUS FT_API FT_Read(FT_HANDLE handle, void* buffer, FT_DWORD toRead, FT_DWORD* read) {
  return Device().Enter(
      "FT_Read", Args({toRead}), handle,
      [&] { return Device().Read(static_cast<unsigned char*>(buffer), toRead, read); },
      [&] {
        if (read != nullptr) *read = 0;
      });
}

FT_STATUS FT_API FT_Open(int index, FT_HANDLE* handle) {
  return Device().Enter(
      "FT_Open", std::to_string(index), std::nullopt,
      [&] { return index == 0 ? Device().Open(handle) : FT_STATUS{FT_DEVICE_NOT_FOUND}; },
      NoEffect());
}

FT_STATUS FT_API FT_OpenEx(void* /*arg*/, FT_DWORD flags, FT_HANDLE* handle) {
  return Device().Enter(
      "FT_OpenEx", Args({flags}), std::nullopt, [&] { return Device().Open(handle); }, NoEffect());
}

FT_STATUS FT_API FT_ListDevices(void* arg1, void* /*arg2*/, FT_DWORD flags) {
  // Only the device count is answered; the reader never lists devices.
  return Device().Enter(
      "FT_ListDevices", Args({flags}), std::nullopt,
      [&] {
        if ((flags & FT_LIST_NUMBER_ONLY) == 0) return FT_STATUS{FT_NOT_SUPPORTED};
        if (arg1 == nullptr) return FT_STATUS{FT_INVALID_PARAMETER};
        *static_cast<FT_DWORD*>(arg1) = 1;
        return FT_STATUS{FT_OK};
      },
      NoEffect());
}

FT_STATUS FT_API FT_Close(FT_HANDLE handle) {
  return Device().Enter(
      "FT_Close", "", handle, [] { return Device().Close(); }, NoEffect());
}

FT_STATUS FT_API FT_ResetDevice(FT_HANDLE handle) {
  return Device().Enter(
      "FT_ResetDevice", "", handle, [] { return FT_STATUS{FT_OK}; }, NoEffect());
}

FT_STATUS FT_API FT_Purge(FT_HANDLE handle, FT_ULONG mask) {
  return Device().Enter(
      "FT_Purge", Args({mask}), handle, [&] { return Device().Purge(mask); }, NoEffect());
}

FT_STATUS FT_API FT_SetTimeouts(FT_HANDLE handle, FT_ULONG readMs, FT_ULONG writeMs) {
  return Device().Enter(
      "FT_SetTimeouts", Args({readMs, writeMs}), handle, [] { return FT_STATUS{FT_OK}; },
      NoEffect());
}

// Exported by the complete variant only: the others stand for libraries without it.
FT_STATUS FT_API FT_GetModemStatus(FT_HANDLE handle, FT_ULONG* status) {
  return Device().Enter(
      DOVRA_D2XX_MODEM_STATUS_NAME, "", handle, [&] { return Device().GetModemStatus(status); },
      NoEffect());
}

// Also the complete variant's only; the cable takes any timer (a script may refuse it).
FT_STATUS FT_API FT_SetLatencyTimer(FT_HANDLE handle, FT_UCHAR milliseconds) {
  return Device().Enter(
      DOVRA_D2XX_LATENCY_TIMER_NAME, Args({milliseconds}), handle, [] { return FT_STATUS{FT_OK}; },
      NoEffect());
}

FT_STATUS FT_API FT_GetQueueStatus(FT_HANDLE handle, FT_DWORD* count) {
  return Device().Enter(
      "FT_GetQueueStatus", "", handle, [&] { return Device().GetQueueStatus(count); }, NoEffect());
}

FT_STATUS FT_API FT_SetBaudRate(FT_HANDLE handle, FT_ULONG rate) {
  return Device().Enter(
      "FT_SetBaudRate", Args({rate}), handle, [] { return FT_STATUS{FT_OK}; }, NoEffect());
}

FT_STATUS FT_API FT_SetDataCharacteristics(FT_HANDLE handle, FT_UCHAR wordLength, FT_UCHAR stopBits,
                                           FT_UCHAR parity) {
  return Device().Enter(
      "FT_SetDataCharacteristics", Args({wordLength, stopBits, parity}), handle,
      [] { return FT_STATUS{FT_OK}; }, NoEffect());
}

FT_STATUS FT_API FT_SetFlowControl(FT_HANDLE handle, FT_USHORT flow, FT_UCHAR xon, FT_UCHAR xoff) {
  return Device().Enter(
      "FT_SetFlowControl", Args({flow, xon, xoff}), handle, [] { return FT_STATUS{FT_OK}; },
      NoEffect());
}

// --- Control.

void FakeD2xx_Reset(void) {
  Device().Reset();
}

int FakeD2xx_SetStatus(const char* entry, FT_STATUS status) {
  return Device().SetStatus(entry, std::nullopt, status);
}

int FakeD2xx_SetStatusForCall(const char* entry, FT_DWORD call, FT_STATUS status) {
  return Device().SetStatus(entry, call, status);
}

void FakeD2xx_SetModemStatusForCall(FT_DWORD call, FT_ULONG status) {
  Device().SetModemStatus(call, status);
}

void FakeD2xx_AddPass(FT_DWORD queueCount, FT_STATUS queueStatus, FT_STATUS readStatus,
                      const unsigned char* bytes, FT_DWORD byteCount) {
  Device().AddPass(Pass{queueCount, queueStatus, readStatus, CopyBytes(bytes, byteCount)});
}

void FakeD2xx_ServeImage(const FakeD2xxServer* server) {
  if (server != nullptr) Device().ServeImage(*server);
}

FT_DWORD FakeD2xx_ServerSent(void) {
  return Device().ServerSent();
}
FT_DWORD FakeD2xx_ServerDropped(void) {
  return Device().ServerDropped();
}
FT_DWORD FakeD2xx_LogSize(void) {
  return Device().LogSize();
}

FT_DWORD FakeD2xx_LogEntry(FT_DWORD index, char* text, FT_DWORD capacity) {
  return Device().LogEntry(index, text, capacity);
}

int FakeD2xx_LogOverflowed(void) {
  return Device().LogOverflowed();
}
FT_DWORD FakeD2xx_Calls(const char* entry) {
  return Device().Calls(entry);
}
FT_DWORD FakeD2xx_InvalidHandleCalls(void) {
  return Device().InvalidHandleCalls();
}
FT_HANDLE FakeD2xx_DeviceHandle(void) {
  return Device().DeviceHandle();
}
int FakeD2xx_DeviceIsOpen(void) {
  return Device().DeviceIsOpen();
}
void FakeD2xx_SetHook(FakeD2xxHook hook, void* context) {
  Device().SetHook(hook, context);
}

int FakeD2xx_WaitForCalls(const char* entry, FT_DWORD count, FT_DWORD timeoutMs) {
  return Device().WaitForCalls(entry, count, timeoutMs);
}

}  // extern "C"

// The fake's entry points keep the exact types the reader binds them with.
#define DOVRA_D2XX_ENTRY(name, parameters) \
  static_assert(std::is_same_v<decltype(&FT_##name), FT_##name##Fn>);
#include "dovra/d2xx_entries.def"
