// SPDX-License-Identifier: MIT
// Opens the fake D2XX library by the driver's file name and resolves its control functions.
#include <stdexcept>

#include "fake_d2xx.h"
#include "fake_d2xx_library.h"

namespace dovra::test {

namespace {

// Looks up one control function by its exported name. The real driver has no such exports, so a
// test that loaded it by mistake stops here, with the missing name in the message, before it can
// call the driver.
template <class Fn>
void Resolve(void* library, const char* name, Fn& function) {
  function = reinterpret_cast<Fn>(fake_library::Find(library, name));
  if (function == nullptr) {
    throw std::runtime_error(std::string("the loaded D2XX library is not the fake: no ") + name);
  }
}

// Turns the fake's 0 for an unknown name into an exception, so a misspelt name in a test does not
// pass as a script that has no effect.
void Require(int known, const std::string& entry) {
  if (known == 0) throw std::invalid_argument("the fake has no entry point " + entry);
}

}  // namespace

// Binds the control functions and leaves the fake in its reset state. The other methods forward
// through api_ to the single device inside the library, so two objects of this class on the same
// loaded copy would share its state.
FakeD2xx::FakeD2xx() {
  // Outside the try block, as there is no library to close until this returns.
  library_ = fake_library::Open();
  try {
    Resolve(library_, "FakeD2xx_Reset", api_.reset);
    Resolve(library_, "FakeD2xx_Variant", api_.variant);
    Resolve(library_, "FakeD2xx_SetStatus", api_.setStatus);
    Resolve(library_, "FakeD2xx_SetStatusForCall", api_.setStatusForCall);
    Resolve(library_, "FakeD2xx_SetModemStatusForCall", api_.setModemStatusForCall);
    Resolve(library_, "FakeD2xx_AddPass", api_.addPass);
    Resolve(library_, "FakeD2xx_ServeImage", api_.serveImage);
    Resolve(library_, "FakeD2xx_ServerSent", api_.serverSent);
    Resolve(library_, "FakeD2xx_ServerDropped", api_.serverDropped);
    Resolve(library_, "FakeD2xx_LogSize", api_.logSize);
    Resolve(library_, "FakeD2xx_LogEntry", api_.logEntry);
    Resolve(library_, "FakeD2xx_LogOverflowed", api_.logOverflowed);
    Resolve(library_, "FakeD2xx_Calls", api_.calls);
    Resolve(library_, "FakeD2xx_InvalidHandleCalls", api_.invalidHandleCalls);
    Resolve(library_, "FakeD2xx_DeviceHandle", api_.deviceHandle);
    Resolve(library_, "FakeD2xx_DeviceIsOpen", api_.deviceIsOpen);
    Resolve(library_, "FakeD2xx_SetHook", api_.setHook);
    Resolve(library_, "FakeD2xx_WaitForCalls", api_.waitForCalls);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the library is closed
    // here.
    fake_library::Close(library_);
    throw;
  }
  // A copy that was already loaded in this process may still hold an earlier script.
  api_.reset();
}

// The reset must come first: once the library is closed, the pointers in api_ may no longer be
// called.
FakeD2xx::~FakeD2xx() {
  api_.reset();
  fake_library::Close(library_);
}

std::string FakeD2xx::Variant() const {
  return api_.variant();
}

// The fake lets go of CallHook before hook_ is emptied, because calling an empty std::function
// throws.
void FakeD2xx::Reset() {
  api_.reset();
  hook_ = nullptr;
}

void FakeD2xx::SetStatus(const std::string& entry, FT_STATUS status) {
  Require(api_.setStatus(entry.c_str(), status), entry);
}

void FakeD2xx::SetStatusForCall(const std::string& entry, FT_DWORD call, FT_STATUS status) {
  Require(api_.setStatusForCall(entry.c_str(), call, status), entry);
}

void FakeD2xx::SetModemStatusForCall(FT_DWORD call, FT_ULONG status) {
  api_.setModemStatusForCall(call, status);
}

void FakeD2xx::AddPass(const FakePass& pass) {
  api_.addPass(pass.queueCount, pass.queueStatus, pass.readStatus, pass.bytes.data(),
               static_cast<FT_DWORD>(pass.bytes.size()));
}

// The config only points into `server`; the fake copies the bytes before the call returns.
void FakeD2xx::ServeImage(const FakeServer& server) {
  const FakeD2xxServer config{server.image.data(),  static_cast<FT_DWORD>(server.image.size()),
                              server.extra.data(),  static_cast<FT_DWORD>(server.extra.size()),
                              server.noise.data(),  static_cast<FT_DWORD>(server.noise.size()),
                              server.bytesPerQuery, server.bufferLimit};
  api_.serveImage(&config);
}

FT_DWORD FakeD2xx::ServerSent() const {
  return api_.serverSent();
}
FT_DWORD FakeD2xx::ServerDropped() const {
  return api_.serverDropped();
}

std::vector<std::string> FakeD2xx::Log() const {
  std::vector<std::string> log;
  const FT_DWORD size = api_.logSize();
  log.reserve(size);
  for (FT_DWORD i = 0; i < size; ++i) {
    // The first call only asks for the length. For "FT_Close()" that is 10, and the second call
    // passes 11 to leave room for the terminator, which lands on the string's own.
    std::string entry(api_.logEntry(i, nullptr, 0), '\0');
    api_.logEntry(i, entry.data(), static_cast<FT_DWORD>(entry.size() + 1));
    log.push_back(std::move(entry));
  }
  return log;
}

bool FakeD2xx::LogOverflowed() const {
  return api_.logOverflowed() != 0;
}
FT_DWORD FakeD2xx::Calls(const std::string& entry) const {
  return api_.calls(entry.c_str());
}
FT_DWORD FakeD2xx::InvalidHandleCalls() const {
  return api_.invalidHandleCalls();
}
FT_HANDLE FakeD2xx::DeviceHandle() const {
  return api_.deviceHandle();
}
bool FakeD2xx::DeviceIsOpen() const {
  return api_.deviceIsOpen() != 0;
}

// hook_ is filled before the fake learns of CallHook. An empty hook registers a null pointer,
// which turns the calls off.
void FakeD2xx::SetHook(Hook hook) {
  hook_ = std::move(hook);
  api_.setHook(hook_ ? &FakeD2xx::CallHook : nullptr, this);
}

// The fake takes a plain function pointer, so the object travels as `context`, the `this` given in
// SetHook.
void FakeD2xx::CallHook(const char* entry, FT_DWORD call, void* context) {
  static_cast<FakeD2xx*>(context)->hook_(entry, call);
}

// False means a timeout or an unknown name; unlike SetStatus, this does not throw for the latter.
bool FakeD2xx::WaitForCalls(const std::string& entry, FT_DWORD count,
                            std::chrono::milliseconds timeout) const {
  return api_.waitForCalls(entry.c_str(), count, static_cast<FT_DWORD>(timeout.count())) != 0;
}

}  // namespace dovra::test
