// SPDX-License-Identifier: MIT
// Replace-when-complete file, on top of the platform's ways of writing a target; the checks
// that every output is a file of its own, and the one shape of a file's error message.
#include "dovra/replacing_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "replacing_file_platform.h"

namespace dovra {

namespace fs = std::filesystem;

namespace {
// Nothing here sets this back to false, so after one stop request every later wait that looks at
// it ends too.
std::atomic<bool> outputStop{false};
std::atomic<Language> messageLanguage{Language::kEnglish};
// RequestOutputStop may run inside a signal handler, where an atomic that took a lock could
// deadlock with the code it interrupted.
static_assert(std::atomic<bool>::is_always_lock_free);

std::string Shown(const fs::path& file) {
  return file == "-" ? std::string("standard output") : PathText(file);
}

// Writes all of `bytes` to `stream` and closes it: the one way a buffer goes into the stream of a
// ReplacingFile (messages name `target`).
Status WriteAndClose(FilePtr stream, const fs::path& target, std::string_view bytes) {
  // Null when the stream was taken before, or when its ReplacingFile has nothing pending any more.
  if (!stream) return CannotWrite(target, "it is not open");
  // Cleared so that a failure which sets no errno shows as 0 and gets the general message, not the
  // reason of some earlier call.
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream.get()) == bytes.size();
  const int writeErrno = errno;  // taken before fclose may change it
  errno = 0;
  // release() hands the stream over, so the FilePtr does not close it a second time. fclose
  // flushes what is still buffered, so a short text may meet its write error only here.
  const bool closed = std::fclose(stream.release()) == 0;
  if (written && closed) return {};
  const int err = written ? errno : writeErrno;
  return err != 0 ? CannotWriteErrno(target, err) : CannotWrite(target, "the write failed");
}
}  // namespace

Error CannotWrite(const fs::path& file, std::string_view reason) {
  return Error{Texts(messageLanguage.load()).Format(TextId::kCannotWrite, {Shown(file), reason}),
               ErrorCode::kCannotWrite};
}

void SetFileMessageLanguage(Language language) {
  messageLanguage.store(language);
}

Error CannotWriteErrno(const fs::path& file, int err) {
  return CannotWrite(file, platform::SystemErrorText(err));
}

void RequestOutputStop() noexcept {
  outputStop.store(true);
}

bool OutputStopRequested() noexcept {
  return outputStop.load();
}

Result<ReplacingFile> ReplacingFile::Create(const fs::path& target, NewFileAccess access) {
  auto pending = platform::OpenOutput(target, access);
  if (!pending) return pending.error();
  return ReplacingFile(target, std::move(pending).value());
}

ReplacingFile::ReplacingFile(fs::path target, std::unique_ptr<PendingOutput> pending)
    : target_(std::move(target)), pending_(std::move(pending)) {}

// Defaulted here and not in the header, where PendingOutput is only declared: destroying the
// unique_ptr needs the complete type.
ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept = default;
ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept = default;
ReplacingFile::~ReplacingFile() = default;

FilePtr ReplacingFile::TakeStream() {
  return pending_ ? pending_->TakeStream() : nullptr;
}

Status ReplacingFile::Commit() {
  // An output commits once: after the first Commit or CommitScratch, whether it succeeded or
  // failed, a further call ends here.
  if (!pending_) return CannotWrite(target_, "already written");
  Status status = pending_->Commit();
  pending_.reset();  // committed or discarded: either way nothing is pending any more
  return status;
}

// The way by copying, also used by an override that finds it cannot rename. It holds the whole
// scratch text in memory, and `adopted` stays false, so the ScratchFile still removes its own
// file.
Status PendingOutput::CommitScratch(int fd, const fs::path& path, const fs::path& target,
                                    bool& adopted) {
  adopted = false;
  Result<std::string> bytes = platform::ReadDescriptor(fd, path);
  if (!bytes) return bytes.error();
  if (Status written = WriteAndClose(TakeStream(), target, *bytes); !written) return written;
  return Commit();
}

Status ReplacingFile::CommitScratch(ScratchFile& scratch) {
  if (!pending_) return CannotWrite(target_, "already written");
  bool adopted = false;
  Status status = pending_->CommitScratch(scratch.Descriptor(), scratch.Path(), target_, adopted);
  // Done whatever the status is: once the file was renamed, its old name is no longer the
  // scratch's to remove.
  if (adopted) scratch.Adopted();
  pending_.reset();
  return status;
}

Status WriteWholeFile(ReplacingFile file, std::string_view bytes) {
  // Until Commit the bytes reach only memory or a temporary file, so the added words hold for a
  // failure here. A failing Commit returns its own message unchanged, since by then the file may
  // have been touched.
  if (Status written = WriteAndClose(file.TakeStream(), file.Target(), bytes); !written) {
    return Error{written.message() + " (the file was left as it was)", written.code()};
  }
  return file.Commit();
}

Status WriteWholeFile(const fs::path& file, std::string_view bytes) {
  Result<ReplacingFile> out = ReplacingFile::Create(file);
  if (!out) return out.error();
  return WriteWholeFile(std::move(out).value(), bytes);
}

Status MakeFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // create_directories also returns false for a folder that was already there, so its result says
  // nothing; the folder is looked at instead. With `ec` clear and no folder found, something else
  // has the name.
  if (ec || !fs::is_directory(folder, ec)) {
    return CannotWrite(folder, "cannot make the folder: " +
                                   (ec ? ec.message() : "a file of that name is in the way"));
  }
  return {};
}

Result<ScratchFile> ScratchFile::Beside(const fs::path& target) {
  UniqueFd fd;
  bool named = true;
  Result<fs::path> path = platform::CreateScratchBeside(target, fd, named);
  if (!path) return path.error();
  return ScratchFile(std::move(path).value(), std::move(fd), named);
}

ScratchFile::ScratchFile(fs::path path, UniqueFd fd, bool named)
    : path_(std::move(path)), fd_(std::move(fd)), named_(named) {}

ScratchFile::ScratchFile(ScratchFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), named_(other.named_) {
  // A moved-from path may keep its text, so it is cleared: only one of the two objects may remove
  // the file.
  other.path_.clear();
  other.named_ = false;
}

ScratchFile::~ScratchFile() {
  std::error_code ec;
  // The path is empty after a move or an adoption. For a file in memory it merely names the
  // descriptor, so `named_` keeps it from being removed. A failed removal is ignored, as a
  // destructor has nobody to tell.
  if (named_ && !path_.empty()) fs::remove(path_, ec);
  // The descriptor closes after: the name goes while the file is surely still ours.
}

Status CheckSeparateFiles(const std::vector<FileRole>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Starting at i + 1 compares each pair once: three files give 0-1, 0-2 and 1-2. The first pair
    // that clashes is the one reported.
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      // An empty path takes no part in the check, so a caller may list a file that is not in use.
      if (files[i].path.empty() || files[j].path.empty()) continue;
      if (!platform::SameFile(files[i].path, files[j].path)) continue;
      return Error{files[i].role + " (" + Shown(files[i].path) + ") and " + files[j].role + " (" +
                   Shown(files[j].path) + ") are one file; each needs a file of its own"};
    }
  }
  return {};
}

// Without roles, the message can tell the two apart only by their paths.
Status CheckSeparateFiles(const fs::path& first, const fs::path& second) {
  if (!platform::SameFile(first, second)) return {};
  return Error{Shown(first) + " and " + Shown(second) +
               " are one file; each needs a file of its own"};
}

}  // namespace dovra
