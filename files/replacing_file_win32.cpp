// SPDX-License-Identifier: MIT
// Windows side of the replacing file. A disk file gets a temporary file beside it, marked
// delete-on-close until the commit (so a killed program leaves nothing), flushed, and then put
// in its place with ReplaceFileW, which keeps the old file's ACL, attributes and streams; a new
// file is moved into place. A device (NUL, a serial port) and standard output are written
// straight through. Paths are wide here, and absolute before any call: ReplaceFileW refuses a
// bare name ("The directory name is invalid" under Wine). The bytes that the programs keep
// inside are UTF-8, as the wide dialog and command line gave them.
//
// The file's parts, in this order:
//   Handles and names    Reason, FullPath, Handle, TempName, MarkDeleteOnClose, StreamOn;
//                        the path texts (PathFromNativeBytes, PathText)
//   The ways a target    ThroughOutput (a device, standard output) and ReplacementOutput (a
//     is written         temporary file put in place at the commit), with CreateTempBeside
//   The platform         what replacing_file_platform.h declares: OpenOutput, SameFile,
//     interface          CreateScratchBeside, ReadDescriptor, SystemErrorText
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "dovra/replacing_file.h"
#include "dovra/wide_text.h"
#include "replacing_file_platform.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;

// ---- Handles and names ----

// Temporary names tried before giving up; a clash needs another copy of the program racing us.
constexpr int kTempNameAttempts = 100;

// The system's wording of an error code, in UTF-8 like every message of the program.
std::string Reason(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return "error " + std::to_string(code);
  std::wstring text(buffer, length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  return NarrowText(text);
}

Error CannotWrite(const fs::path& target, DWORD code);

// The path that `target` names, made absolute by the system the way CreateFileW resolves it
// (the current folder of its drive, "." and ".." taken out); `target` itself when it cannot be.
fs::path FullPath(const fs::path& target) {
  const DWORD size = GetFullPathNameW(target.c_str(), 0, nullptr, nullptr);
  if (size == 0) return target;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(target.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return target;
  full.resize(length);
  return fs::path(full);
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(other.Release()) {}
  Handle& operator=(Handle&&) = delete;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (Valid()) CloseHandle(handle_);
  }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  HANDLE Release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

// Short, so that it fits wherever the chosen name fits.
fs::path TempName(const fs::path& target, int attempt) {
  return target.parent_path() /
         (L"~dovra-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(GetTickCount64() % 100000) + L"-" + std::to_wstring(attempt) + L".tmp");
}

bool MarkDeleteOnClose(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

// A stream of its own on `file`; the handle itself stays with the caller.
FilePtr StreamOn(HANDLE file) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(copy);
    return nullptr;
  }
  FilePtr stream(_fdopen(fd, "wb"));
  if (!stream) _close(fd);
  return stream;
}

}  // namespace

fs::path PathFromNativeBytes(std::string_view bytes) {
  return fs::path(WideText(bytes, CP_UTF8));
}

std::string PathText(const fs::path& path) {
  return NarrowText(path.native());
}

namespace {
Error CannotWrite(const fs::path& target, DWORD code) {
  return dovra::CannotWrite(target, Reason(code));
}
}  // namespace

// ---- The ways a target is written ----

namespace {

// Standard output or a device: the stream writes to it as the export goes.
class ThroughOutput : public PendingOutput {
 public:
  explicit ThroughOutput(FilePtr stream) : stream_(std::move(stream)) {}
  FilePtr TakeStream() override { return std::move(stream_); }
  Status Commit() override {
    stream_.reset();
    return {};  // ExportCsv has flushed and closed the stream and said how that went
  }

 private:
  FilePtr stream_;
};

class ReplacementOutput : public PendingOutput {
 public:
  ReplacementOutput(fs::path shown, fs::path target, fs::path temp, Handle file, bool existed)
      : shown_(std::move(shown)),
        target_(std::move(target)),
        temp_(std::move(temp)),
        file_(std::move(file)),
        existed_(existed),
        stream_(StreamOn(file_.Get())) {}
  ~ReplacementOutput() override {
    stream_.reset();
    if (committed_) return;
    // Marked again in case a failed commit had unmarked it: the file goes with its last handle.
    if (file_.Valid()) {
      MarkDeleteOnClose(file_.Get(), true);
      CloseHandle(file_.Release());
    }
    DeleteFileW(temp_.c_str());
  }
  bool Ready() const { return stream_ != nullptr; }

  FilePtr TakeStream() override { return std::move(stream_); }

  Status Commit() override {
    stream_.reset();
    if (!MarkDeleteOnClose(file_.Get(), false) || !FlushFileBuffers(file_.Get())) {
      return CannotWrite(shown_, GetLastError());
    }
    CloseHandle(file_.Release());
    if (!Move()) return CannotWrite(shown_, GetLastError());
    committed_ = true;
    return {};
  }

 private:
  bool Move() const {
    if (!existed_ && MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    if (!existed_ && GetLastError() != ERROR_ALREADY_EXISTS &&
        GetLastError() != ERROR_FILE_EXISTS) {
      return false;
    }
    // The old file must be free to go: one that another program holds without sharing (a
    // spreadsheet showing it) is found here, before ReplaceFileW starts its work (Wine's leaves
    // a file of its own behind when it fails half-way).
    {
      const Handle old(CreateFileW(target_.c_str(), DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!old.Valid()) return false;
    }
    return ReplaceFileW(target_.c_str(), temp_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                        nullptr, nullptr) != 0;
  }

  fs::path shown_;   // as the user named it, for messages
  fs::path target_;  // absolute, for the calls
  fs::path temp_;
  Handle file_;
  bool existed_;
  FilePtr stream_;
  bool committed_ = false;
};

// `target` is absolute; `shown` is the name that messages give.
Result<std::unique_ptr<PendingOutput>> CreateTempBeside(const fs::path& shown,
                                                        const fs::path& target, bool existed) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    fs::path temp = TempName(target, attempt);
    Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE,
                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      return CannotWrite(shown, code);
    }
    if (!MarkDeleteOnClose(file.Get(), true)) {
      const DWORD code = GetLastError();
      CloseHandle(file.Release());
      DeleteFileW(temp.c_str());
      return CannotWrite(shown, code);
    }
    auto output = std::make_unique<ReplacementOutput>(shown, target, std::move(temp),
                                                      std::move(file), existed);
    if (!output->Ready()) return CannotWrite(shown, ERROR_TOO_MANY_OPEN_FILES);
    return std::unique_ptr<PendingOutput>(std::move(output));
  }
  return CannotWrite(shown, ERROR_FILE_EXISTS);
}

Result<std::unique_ptr<PendingOutput>> StandardOutput() {
  std::fflush(stdout);
  const int fd = _dup(_fileno(stdout));
  if (fd < 0) return dovra::CannotWrite("-", "it is not open");
  _setmode(fd, _O_BINARY);  // the text carries its own CR LF
  FilePtr stream(_fdopen(fd, "wb"));
  if (!stream) {
    _close(fd);
    return dovra::CannotWrite("-", "it is not open");
  }
  return std::unique_ptr<PendingOutput>(std::make_unique<ThroughOutput>(std::move(stream)));
}

}  // namespace

