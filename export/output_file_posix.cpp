// SPDX-License-Identifier: MIT
// POSIX side of the output file. The way a target takes is chosen when it is opened:
// - a new file, or a regular file with one name in a folder that we may change: a temporary file
//   beside it with no name (Linux O_TMPFILE; elsewhere a short hidden one), given the old file's
//   mode, owner and group, synced and then renamed over it;
// - a regular file that a rename would change (more than one name, an access ACL, a folder we
//   cannot write, a sticky folder that is not ours, an owner or group we cannot give a new
//   file): the text is kept in memory and written into the file in place at the commit;
// - a character device or FIFO (/dev/null, /dev/stdout, a pipe) and standard output: the text
//   is kept in memory and written straight to it at the commit;
// - anything else is refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <random>
#include <utility>
#include <vector>

#include "dovra/output_file.h"
#include "output_file_platform.h"

namespace dovra {

namespace fs = std::filesystem;

namespace {

constexpr int kLinkHops = 40;           // as the kernel's own limit for a path's links
constexpr int kPrivateNameTries = 100;  // a clash needs another copy of the program racing us
constexpr const char* kStandardOutput = "-";

class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

Error CannotWrite(const fs::path& target, int err) {
  return ErrnoError("Cannot write " + target.string(), err);
}

fs::path ParentOrDot(const fs::path& target) {
  fs::path parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

bool MayAccess(const fs::path& path, int mode) {
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// The mode a plain fopen would have given a new file: 0666 less the process's umask, read
// without changing it (umask() itself would race with other threads).
mode_t NewFileMode() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Umask:") {
      unsigned mask = 0;
      status >> std::oct >> mask;
      return static_cast<mode_t>(0666 & ~mask);
    }
    status.ignore(4096, '\n');
  }
  return 0644;
}

void SyncDirectory(const fs::path& dir) {
  const OwnedFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Valid()) ::fsync(fd.Get());  // best effort: some file systems cannot sync a folder
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

struct Followed {
  fs::path path;
  bool viaDescriptor = false;  // the way led through /proc or /dev/fd
  int descriptor = -1;         // one of this process's descriptors that the way named
};

bool NamesDescriptor(const fs::path& path) {
  const std::string text = path.string();
  return text.rfind("/proc/", 0) == 0 || text.rfind("/dev/fd/", 0) == 0;
}

// N for /dev/fd/N, /proc/self/fd/N and /proc/<our pid>/fd/N; else -1.
int OwnDescriptor(const fs::path& path) {
  const std::string text = path.lexically_normal().string();
  for (const std::string& folder : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                    "/proc/" + std::to_string(::getpid()) + "/fd/"}) {
    if (text.rfind(folder, 0) != 0 || text.size() == folder.size() ||
        text.size() > folder.size() + 9) {
      continue;
    }
    const std::string number = text.substr(folder.size());
    if (number.find_first_not_of("0123456789") != std::string::npos) continue;
    return std::stoi(number);
  }
  return -1;
}

// Follows symbolic links to the path they end at, which need not exist yet; a loop is refused.
Result<Followed> FollowLinks(const fs::path& given) {
  Followed followed{given};
  fs::path& current = followed.path;
  for (int hop = 0; hop < kLinkHops; ++hop) {
    followed.viaDescriptor = followed.viaDescriptor || NamesDescriptor(current);
    if (followed.descriptor < 0) followed.descriptor = OwnDescriptor(current);
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return followed;
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t n = ::readlink(current.c_str(), text.data(), text.size() - 1);
    if (n < 0) return CannotWrite(given, errno);
    const fs::path destination(std::string(text.data(), static_cast<std::size_t>(n)));
    current = destination.is_absolute() ? destination : ParentOrDot(current) / destination;
  }
  return CannotWrite(given, ELOOP);
}

// A short hidden name in `folder` that no file has yet; short, so that it fits wherever the
// chosen name fits.
fs::path PrivateName(const fs::path& folder) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::minstd_rand random(static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid()));
  std::string name = ".dovra-";
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return folder / name;
}

