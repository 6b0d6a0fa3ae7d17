// SPDX-License-Identifier: MIT
// The store's platform needs on Windows: the history in the user's local application data,
// every file call wide. A profile's folders are the user's own by their access lists, which
// Windows keeps: the owner and mode checks of the POSIX side have no counterpart here.
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <sys/stat.h>

#include <ctime>
#include <cwchar>

#include "dovra/replacing_file.h"
#include "dovra/wide_text.h"
#include "store_platform.h"

namespace dovra::store_platform {

namespace fs = std::filesystem;

namespace {

// Finds where the history lives, makes its folder and file, tests whether it can be written and
// gives local times as text. Nothing is kept between calls: each asks Windows afresh. Files are
// opened only to learn whether that works, so the handle is held by a scope-bound owner that
// closes it on return. A failed open in MakePrivateFile becomes an Error through SystemError,
// while CanWrite turns it into a plain false.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (Valid()) CloseHandle(handle_);
  }
  // A copy would close the same handle a second time.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, other Win32 calls as null; neither may
  // reach CloseHandle.
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

std::string SystemText(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and writes its address through the cast
  // pointer, so it must be copied before LocalFree.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) LocalFree(text);
  // System messages end in a full stop and line break: "Access is denied.\r\n" becomes "Access is
  // denied", fit for the end of our own message. With no text left, the code's number stands in.
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.')) {
    wide.pop_back();
  }
  if (wide.empty()) return "error " + std::to_string(code);
  return NarrowText(wide);
}

Error SystemError(const fs::path& path, const char* what, DWORD code) {
  return Error{PathText(path) + ": " + what + ": " + SystemText(code)};
}

}  // namespace

std::optional<fs::path> StoreFromEnvironment() {
  const wchar_t* value = _wgetenv(L"DOVRA_STORE");
  if (value == nullptr || value[0] == L'\0') return std::nullopt;
  return fs::path(value);
}

Result<fs::path> DataFolder() {
  PWSTR folder = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  if (FAILED(hr) || folder == nullptr) {
    // The shell's string is the caller's to free, on failure too.
    if (folder != nullptr) CoTaskMemFree(folder);
    return Error{
        "no folder for the history of nights: Windows names no local application data folder "
        "(give the store with --store or DOVRA_STORE)"};
  }
  fs::path path(folder);
  CoTaskMemFree(folder);
  return path / L"DOVRA Reader";
}

Status MakePrivateFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return {};
  fs::create_directories(folder, ec);
  if (ec) return Error{PathText(folder) + ": cannot create: " + ec.message()};
  return {};
}

// OPEN_ALWAYS creates a missing file and leaves an existing one's contents alone. The wide sharing
// lets other connections keep the file open meanwhile.
Status MakePrivateFile(const fs::path& file) {
  const Handle h(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.Valid()) return SystemError(file, "cannot open", GetLastError());
  return {};
}

Status CheckPrivateStore(const fs::path&) {
  return {};
}

void NarrowCompanions(const fs::path&) {}

// The read-only attribute says nothing of access lists, so a real open for writing decides.
// OPEN_EXISTING keeps the test from creating a file.
bool CanWrite(const fs::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return false;
  }
  const Handle h(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return h.Valid();
}

namespace {

std::string LocalIso(std::time_t when) {
  std::tm local{};
  // Microsoft's localtime_s takes the result first, the reverse of POSIX localtime_r.
  localtime_s(&local, &when);
  return IsoLocalText(local);
}

}  // namespace

std::string LocalTimeNow() {
  return LocalIso(std::time(nullptr));
}

std::string LocalTimeOfChange(const fs::path& file) {
  struct _stat64 st {};
  // A file that cannot be examined gets the present time instead of an error.
  if (_wstat64(file.c_str(), &st) != 0) return LocalTimeNow();
  return LocalIso(static_cast<std::time_t>(st.st_mtime));
}

}  // namespace dovra::store_platform
