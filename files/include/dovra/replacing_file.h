// SPDX-License-Identifier: MIT
// One rule for every file the program writes: it is complete under its name, or the old file is
// as it was. A chosen file changes only once its whole text is ready, it stays the file it was
// (owner, mode, access list, extended attributes, flags), and a cancel, a failure or a killed
// program leave nothing of ours beside it that a later run would not tidy away.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dovra/file_ptr.h"
#include "dovra/result.h"
#include "dovra/texts.h"
#include "dovra/unique_fd.h"

namespace dovra {

class PendingOutput;  // one per platform: how the text reaches the chosen file

// The access a file gets that did not exist before (a file that is replaced keeps its own).
enum class NewFileAccess {
  kAsAnyNewFile,  // as any program's new file in that folder: its default access list or umask
  kPrivate,       // for the user alone (0600), as the history it copies
};

class ReplacingFile {
 public:
  // Looks at `target` (links followed) and prepares the way its text will take; refuses, with
  // the path and the reason, a target that cannot take it. "-", /dev/stdout, /dev/fd/N and
  // /proc/self/fd/N name this process's descriptors; every other name is a path.
  static Result<ReplacingFile> Create(const std::filesystem::path& target,
                                      NewFileAccess access = NewFileAccess::kAsAnyNewFile);

  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&& other) noexcept;
  ~ReplacingFile();  // without a Commit the chosen file stays as it was

  // The binary stream to write to; the caller closes it (ExportCsv does) before Commit.
  FilePtr TakeStream();

  // After the stream is closed: makes the data durable and puts it under the chosen name.
  Status Commit();
  // Instead of the stream: puts the complete contents of `scratch` (made Beside this target)
  // under the chosen name; where the way is a rename, the scratch file itself, without a copy.
  Status CommitScratch(class ScratchFile& scratch);

  // The chosen path, as given.
  const std::filesystem::path& Target() const { return target_; }

 private:
  ReplacingFile(std::filesystem::path target, std::unique_ptr<PendingOutput> pending);

  std::filesystem::path target_;
  std::unique_ptr<PendingOutput> pending_;
};

// Writes `bytes` to `file` through a ReplacingFile: the file changes only when all is written.
Status WriteWholeFile(const std::filesystem::path& file, std::string_view bytes);
// The same into `file`, made beforehand (so that a caller can learn before its work whether the
// target can be written), and commits it.
Status WriteWholeFile(ReplacingFile file, std::string_view bytes);

// Makes `folder` and the folders above it where they are missing; an existing folder is left as
// it is. "Cannot write FOLDER: cannot make the folder: reason" otherwise.
Status MakeFolder(const std::filesystem::path& folder);

// A private file for a library that insists on writing by path: beside `target` (mode 0600,
// one of our temporary names), so that a commit can rename it into place; in memory where the
// text cannot be renamed there anyway (a folder we may not write, a device or a FIFO). Removed
// when this goes, unless it was adopted.
class ScratchFile {
 public:
  static Result<ScratchFile> Beside(const std::filesystem::path& target);
  ScratchFile(ScratchFile&& other) noexcept;
  ScratchFile& operator=(ScratchFile&&) = delete;
  ~ScratchFile();
  const std::filesystem::path& Path() const { return path_; }
  // The descriptor made with it: always this file, even should another take its name.
  int Descriptor() const { return fd_.Get(); }
  // It now has another name (it was renamed into place): no longer removed.
  void Adopted() { path_.clear(); }

 private:
  ScratchFile(std::filesystem::path path, UniqueFd fd, bool named);
  std::filesystem::path path_;
  UniqueFd fd_;
  bool named_;  // a name in a folder that goes with it; a file in memory has none to remove
};

// One file the program reads or writes, with how messages call it ("the memory image").
struct FileRole {
  std::filesystem::path path;
  std::string role;
};
// Refuses, naming both, any two of `files` that are one file: the same path, one file reached
// through links, or standard output's file (as "-" or through the shell's redirection).
Status CheckSeparateFiles(const std::vector<FileRole>& files);
// The same for two paths.
Status CheckSeparateFiles(const std::filesystem::path& first, const std::filesystem::path& second);

// "Cannot write FILE: reason", the one shape of every message about a file that was not written
// (from the text table, in the language set here; English until a program sets its own).
Error CannotWrite(const std::filesystem::path& file, std::string_view reason);
void SetFileMessageLanguage(Language language);
// The same with the system's text for an errno value (or a Windows error code on Windows).
Error CannotWriteErrno(const std::filesystem::path& file, int err);

// From now on a write past the size limit (ulimit -f) fails with "File too large" instead of
// killing the program (POSIX SIGXFSZ; nothing elsewhere); a program's own handler stays. Every
// ReplacingFile does it; a writer of its own (SQLite) calls it before it writes.
void KeepSizeLimitFromKilling();

// Ends every wait of a straight-through write (a FIFO without a reader, a stalled pipe) with
// "the stream was cut short", and of a read from a FIFO or device (ReadInputFile). Safe to
// call from a signal handler.
void RequestOutputStop() noexcept;
bool OutputStopRequested() noexcept;

// The file that a path's bytes, as a file dialog or the command line gave them, name. On Windows
// those bytes are UTF-8, made from the wide dialog's or command line's UTF-16, which
// std::filesystem would read in the ANSI code page.
std::filesystem::path PathFromNativeBytes(std::string_view bytes);
// A path as UTF-8 text, for messages.
std::string PathText(const std::filesystem::path& path);
// Whether anything is at `path` (a dangling link too). A run that failed leaves the chosen file
// as it was: when nothing is there now, nothing was there before, and the message says that
// nothing was created rather than that a file was left as it was.
inline bool SomethingIsAt(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace dovra
