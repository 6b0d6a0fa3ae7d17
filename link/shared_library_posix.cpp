// SPDX-License-Identifier: MIT
// Linux and macOS side of the run-time binding: dlopen, dlsym and dlclose.
#include <dlfcn.h>

#include "dovra/driver_table.h"
#include "shared_library.h"

namespace dovra {

#ifdef __APPLE__
extern const char kDriverLibraryName[] = "libftd2xx.dylib";
#else
extern const char kDriverLibraryName[] = "libftd2xx.so";
#endif

namespace {

// On Linux a bare name is searched in LD_LIBRARY_PATH, then the executable's RUNPATH (our
// private folder), then the system's library folders; never in the current folder.
// macOS would search the current folder for a bare name, so it is looked up through the
// executable's run path instead, which keeps DYLD_LIBRARY_PATH first and the fallback folders
// last.
std::string SearchName(const std::string& name) {
#ifdef __APPLE__
  if (name.find('/') == std::string::npos) return "@rpath/" + name;
#endif
  return name;
}

}  // namespace

std::unique_ptr<SharedLibrary> SharedLibrary::Load(const std::string& name) {
  // RTLD_NOW: a library that cannot resolve its own dependencies fails here, not mid-transfer.
  void* handle = dlopen(SearchName(name).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  return std::make_unique<SharedLibrary>(handle);
}

SharedLibrary::~SharedLibrary() {
  dlclose(handle_);
}

LibraryFunction SharedLibrary::Find(const char* entryName) const {
  return reinterpret_cast<LibraryFunction>(dlsym(handle_, entryName));
}

}  // namespace dovra
