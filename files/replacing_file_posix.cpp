// SPDX-License-Identifier: MIT
// POSIX side of the replacing file. Only "-", /dev/stdout, /dev/fd/N and /proc/self/fd/N name
// descriptors; every other name is a path, /proc included. The way a target takes is chosen
// when it is opened:
// - a new file, or a regular file with one name in a folder that we may change: a temporary file
//   beside it with no name (Linux O_TMPFILE; elsewhere one of our temporary names), given the
//   old file's owner, group, mode, access list, extended attributes and flags, synced and then
//   renamed over it;
// - a regular file that a rename would change (more than one name, a folder we cannot write, a
//   sticky folder that is not ours, access the new file cannot be given): the text is kept in
//   memory and written into the file in place at the commit, under a lock on the file, with
//   room for it reserved first and the old text put back on any failure;
// - a character device or FIFO, and a descriptor: the text is kept in memory and written
//   straight to it at the commit, in waits that a stop request ends;
// - anything else is refused.
// Our temporary names (temporary_names_posix.cpp) are .dovra-<boot id>-<pid>-<random>: one of
// this boot whose process is gone is stale, and the next write into its folder removes it. A
// file over the size limit (ulimit -f) fails with "File too large" instead of killing the
// program (SIGXFSZ).
//
// The file's parts, in this order:
//   What a name names      DescriptorNamed, FollowLinks: a descriptor's name, a path's links
//   Writing whole          waits and loops that write or read all of a text or none of it
//   The ways a target is   MemoryOutput and its StreamOutput and InPlaceOutput; the
//     written              ReplacementOutput, a temporary file renamed over the target
//   Choosing the way       CreateNamed, CreateTemporary, MustWriteInPlace, OpenRegular: the
//                          way a target takes, decided when it is opened
//   One file or two;       IdentityOf for SameFile; ScratchInMemory where no scratch file can
//     scratch files        sit beside its target
//   The platform interface what replacing_file_platform.h declares, and the path texts
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "dovra/replacing_file.h"
#include "dovra/unique_fd.h"
#include "file_access.h"
#include "replacing_file_platform.h"
#include "temporary_names.h"

