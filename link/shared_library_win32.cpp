// SPDX-License-Identifier: MIT
// Windows side of the run-time binding: LoadLibraryExA, GetProcAddress and FreeLibrary.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "dovra/driver_table.h"
#include "shared_library.h"

namespace dovra {

extern const char kDriverLibraryName[] = "Ftd2xx.dll";

std::unique_ptr<SharedLibrary> SharedLibrary::Load(const std::string& name) {
  // Only the program's own folder and the system folders are searched: never the current
  // folder or PATH, where anyone could have put a library of that name. The vendor's installer
  // puts Ftd2xx.dll into the system folder.
  constexpr DWORD kSearchFlags = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  // No "cannot find" or "bad image" box from the system: a failed load gives our own message.
  DWORD oldMode = 0;
  const BOOL modeSet =
      SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
  HMODULE handle = LoadLibraryExA(name.c_str(), nullptr, kSearchFlags);
  if (modeSet) SetThreadErrorMode(oldMode, nullptr);
  if (handle == nullptr) return nullptr;
  return std::make_unique<SharedLibrary>(static_cast<void*>(handle));
}

SharedLibrary::~SharedLibrary() {
  FreeLibrary(static_cast<HMODULE>(handle_));
}

LibraryFunction SharedLibrary::Find(const char* entryName) const {
  // FARPROC to void (*)() is the cast the compiler accepts without a function-type warning.
  return reinterpret_cast<LibraryFunction>(
      GetProcAddress(static_cast<HMODULE>(handle_), entryName));
}

}  // namespace dovra