// ---- The platform interface (replacing_file_platform.h) ----

// Windows has no size-limit signal.
void KeepSizeLimitFromKilling() {}

namespace platform {

// A new file takes the folder's inherited access list on Windows, which in the user's own
// folders is the user's alone; `access` asks nothing more of it.
Result<std::unique_ptr<PendingOutput>> OpenOutput(const fs::path& shown, NewFileAccess) {
  if (shown == L"-") return StandardOutput();
  const fs::path target = FullPath(shown);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return dovra::CannotWrite(shown, "it is a folder");
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return CannotWrite(shown, ERROR_ACCESS_DENIED);  // not replaced, whoever runs the program
  }
  // Opened for writing and (unless it is a device) closed untouched: refuses a file the user
  // may not write, and one that another program (a spreadsheet showing it) holds without
  // sharing, before the download rather than after it.
  Handle probe(CreateFileW(target.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!probe.Valid()) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) return CannotWrite(shown, code);
    return CreateTempBeside(shown, target, false);  // a new file: the folder decides
  }
  if (GetFileType(probe.Get()) != FILE_TYPE_DISK) {
    FilePtr stream = StreamOn(probe.Get());
    if (!stream) return CannotWrite(shown, ERROR_TOO_MANY_OPEN_FILES);
    return std::unique_ptr<PendingOutput>(std::make_unique<ThroughOutput>(std::move(stream)));
  }
  // ReplaceFileW takes the old file away: a file we may write but not delete (its ACL, or a
  // program that holds it without delete sharing) is refused now, not after the download.
  CloseHandle(probe.Release());
  const Handle removable(CreateFileW(target.c_str(), DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!removable.Valid()) return CannotWrite(shown, GetLastError());
  return CreateTempBeside(shown, target, true);
}

bool SameFile(const fs::path& first, const fs::path& second) {
  if (first == L"-" || second == L"-") return first == second;
  std::error_code ec;
  if (fs::exists(first, ec) && fs::exists(second, ec)) return fs::equivalent(first, second, ec);
  const fs::path a = fs::weakly_canonical(fs::absolute(first, ec), ec);
  const fs::path b = fs::weakly_canonical(fs::absolute(second, ec), ec);
  return !ec && a == b;
}

// A scratch file for a library that writes by name (EDFlib): shared for reading, writing and
// deleting, so that the library opens it by name and the file goes while still open.
Result<fs::path> CreateScratchBeside(const fs::path& target, UniqueFd& fd, bool& named) {
  named = true;
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    fs::path temp = TempName(target, attempt);
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      return CannotWrite(target, code);
    }
    const int crt = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (crt < 0) {
      CloseHandle(file);
      DeleteFileW(temp.c_str());
      return CannotWrite(target, ERROR_TOO_MANY_OPEN_FILES);
    }
    fd.Reset(crt);
    return temp;
  }
  return CannotWrite(target, ERROR_FILE_EXISTS);
}

Result<std::string> ReadDescriptor(int fd, const fs::path& shown) {
  const auto failed = [&] {
    return Error{PathText(shown) + ": cannot read: " + Reason(GetLastError()),
                 ErrorCode::kCannotRead};
  };
  if (_lseeki64(fd, 0, SEEK_SET) != 0) return failed();
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const int got = _read(fd, buffer, sizeof buffer);
    if (got < 0) return failed();
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string SystemErrorText(int err) {
  return ErrnoText(err);
}

}  // namespace platform
}  // namespace dovra