namespace dovra {

namespace fs = std::filesystem;

namespace {

constexpr int kLinkHops = 40;           // as the kernel's own limit for a path's links
constexpr int kPrivateNameTries = 100;  // a clash needs another copy of the program racing us
constexpr int kWaitStepMs = 50;         // how often a wait for a reader looks for a stop
constexpr std::size_t kStreamChunk = 65536;

fs::path ParentOrDot(const fs::path& target) {
  fs::path parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

bool MayAccess(const fs::path& path, int mode) {
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

void SyncDirectory(const fs::path& dir) {
  const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.Get());  // best effort: some file systems cannot sync a folder
}

Error CutShort(const std::string& shown) {
  return CannotWrite(shown, "the stream was cut short by a stop signal");
}

// ---- What a name names ----

// N for "-" (1), /dev/stdout (1), /dev/fd/N and /proc/self/fd/N; else -1.
int DescriptorNamed(const fs::path& path) {
  const std::string text = path.string();
  if (text == "-" || text == "/dev/stdout") return STDOUT_FILENO;
  for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::size_t length = std::strlen(folder);
    if (text.rfind(folder, 0) != 0 || text.size() == length || text.size() > length + 9) {
      continue;
    }
    const std::string number = text.substr(length);
    if (number.find_first_not_of("0123456789") != std::string::npos) continue;
    return std::stoi(number);
  }
  return -1;
}

// Follows symbolic links to the path they end at, which need not exist yet, and then resolves
// its folder, so that a folder reached through /proc (/proc/self/cwd, /proc/PID/root) is the
// real one; a loop is refused.
Result<fs::path> FollowLinks(const fs::path& given) {
  fs::path current = given;
  for (int hop = 0;; ++hop) {
    if (hop == kLinkHops) return CannotWriteErrno(given, ELOOP);
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t n = ::readlink(current.c_str(), text.data(), text.size() - 1);
    if (n < 0) return CannotWriteErrno(given, errno);
    const std::string link(text.data(), static_cast<std::size_t>(n));
    // "pipe:[123]" behind a /proc/PID/fd link: no path, opened by the name as given.
    if (link.front() != '/' && link.find(":[") != std::string::npos) break;
    const fs::path destination(link);
    current = destination.is_absolute() ? destination : ParentOrDot(current) / destination;
  }
  char real[PATH_MAX];
  if (::realpath(ParentOrDot(current).c_str(), real) != nullptr && current.has_filename()) {
    return fs::path(real) / current.filename();
  }
  return current;
}

// ---- Writing whole ----

// Waits until `fd` takes bytes or a stop is requested; false on a stop.
bool WaitWritable(int fd) {
  for (;;) {
    if (OutputStopRequested()) return false;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, kWaitStepMs);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return true;  // the write says what is wrong
  }
}

// Writes all of `data` to a stream target; `chunk` bytes at a time after each wait, so that a
// write into a stalled pipe never blocks for long. Returns 0, an errno value, or -1 on a stop.
int StreamAll(int fd, const char* data, std::size_t size, std::size_t chunk) {
  while (size > 0) {
    if (!WaitWritable(fd)) return -1;
    const ssize_t n = ::write(fd, data, std::min(size, chunk));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

bool PwriteAll(int fd, const char* data, std::size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

bool PreadAll(int fd, std::string& out, std::size_t size) {
  out.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, out.data() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return true;
}

// ---- The ways a target is written ----

// The text goes to memory first; the commit hands it over.
class MemoryOutput : public PendingOutput {
 public:
  explicit MemoryOutput(std::string shown) : shown_(std::move(shown)) {
    stream_.reset(::open_memstream(&text_, &size_));
  }
  ~MemoryOutput() override {
    stream_.reset();
    std::free(text_);
  }
  bool Ready() const { return stream_ != nullptr; }
  FilePtr TakeStream() override { return std::move(stream_); }

  Status Commit() override {
    stream_.reset();  // the text and its size are final once the stream is closed
    return Deliver(text_ == nullptr ? "" : text_, size_);
  }

 protected:
  virtual Status Deliver(const char* text, std::size_t size) = 0;
  const std::string shown_;

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  FilePtr stream_;
};

// Straight through to a FIFO, a device or a descriptor of ours.
class StreamOutput : public MemoryOutput {
 public:
  // `fd` is a copy of one of our descriptors (shared with whoever else holds that file), or
  // invalid to open `path` at the commit: a FIFO without a reader then waits only there.
  StreamOutput(std::string shown, fs::path path, UniqueFd fd)
      : MemoryOutput(std::move(shown)), path_(std::move(path)), fd_(std::move(fd)) {}

 private:
  Status Deliver(const char* text, std::size_t size) override {
    std::size_t chunk = kStreamChunk;
    if (!fd_) {
      if (Status opened = OpenByName(); !opened) return opened;
    } else {
      // A shared pipe may not be made non-blocking; a write of at most PIPE_BUF bytes after
      // a wait never blocks.
      struct stat st {};
      if (::fstat(fd_.Get(), &st) == 0 && !S_ISREG(st.st_mode)) chunk = PIPE_BUF;
    }
    const int err = StreamAll(fd_.Get(), text, size, chunk);
    if (err < 0) return CutShort(shown_);
    if (err > 0) return CannotWriteErrno(shown_, err);
    return {};
  }

  Status OpenByName() {
    for (;;) {
      fd_.Reset(::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (fd_) return {};
      if (errno != ENXIO && errno != EINTR) return CannotWriteErrno(shown_, errno);
      // A FIFO that nobody reads yet.
      if (OutputStopRequested()) return CutShort(shown_);
      ::poll(nullptr, 0, kWaitStepMs);
    }
  }

  fs::path path_;
  UniqueFd fd_;
};

// Into the file in place: under a lock on the file, room for the whole text reserved before
// the old text is touched, and on any failure the old text put back exactly, size included.
class InPlaceOutput : public MemoryOutput {
 public:
  InPlaceOutput(std::string shown, UniqueFd fd)
      : MemoryOutput(std::move(shown)), fd_(std::move(fd)) {}

 private:
  Status Deliver(const char* text, std::size_t size) override {
    const int fd = fd_.Get();
    while (::flock(fd, LOCK_EX) != 0) {  // another of our writers: one after the other
      if (errno != EINTR) return CannotWriteErrno(shown_, errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return CannotWriteErrno(shown_, errno);
    std::string old;
    if (!PreadAll(fd, old, static_cast<std::size_t>(st.st_size))) {
      return CannotWriteErrno(shown_, errno);
    }
    if (size > old.size()) {
      if (const int room = Reserve(fd, size); room != 0) {
        return Kept(CannotWriteErrno(shown_, room), true);
      }
    }
    if (!PwriteAll(fd, text, size, 0) || ::ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        ::fsync(fd) != 0) {
      const int err = errno;
      return Kept(CannotWriteErrno(shown_, err), Restore(old, true));
    }
    return {};
  }

  // Room on the disk for `size` bytes, the file's size unchanged, so that a program killed
  // here leaves the old text as it was (posix_fallocate would make it longer, ending in NULs).
  // Where the file system cannot reserve without growing, nothing is reserved: a full disk is
  // then found by the write, and the old text put back. 0 or an errno value.
  static int Reserve(int fd, std::size_t size) {
#ifdef FALLOC_FL_KEEP_SIZE
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
      const int err = errno;
      if (err == EOPNOTSUPP || err == ENOSYS || err == EINVAL) return 0;
      return err;
    }
#else
    (void)fd;
    (void)size;
#endif
    return 0;
  }

  // Puts the old text back (its bytes only when they may have been overwritten).
  bool Restore(const std::string& old, bool bytes) {
    const int fd = fd_.Get();
    const bool ok = (!bytes || PwriteAll(fd, old.data(), old.size(), 0)) &&
                    ::ftruncate(fd, static_cast<off_t>(old.size())) == 0 && ::fsync(fd) == 0;
    return ok;
  }

  static Error Kept(Error error, bool restored) {
    return Error{error.message + (restored ? " (the file was left as it was)"
                                           : " (its old text could not be put back)"),
                 error.code};
  }

  UniqueFd fd_;
};

// A temporary file beside the target, renamed over it at the commit.
class ReplacementOutput : public PendingOutput {
 public:
  ReplacementOutput(std::string shown, fs::path target, UniqueFd fd, fs::path named,
                    const struct stat* old, NewFileAccess access)
      : shown_(std::move(shown)),
        target_(std::move(target)),
        fd_(std::move(fd)),
        named_(std::move(named)),
        existed_(old != nullptr),
        private_(access == NewFileAccess::kPrivate) {
    if (old) old_ = *old;
    // The stream gets a descriptor of its own: closing it must not close (and with O_TMPFILE,
    // lose) the file before the commit.
    UniqueFd copy(::fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0));
    if (copy) {
      stream_.reset(::fdopen(copy.Get(), "wb"));
      if (stream_) copy.Release();  // the stream's now
    }
  }
  ~ReplacementOutput() override {
    stream_.reset();
    if (!named_.empty()) ::unlink(named_.c_str());
  }
  bool Ready() const { return stream_ != nullptr; }

  FilePtr TakeStream() override { return std::move(stream_); }

  // The scratch file, in the target's folder, is given what our own file was given and renamed
  // into place; where it cannot be given that, it is copied into our own file after all.
  Status CommitScratch(int fd, const fs::path& path, const fs::path& target,
                       bool& adopted) override {
    adopted = false;
    const fs::path folder = ParentOrDot(target_);
    std::error_code ec;
    const bool beside = fs::equivalent(ParentOrDot(path), folder, ec);
    // A scratch file is private already.
    const bool access = existed_   ? access::TakeOver(fd, target_, old_)
                        : private_ ? true
                                   : access::GiveNewFileAccess(fd, folder);
    if (!beside || !access) return PendingOutput::CommitScratch(fd, path, target, adopted);
    stream_.reset();
    if (::fsync(fd) != 0) return Fail(errno);
    if (::rename(path.c_str(), target_.c_str()) != 0) return Fail(errno);
    adopted = true;
    SyncDirectory(folder);
    return {};  // our own file, never named or named only now, goes with this output
  }

  Status Commit() override {
    stream_.reset();
    const fs::path folder = ParentOrDot(target_);
    // A new file under one of our names was made private; now it gets a new file's access.
    if (!existed_ && !private_ && !named_.empty() &&
        !access::GiveNewFileAccess(fd_.Get(), folder)) {
      return Fail(errno);
    }
    if (::fsync(fd_.Get()) != 0) return Fail(errno);
    if (named_.empty() && !LinkUnnamed(folder)) return Fail(errno);
    if (::rename(named_.c_str(), target_.c_str()) != 0) return Fail(errno);
    named_.clear();
    SyncDirectory(folder);
    return {};
  }

 private:
  Error Fail(int err) const { return CannotWriteErrno(shown_, err); }

  // Gives the unnamed file a name: the chosen one when it is new, else one of our temporary
  // names that the rename then moves over the chosen one.
  bool LinkUnnamed(const fs::path& folder) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
    if (!existed_) {
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        named_ = target_;  // the rename onto itself that follows does nothing
        return true;
      }
      if (errno != EEXIST) return false;  // created meanwhile: replace it as any other
    }
    for (int attempt = 0; attempt < kPrivateNameTries; ++attempt) {
      fs::path name = temporary::TemporaryName(folder);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        named_ = std::move(name);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  std::string shown_;
  fs::path target_;
  UniqueFd fd_;
  fs::path named_;  // the temporary file's name while it has one
  bool existed_;
  bool private_;        // a new file stays for the user alone
  struct stat old_ {};  // the file replaced, when it existed
  FilePtr stream_;
};

// ---- Choosing the way when a target is opened ----

// A private new file in `folder` under one of our names; its path in `named`.
Result<UniqueFd> CreateNamed(const fs::path& folder, const std::string& shown, fs::path& named,
                             int flags) {
  for (int attempt = 0; attempt < kPrivateNameTries; ++attempt) {
    fs::path name = temporary::TemporaryName(folder);
    UniqueFd fd(::open(name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | flags, 0600));
    if (fd) {
      named = std::move(name);
      return fd;
    }
    if (errno != EEXIST) return CannotWriteErrno(shown, errno);
  }
  return CannotWriteErrno(shown, EEXIST);
}

// A new file in `folder` that has no name yet where the system can make one (with a new
// file's access, or private), else a private one under one of our names (`named`).
Result<UniqueFd> CreateTemporary(const fs::path& folder, const std::string& shown, fs::path& named,
                                 NewFileAccess access) {
#ifdef O_TMPFILE
  if (MayAccess("/proc/self/fd", X_OK)) {  // linkat names the file through /proc
    const mode_t mode = access == NewFileAccess::kPrivate ? 0600 : 0666;
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (fd) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return CannotWriteErrno(shown, errno);
    }
  }
#endif
  return CreateNamed(folder, shown, named, O_WRONLY);
}

// Where a rename could not keep the file what it is, whatever the new file is given.
bool MustWriteInPlace(const fs::path& path, const struct stat& file) {
  if (file.st_nlink > 1) return true;
  const fs::path folder = ParentOrDot(path);
  if (!MayAccess(folder, W_OK | X_OK)) return true;
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) return true;
  const uid_t me = ::geteuid();
  // In a sticky folder only the file's or the folder's owner (or root) may replace a file.
  return (dir.st_mode & S_ISVTX) != 0 && me != 0 && dir.st_uid != me && file.st_uid != me;
}

template <typename Output>
Result<std::unique_ptr<PendingOutput>> Ready(std::unique_ptr<Output> output,
                                             const std::string& shown) {
  if (!output->Ready()) return CannotWriteErrno(shown, errno);
  return std::unique_ptr<PendingOutput>(std::move(output));
}

Result<std::unique_ptr<PendingOutput>> InPlace(const std::string& shown, const fs::path& path) {
  // Read as well as written: the old text is put back should the write fail.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    if (errno == EACCES && MayAccess(path, W_OK)) {
      return CannotWrite(shown,
                         "it can only be written in place, and it cannot be read, so its "
                         "old text could not be kept safe while it is written");
    }
    return CannotWriteErrno(shown, errno);
  }
  return Ready(std::make_unique<InPlaceOutput>(shown, std::move(fd)), shown);
}

Result<std::unique_ptr<PendingOutput>> OpenRegular(const std::string& shown, const fs::path& path,
                                                   const struct stat* old, NewFileAccess access) {
  const fs::path folder = ParentOrDot(path);
  temporary::RemoveStaleTemporaries(folder);
  if (old && MustWriteInPlace(path, *old)) return InPlace(shown, path);
  fs::path named;
  auto fd = CreateTemporary(folder, shown, named, access);
  if (!fd) return fd.error();
  if (old && !access::TakeOver(fd->Get(), path, *old)) {
    if (!named.empty()) ::unlink(named.c_str());
    return InPlace(shown, path);
  }
  return Ready(std::make_unique<ReplacementOutput>(shown, path, std::move(fd).value(),
                                                   std::move(named), old, access),
               shown);
}

// ---- One file or two; scratch files ----

// What two names are, for telling whether they are one file.
struct Identity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  fs::path followed;  // where a file that does not exist yet would be made
};

