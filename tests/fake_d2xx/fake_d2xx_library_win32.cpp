// SPDX-License-Identifier: MIT
// The fake D2XX library on Windows: Ftd2xx.dll in the folder that DOVRA_FAKE_D2XX_DIR names,
// relative to the test program's own folder. The folder is added to the process's DLL search,
// so the code under test, which searches the program's folder, the system folders and the
// folders added this way, loads the very same copy.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "fake_d2xx_library.h"

namespace dovra::test::fake_library {
namespace {

constexpr const char* kFakeLibraryName = "Ftd2xx.dll";
constexpr const char* kFolderVariable = "DOVRA_FAKE_D2XX_DIR";
constexpr DWORD kSearchFlags = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

std::filesystem::path ProgramFolder() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name).parent_path();
    }
    name.resize(name.size() * 2);
  }
}

// Once per process: every test adds the same folder.
void AddFakeFolderToSearch() {
  static const bool added = [] {
    const char* relative = std::getenv(kFolderVariable);
    if (relative == nullptr) return false;
    const std::filesystem::path folder = (ProgramFolder() / relative).lexically_normal();
    return AddDllDirectory(folder.c_str()) != nullptr;
  }();
  if (!added) {
    throw std::runtime_error(std::string("cannot add the fake D2XX library's folder to the DLL "
                                         "search (run the test through ctest, which sets ") +
                             kFolderVariable + ")");
  }
}

}  // namespace

void* Open() {
  AddFakeFolderToSearch();
  HMODULE library = LoadLibraryExA(kFakeLibraryName, nullptr, kSearchFlags);
  if (library == nullptr) {
    throw std::runtime_error("cannot load the fake D2XX library: error " +
                             std::to_string(GetLastError()));
  }
  return static_cast<void*>(library);
}

Symbol Find(void* library, const char* name) {
  return reinterpret_cast<Symbol>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void Close(void* library) {
  FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace dovra::test::fake_library
