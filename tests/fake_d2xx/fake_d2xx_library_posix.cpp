// SPDX-License-Identifier: MIT
// The fake D2XX library on ELF systems: libftd2xx.so, found through LD_LIBRARY_PATH.
#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "fake_d2xx_library.h"

namespace dovra::test::fake_library {

// The name the code under test loads, so that both get the same copy of the library.
constexpr const char* kFakeLibraryName = "libftd2xx.so";

void* Open() {
  void* library = dlopen(kFakeLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    throw std::runtime_error(std::string("cannot load the fake D2XX library (run the test through "
                                         "ctest, which sets LD_LIBRARY_PATH): ") +
                             dlerror());
  }
  return library;
}

Symbol Find(void* library, const char* name) {
  return reinterpret_cast<Symbol>(dlsym(library, name));
}

void Close(void* library) {
  dlclose(library);
}

}  // namespace dovra::test::fake_library