Identity IdentityOf(const fs::path& path) {
  Identity id;
  struct stat st {};
  const int fd = DescriptorNamed(path);
  if (fd >= 0 ? ::fstat(fd, &st) == 0 : ::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return id;
  }
  if (fd >= 0) return id;
  auto followed = FollowLinks(path);
  std::error_code ec;
  if (followed) id.followed = fs::weakly_canonical(fs::absolute(*followed, ec), ec);
  return id;
}

// Where a scratch file beside `target` could not be renamed into place (a folder we may not
// write, a target that is a device or FIFO), one in memory, named by its descriptor; an error
// where the text can go beside it, or the system has no such files.
Result<fs::path> ScratchInMemory(const fs::path& target, const fs::path& folder, UniqueFd& fd) {
  struct stat st {};
  const bool stream = ::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  if (!stream && MayAccess(folder, W_OK | X_OK)) return Error{"beside it"};
#ifdef MFD_CLOEXEC
  if (!MayAccess("/proc/self/fd", X_OK)) return Error{"no /proc"};
  UniqueFd made(::memfd_create("dovra-scratch", MFD_CLOEXEC));
  if (!made) return Error{"no memory file"};
  fs::path path = "/proc/self/fd/" + std::to_string(made.Get());
  fd = std::move(made);
  return path;
#else
  return Error{"no memory file"};
#endif
}

}  // namespace