// The text goes to memory; the commit writes it to the file in place, or straight through to a
// device, FIFO or standard output.
class MemoryOutput : public PendingOutput {
 public:
  // `fd` is the file, already open; or -1 to open `path` at the commit, so that a FIFO without
  // a reader does not block before the download.
  MemoryOutput(std::string shown, fs::path path, OwnedFd fd, bool regular)
      : shown_(std::move(shown)), path_(std::move(path)), fd_(std::move(fd)), regular_(regular) {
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
    if (!fd_.Valid()) fd_ = OwnedFd(::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!fd_.Valid()) return ErrnoError("Cannot write " + shown_, errno);
    if (regular_) {
      // Room for the whole text first, so that a full disk is found while nothing has changed.
      const int room = ::posix_fallocate(fd_.Get(), 0, static_cast<off_t>(size_));
      if (room == ENOSPC || room == EFBIG || room == EDQUOT) {
        return ErrnoError("Cannot write " + shown_, room);
      }
      if (::ftruncate(fd_.Get(), 0) != 0) return ErrnoError("Cannot write " + shown_, errno);
    }
    if (!WriteAll(fd_.Get(), text_, size_) || (regular_ && ::fsync(fd_.Get()) != 0)) {
      const int err = errno;
      if (!regular_) return ErrnoError("Cannot write " + shown_, err);
      return Error{ErrnoError("Cannot write " + shown_, err).message +
                   " (the file may now be incomplete)"};
    }
    return {};
  }

 private:
  std::string shown_;
  fs::path path_;
  OwnedFd fd_;
  bool regular_;
  char* text_ = nullptr;
  std::size_t size_ = 0;
  FilePtr stream_;
};

// A temporary file beside the target, renamed over it at the commit.
class ReplacementOutput : public PendingOutput {
 public:
  ReplacementOutput(std::string shown, fs::path target, OwnedFd fd, fs::path named, bool existed)
      : shown_(std::move(shown)),
        target_(std::move(target)),
        fd_(std::move(fd)),
        named_(std::move(named)),
        existed_(existed) {
    // The stream gets a descriptor of its own: closing it must not close (and with O_TMPFILE,
    // lose) the file before the commit.
    const int copy = ::fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0);
    if (copy >= 0) {
      stream_.reset(::fdopen(copy, "wb"));
      if (!stream_) ::close(copy);
    }
  }
  ~ReplacementOutput() override {
    stream_.reset();
    if (!named_.empty()) ::unlink(named_.c_str());
  }
  bool Ready() const { return stream_ != nullptr; }

  FilePtr TakeStream() override { return std::move(stream_); }

  Status Commit() override {
    stream_.reset();
    if (::fsync(fd_.Get()) != 0) return Fail(errno);
    const fs::path folder = ParentOrDot(target_);
    if (named_.empty() && !LinkUnnamed(folder)) return Fail(errno);
    if (::rename(named_.c_str(), target_.c_str()) != 0) return Fail(errno);
    named_.clear();
    SyncDirectory(folder);
    return {};
  }

 private:
  Error Fail(int err) const { return ErrnoError("Cannot write " + shown_, err); }

  // Gives the unnamed file a name: the chosen one when it is new, else a short private one
  // that the rename then moves over the chosen one. Leaves named_ empty when the file took
  // the chosen name at once.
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
      fs::path name = PrivateName(folder);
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
  OwnedFd fd_;
  fs::path named_;  // the temporary file's name while it has one
  bool existed_;
  FilePtr stream_;
};

// A new file in `folder` that has no name yet where the system can make one, else one with a
// short private name (`named`).
Result<OwnedFd> CreateTemporary(const fs::path& folder, const std::string& shown, fs::path& named) {
#ifdef O_TMPFILE
  if (MayAccess("/proc/self/fd", X_OK)) {  // linkat names the file through /proc
    OwnedFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd.Valid()) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return ErrnoError("Cannot write " + shown, errno);
    }
  }
#endif
  for (int attempt = 0; attempt < kPrivateNameTries; ++attempt) {
    fs::path name = PrivateName(folder);
    OwnedFd fd(::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
    if (fd.Valid()) {
      ::fchmod(fd.Get(), NewFileMode());
      named = std::move(name);
      return fd;
    }
    if (errno != EEXIST) return ErrnoError("Cannot write " + shown, errno);
  }
  return ErrnoError("Cannot write " + shown, EEXIST);
}

// Gives the new file the old one's owner, group and mode; false where the process may not, so
// that a replace would change who can read or write the file.
bool TakeOverIdentity(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  return ::fchmod(fd, old.st_mode & 07777) == 0;  // after fchown, which clears set-id bits
}

