// SPDX-License-Identifier: MIT
// Opens the fake D2XX library as the code under test would find the driver, one file per
// platform (fake_d2xx_library_posix.cpp, fake_d2xx_library_win32.cpp).
#pragma once

namespace dovra::test::fake_library {

using Symbol = void (*)();  // cast by the caller to the function's own type

// The library, loaded by the driver's file name; throws std::runtime_error with the reason and
// a hint when it cannot be loaded.
void* Open();
Symbol Find(void* library, const char* name);
void Close(void* library);

}  // namespace dovra::test::fake_library