// ---- The platform interface (replacing_file_platform.h) ----

void KeepSizeLimitFromKilling() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction now {};
    if (::sigaction(SIGXFSZ, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) {
      ::signal(SIGXFSZ, SIG_IGN);
    }
  });
}

namespace platform {

Result<std::unique_ptr<PendingOutput>> OpenOutput(const fs::path& target, NewFileAccess access) {
  KeepSizeLimitFromKilling();
  const std::string shown = target == "-" ? std::string("standard output") : target.string();
  if (const int descriptor = DescriptorNamed(target); descriptor >= 0) {
    // Written through that descriptor, wherever the shell pointed it (the end of a file opened
    // for appending, a pipe, a socket); opened again by a name, it would be a new start.
    UniqueFd fd(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
    if (!fd) return CannotWriteErrno(shown, errno);
    return Ready(std::make_unique<StreamOutput>(shown, fs::path(), std::move(fd)), shown);
  }
  auto named = FollowLinks(target);
  if (!named) return named.error();
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return CannotWriteErrno(shown, errno);  // a link loop among them
    // A new file, or the missing end of a link: the folder it goes into decides.
    return OpenRegular(shown, *named, nullptr, access);
  }
  if (S_ISDIR(st.st_mode)) return CannotWriteErrno(shown, EISDIR);
  if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    return CannotWrite(shown, "it is not a regular file, character device or FIFO");
  }
  if (!MayAccess(target, W_OK)) return CannotWriteErrno(shown, errno);
  if (!S_ISREG(st.st_mode)) {
    return Ready(std::make_unique<StreamOutput>(shown, target, UniqueFd()), shown);
  }
  return OpenRegular(shown, *named, &st, access);
}

