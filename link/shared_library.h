// SPDX-License-Identifier: MIT
// Loads the driver library at run time and looks up its entry points by name. One file per
// platform implements this (shared_library_posix.cpp, shared_library_win32.cpp).
#pragma once

#include <memory>
#include <string>

namespace dovra {

// Any exported function, to be cast to its own type by the caller. A pointer to function, not
// void*, so that no object pointer is ever turned into code.
using LibraryFunction = void (*)();

class SharedLibrary {
 public:
  // Loads `name` through the platform's library search (see the platform file for the folders
  // searched). Empty when it cannot be loaded.
  static std::unique_ptr<SharedLibrary> Load(const std::string& name);

  // Takes over a handle that the platform's loader returned; Load is the way to get one.
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();  // unloads; every address found through it is then invalid

  // The exported function `entryName` (plain ASCII), or nullptr when the library lacks it.
  LibraryFunction Find(const char* entryName) const;

 private:
  void* handle_;  // the platform's module handle, never null
};

}  // namespace dovra
