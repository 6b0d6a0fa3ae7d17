// Windows side of the replace-when-complete output file: a new file made with CREATE_NEW beside
// the target, FlushFileBuffers, and MoveFileEx over the target. Paths are wide here; the bytes
// a dialog returned were decoded with the ANSI code page first, as the A functions decode them.
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "dovra/output_file.h"
#include "output_file_platform.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;

// Temporary names tried before giving up; a clash needs another copy of the program racing us.
constexpr int kTempNameAttempts = 100;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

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
  return Utf8(text);
}

Error CannotWrite(const fs::path& target, DWORD code);

fs::path ParentOrDot(const fs::path& target) {
  fs::path parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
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

fs::path TempName(const fs::path& target, int attempt) {
  const std::wstring suffix = L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64() % 100000) + L"-" +
                              std::to_wstring(attempt) + L".tmp";
  return ParentOrDot(target) / (L"~" + target.filename().wstring() + suffix);
}

}  // namespace

fs::path PathFromNativeBytes(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size);
  return fs::path(wide);
}

std::string PathText(const fs::path& path) {
  return Utf8(path.native());
}

namespace {
Error CannotWrite(const fs::path& target, DWORD code) {
  return Error{"Cannot write " + PathText(target) + ": " + Reason(code)};
}
}  // namespace

namespace {

Status CanReplace(const fs::path& target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};  // a new file: the folder decides
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Error{"Cannot write " + PathText(target) + ": it is a folder"};
  }
  // MoveFileEx will not replace a read-only file, whoever runs the program.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return CannotWrite(target, ERROR_ACCESS_DENIED);
  // Opened for writing and closed untouched: refuses a read-only file, one the user may not
  // write, and one that another program (a spreadsheet showing it) holds without sharing.
  const Handle probe(CreateFileW(target.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!probe.Valid()) return CannotWrite(target, GetLastError());
  return {};
}

class ReplacementOutput : public PendingOutput {
 public:
  ReplacementOutput(fs::path target, fs::path temp, FilePtr stream)
      : target_(std::move(target)), temp_(std::move(temp)), stream_(std::move(stream)) {}
  ~ReplacementOutput() override {
    stream_.reset();
    if (!committed_) DeleteFileW(temp_.c_str());
  }

  FilePtr TakeStream() override { return std::move(stream_); }

  Status Commit() override {
    stream_.reset();
    {
      const Handle file(CreateFileW(temp_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file.Valid() || !FlushFileBuffers(file.Get())) {
        return CannotWrite(target_, GetLastError());
      }
    }
    if (!MoveFileExW(temp_.c_str(), target_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return CannotWrite(target_, GetLastError());
    }
    committed_ = true;
    return {};
  }

 private:
  fs::path target_;
  fs::path temp_;
  FilePtr stream_;
  bool committed_ = false;
};

Result<std::unique_ptr<PendingOutput>> CreateTempBeside(const fs::path& target) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    fs::path temp = TempName(target, attempt);
    Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      return CannotWrite(target, code);
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.Get()), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      CloseHandle(file.Release());
      DeleteFileW(temp.c_str());
      return CannotWrite(target, ERROR_TOO_MANY_OPEN_FILES);
    }
    file.Release();  // the descriptor owns it now
    FilePtr stream(_fdopen(fd, "wb"));
    if (!stream) {
      _close(fd);
      DeleteFileW(temp.c_str());
      return CannotWrite(target, ERROR_TOO_MANY_OPEN_FILES);
    }
    return std::unique_ptr<PendingOutput>(
        std::make_unique<ReplacementOutput>(target, std::move(temp), std::move(stream)));
  }
  return CannotWrite(target, ERROR_FILE_EXISTS);
}

}  // namespace

namespace platform {

Result<std::unique_ptr<PendingOutput>> OpenOutput(const fs::path& target) {
  if (Status replaceable = CanReplace(target); !replaceable) return replaceable.error();
  return CreateTempBeside(target);
}

bool SameFile(const fs::path& first, const fs::path& second) {
  std::error_code ec;
  if (fs::exists(first, ec) && fs::exists(second, ec)) return fs::equivalent(first, second, ec);
  const fs::path a = fs::weakly_canonical(fs::absolute(first, ec), ec);
  const fs::path b = fs::weakly_canonical(fs::absolute(second, ec), ec);
  return !ec && a == b;
}

}  // namespace platform
}  // namespace dovra