bool SameFile(const fs::path& first, const fs::path& second) {
  const Identity a = IdentityOf(first);
  const Identity b = IdentityOf(second);
  if (a.exists && b.exists) return a.dev == b.dev && a.ino == b.ino;
  if (a.exists || b.exists) return false;
  // Neither exists yet: one file if both names end at the same place.
  return !a.followed.empty() && a.followed == b.followed;
}

Result<fs::path> CreateScratchBeside(const fs::path& target, UniqueFd& fd, bool& named) {
  KeepSizeLimitFromKilling();
  auto followed = FollowLinks(target);
  if (!followed) return followed.error();
  const fs::path folder = ParentOrDot(*followed);
  named = true;
  if (Result<fs::path> memory = ScratchInMemory(*followed, folder, fd)) {
    named = false;
    return memory;
  }
  temporary::RemoveStaleTemporaries(folder);
  fs::path path;
  auto made = CreateNamed(folder, target.string(), path, O_RDWR);
  if (!made) return made.error();
  fd = std::move(made).value();
  return path;
}

Result<std::string> ReadDescriptor(int fd, const fs::path& shown) {
  struct stat st {};
  std::string bytes;
  if (::fstat(fd, &st) != 0 || !PreadAll(fd, bytes, static_cast<std::size_t>(st.st_size))) {
    return ErrnoError(PathText(shown) + ": cannot read", errno, ErrorCode::kCannotRead);
  }
  return bytes;
}

std::string SystemErrorText(int err) {
  return ErrnoText(err);
}

}  // namespace platform

// POSIX paths are bytes as they stand.
fs::path PathFromNativeBytes(std::string_view bytes) {
  return fs::path(std::string(bytes));
}

std::string PathText(const fs::path& path) {
  return path.string();
}

}  // namespace dovra