// Where a rename could not keep the file what it is.
bool MustWriteInPlace(const fs::path& path, const struct stat& file) {
  if (file.st_nlink > 1) return true;
  // An access ACL (someone else let in, or kept out) would not pass to a new file.
  if (::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0) return true;
  const fs::path folder = ParentOrDot(path);
  if (!MayAccess(folder, W_OK | X_OK)) return true;
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) return true;
  const uid_t me = ::geteuid();
  // In a sticky folder only the file's or the folder's owner (or root) may replace a file.
  return (dir.st_mode & S_ISVTX) != 0 && me != 0 && dir.st_uid != me && file.st_uid != me;
}

Result<std::unique_ptr<PendingOutput>> Ready(std::unique_ptr<MemoryOutput> output,
                                             const std::string& shown) {
  if (!output->Ready()) return ErrnoError("Cannot write " + shown, errno);
  return std::unique_ptr<PendingOutput>(std::move(output));
}

Result<std::unique_ptr<PendingOutput>> InPlace(const std::string& shown, const fs::path& path) {
  OwnedFd fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) return ErrnoError("Cannot write " + shown, errno);
  return Ready(std::make_unique<MemoryOutput>(shown, path, std::move(fd), true), shown);
}

Result<std::unique_ptr<PendingOutput>> OpenRegular(const std::string& shown, const fs::path& path,
                                                   const struct stat* old) {
  if (old && MustWriteInPlace(path, *old)) return InPlace(shown, path);
  fs::path named;
  auto fd = CreateTemporary(ParentOrDot(path), shown, named);
  if (!fd) return fd.error();
  if (old && !TakeOverIdentity(fd->Get(), *old)) {
    if (!named.empty()) ::unlink(named.c_str());
    return InPlace(shown, path);
  }
  auto output = std::make_unique<ReplacementOutput>(shown, path, std::move(fd).value(),
                                                    std::move(named), old != nullptr);
  if (!output->Ready()) return ErrnoError("Cannot write " + shown, errno);
  return std::unique_ptr<PendingOutput>(std::move(output));
}

}  // namespace

namespace platform {

Result<std::unique_ptr<PendingOutput>> OpenOutput(const fs::path& target) {
  if (target == kStandardOutput) {
    const std::string shown = "standard output";
    OwnedFd fd(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!fd.Valid()) return ErrnoError("Cannot write " + shown, errno);
    return Ready(std::make_unique<MemoryOutput>(shown, fs::path(), std::move(fd), false), shown);
  }
  const std::string shown = target.string();
  auto named = FollowLinks(target);
  if (!named) return named.error();
  if (named->descriptor >= 0) {
    // /dev/stdout and its kind: written through that descriptor, wherever the shell pointed it
    // (the end of a file opened for appending, a pipe, a socket); opened again by its name, it
    // would be a new start.
    OwnedFd fd(::fcntl(named->descriptor, F_DUPFD_CLOEXEC, 0));
    if (!fd.Valid()) return CannotWrite(target, errno);
    return Ready(std::make_unique<MemoryOutput>(shown, fs::path(), std::move(fd), false), shown);
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return CannotWrite(target, errno);  // a link loop among them
    // A new file, or the missing end of a link: the folder it goes into decides.
    return OpenRegular(shown, named->path, nullptr);
  }
  if (S_ISDIR(st.st_mode)) return CannotWrite(target, EISDIR);
  if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    return Error{"Cannot write " + shown + ": it is not a regular file, character device or FIFO"};
  }
  if (!MayAccess(target, W_OK)) return CannotWrite(target, errno);
  // A device, a FIFO, or another process's descriptor named through /proc is written as it
  // stands, opened again by the name the user gave.
  if (!S_ISREG(st.st_mode) || named->viaDescriptor) {
    return Ready(std::make_unique<MemoryOutput>(shown, target, OwnedFd(), false), shown);
  }
  return OpenRegular(shown, named->path, &st);
}

bool SameFile(const fs::path& first, const fs::path& second) {
  if (first == kStandardOutput || second == kStandardOutput) return first == second;
  struct stat sa {
  }, sb{};
  const bool aExists = ::stat(first.c_str(), &sa) == 0;
  const bool bExists = ::stat(second.c_str(), &sb) == 0;
  if (aExists && bExists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (aExists || bExists) return false;
  // Neither exists yet: one file if both paths end at the same name.
  auto a = FollowLinks(first);
  auto b = FollowLinks(second);
  if (!a || !b) return false;  // a loop is refused when the file is opened
  std::error_code ec1, ec2;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a->path, ec1), ec1);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b->path, ec2), ec2);
  return !ec1 && !ec2 && ca == cb;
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
