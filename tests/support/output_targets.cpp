// SPDX-License-Identifier: MIT
// The output target table: how each kind is set up, and what a run must leave of it.
#include "output_targets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "image_builder.h"

namespace dovra::test {
namespace {

namespace fs = std::filesystem;

// Builds output paths of many kinds, records their state before a run and checks what the run
// left. A row of TargetCases pairs a setup function with the expected outcome; PrepareTarget calls
// that function and then takes the snapshot, so it must come before the run, and
// ExpectTargetOutcome after it. In a Target, path is what the program is given and file is the
// regular file that should hold the result, left empty where there is none. A setup that cannot
// work on this machine puts the reason in skip instead of failing.
constexpr uid_t kRunner = 12345;       // an ordinary user that root runs the program as
constexpr uid_t kFolderOwner = 12346;  // owns a shared folder
constexpr uid_t kOwner = 12347;        // owns a file that others may write
const std::string kOld = "the user's old file";

// The stream is a temporary, so the text is flushed and closed by the end of its statement. The
// mode is then set outright, because creation goes through the umask: under 022 a wanted 0666
// would come out as 0644.
void Write(const fs::path& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

// A subfolder of its own keeps the listing down to what the row puts there. The mode is set by
// chmod because the umask would cut 0777 down to 0755.
fs::path Folder(const fs::path& dir, mode_t mode = 0755) {
  const fs::path folder = dir / "t";
  fs::create_directories(folder);
  ::chmod(folder.c_str(), mode);
  return folder;
}

// Runs the program as an ordinary user: root may write anywhere, and these rows are about
// what an ordinary user may not do.
// The program and the image the rows run, for checking that an ordinary user can reach them.
std::string programUnderTest;
// PrepareTarget sets both strings before it calls a setup function, since the setup functions are
// not handed the program's path.
std::string imageUnderTest;

void AsOrdinaryUser(Target& t) {
  if (::geteuid() != 0) return;  // already one
  // The prefix goes in front of the program's own command line, and the last "--" ends setpriv's
  // options. Root's supplementary groups are cleared because they could still grant access that
  // the row means to deny.
  t.prefix = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kRunner),
              "--regid=" + std::to_string(kRunner), "--clear-groups", "--"};
  if (!fs::exists(t.prefix[0])) {
    t.skip = "setpriv is needed to run as an ordinary user";
    return;
  }
  // The same switch of user is tried on a small shell test first. It also fails when a parent
  // folder cannot be searched by that user, which the modes of the two files alone would not show.
  const std::string probe = t.prefix[0] + " " + t.prefix[1] + " " + t.prefix[2] + " " +
                            t.prefix[3] + " -- /bin/sh -c \"test -x '" + programUnderTest +
                            "' && test -r '" + imageUnderTest + "'\"";
  if (std::system(probe.c_str()) != 0) {
    t.skip = "an ordinary user cannot run " + programUnderTest + " here (a private build folder)";
  }
}

// This marks the target and returns normally, so callers look at skip before they try a chown.
void NeedsRoot(Target& t, const char* why) {
  if (::geteuid() != 0) t.skip = std::string("needs root ") + why + " (CI runs as root)";
}

// The file is not created, so the snapshot has no earlier state and the check uses the mode for
// new files.
Target NewFile(const fs::path& dir, const fs::path&) {
  const fs::path f = Folder(dir) / "new.csv";
  return {.path = f, .file = f};
}

// Mode 0600 differs from the 0644 a new file would get, so a replacement that forgets to copy the
// mode is noticed.
Target PrivateFile(const fs::path& dir, const fs::path&) {
  const fs::path f = Folder(dir) / "private.csv";
  Write(f, kOld, 0600);
  return {.path = f, .file = f, .sameInode = false};
}

Target OtherOwnersFile(const fs::path& dir, const fs::path&) {
  const fs::path f = Folder(dir) / "theirs.csv";
  Write(f, kOld, 0640);
  Target t{.path = f, .file = f, .sameInode = false};
  NeedsRoot(t, "to give a file to another user");
  // User 12347 and group 12348 differ from each other, so restoring just one of them, or swapping
  // them, shows up. The program keeps root's rights here, which it needs to give a new file to
  // that owner.
  if (t.skip.empty() && ::chown(f.c_str(), kOwner, kOwner + 1) != 0) t.skip = "chown failed";
  return t;
}

// Writable by us, owned by another: a new file could not be given their name, so in place.
Target OtherOwnersWritableFile(const fs::path& dir, const fs::path&) {
  // The folder is open to everyone, so a temporary file could be made in it; ownership is the
  // reason for writing in place, not the folder's mode.
  const fs::path f = Folder(dir, 0777) / "shared.csv";
  Write(f, kOld, 0666);
  Target t{.path = f, .file = f, .sameInode = true};
  NeedsRoot(t, "to give a file to another user");
  if (!t.skip.empty()) return t;
  if (::chown(f.c_str(), kOwner, kOwner) != 0) t.skip = "chown failed";
  // User 12345 is neither the owner nor in the group 12347, and writes by the last digit of 0666.
  AsOrdinaryUser(t);
  return t;
}

// Replacing the file would leave the old text under the other name and drop the link count from 2
// to 1. Both the inode and the count are checked.
Target HardLinkedFile(const fs::path& dir, const fs::path&) {
  const fs::path folder = Folder(dir);
  const fs::path f = folder / "linked.csv";
  Write(f, kOld, 0644);
  fs::create_hard_link(f, folder / "other-name.csv");
  return {.path = f, .file = f, .sameInode = true};
}

// An access ACL that lets one more user write the file, as setfacl -m u:12345:rw would set it.
Target FileWithAnAcl(const fs::path& dir, const fs::path&) {
  const fs::path f = Folder(dir) / "shared-by-acl.csv";
  Write(f, kOld, 0640);
  // The kernel reads this attribute as raw bytes: a 4-byte version, then entries of 2 + 2 + 4 = 8
  // bytes. Five entries make 4 + 40 = 44 bytes with no padding, so the struct can be passed as it
  // is.
  struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  struct {
    std::uint32_t version = 2;
    Entry entries[5] = {{0x01, 6, 0xFFFFFFFF},   // owner rw
                        {0x02, 6, kRunner},      // user 12345 rw
                        {0x04, 4, 0xFFFFFFFF},   // group r
                        {0x10, 6, 0xFFFFFFFF},   // mask rw
                        {0x20, 0, 0xFFFFFFFF}};  // others nothing
  } acl;
  // Handed on to the new file, which replaces the old one.
  Target t{.path = f, .file = f, .sameInode = false};
  // With a mask in the list, the group digit of the mode shows the mask, so 0640 reads as 0660
  // from here on. The snapshot is taken later and expects 0660.
  if (::setxattr(f.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) != 0) {
    t.skip = "this file system keeps no ACLs";
  }
  return t;
}

// A 0640 file without an access list in a folder whose default list lets another user read:
// the replacement must not take the folder's list.
Target FileInAFolderWithADefaultAcl(const fs::path& dir, const fs::path&) {
  const fs::path folder = Folder(dir);
  const fs::path f = folder / "private-in-shared-folder.csv";
  Write(f, kOld, 0640);
  Target t{.path = f, .file = f, .sameInode = false};
  // The file already exists when the default list is set, so it takes nothing from it; files
  // created in the folder afterwards do. An inherited list would appear as an extra attribute in
  // the final comparison. A missing setfacl also gives a non-zero status and skips the row.
  if (std::system(("setfacl -d -m u:" + std::to_string(kRunner) + ":r '" + folder.string() +
                   "' 2>/dev/null")
                      .c_str()) != 0) {
    t.skip = "this file system keeps no default ACLs";
  }
  return t;
}

Target FileWithExtendedAttributes(const fs::path& dir, const fs::path&) {
  const fs::path f = Folder(dir) / "tagged.csv";
  Write(f, kOld, 0644);
  Target t{.path = f, .file = f, .sameInode = false};
  static constexpr char kValue[] = "night of 1 March";
  // The size leaves out the closing NUL, so 16 bytes are stored.
  if (::setxattr(f.c_str(), "user.dovra.note", kValue, sizeof kValue - 1, 0) != 0) {
    t.skip = "this file system keeps no extended attributes";
  }
  return t;
}

// Through /proc the file is a path like any other: replaced, never written over in place.
Target PathThroughProc(const fs::path& dir, const fs::path&) {
  const fs::path f = Folder(dir) / "old.csv";
  Write(f, kOld + std::string(100000, '.'), 0644);  // longer than the new text
  // relative_path drops the leading slash, because joining an absolute path would discard the
  // /proc part. So /tmp/t/old.csv becomes /proc/self/root/tmp/t/old.csv, while file keeps the
  // plain path for the checks.
  return {.path = "/proc/self/root" / f.relative_path(), .file = f, .sameInode = false};
}

Target LinkIntoProc(const fs::path& dir, const fs::path&) {
  const fs::path folder = Folder(dir);
  const fs::path f = folder / "old.csv";
  // The old text is 19 + 100000 bytes, so an overwrite that did not truncate would leave a tail of
  // dots behind the new text.
  Write(f, kOld + std::string(100000, '.'), 0644);
  fs::create_symlink("/proc/self/root" / f.relative_path(), folder / "link.csv");
  return {.path = folder / "link.csv", .file = f, .sameInode = false};
}

Target ReadOnlyFolder(const fs::path& dir, const fs::path&) {
  const fs::path folder = dir / "t";
  fs::create_directories(folder);
  const fs::path f = folder / "writable.csv";
  // The file has to be written while the folder still accepts new entries. With 0555 no temporary
  // file can be made beside it, which leaves writing in place.
  Write(f, kOld, 0666);
  ::chmod(folder.c_str(), 0555);
  Target t{.path = f, .file = f, .sameInode = true};
  AsOrdinaryUser(t);
  return t;
}

Target StickyFolder(const fs::path& dir, const fs::path&) {
  // In a sticky folder an ordinary user may rename over a file only as the owner of the file or of
  // the folder. The runner, the folder's owner and the file's owner are three different users, so
  // replacement is ruled out although the folder is writable.
  const fs::path folder = Folder(dir, 01777);
  const fs::path f = folder / "theirs.csv";
  Write(f, kOld, 0666);
  Target t{.path = f, .file = f, .sameInode = true};
  NeedsRoot(t, "to make a sticky folder and a file of other users");
  if (!t.skip.empty()) return t;
  if (::chown(folder.c_str(), kFolderOwner, kFolderOwner) != 0 ||
      ::chown(f.c_str(), kOwner, kOwner) != 0) {
    t.skip = "chown failed";
  }
  AsOrdinaryUser(t);
  return t;
}

// A device node of our own in a private mount namespace, so that nothing the system relies on
// is at stake; the wrapper fails the run (99) if the node is no longer a character device.
Target CharacterDevice(const fs::path& dir, const fs::path&) {
  const fs::path folder = Folder(dir);
  const fs::path f = folder / "null";
  // No file is set, so neither contents nor attributes are compared; the exit status carries the
  // result.
  Target t{.path = f};
  NeedsRoot(t, "for a private mount namespace and a device node");
  if (!fs::exists("/usr/bin/unshare")) t.skip = "unshare is needed";
  // The mount covers the folder inside the namespace alone and disappears with it. Seen from the
  // test, the folder stays empty before and after the run.
  const std::string setUp =
      "mount -t tmpfs tmpfs '" + folder.string() + "' && mknod -m 666 '" + f.string() + "' c 1 3";
  // A container may refuse a namespace or a mount even to root: then the row cannot run here.
  if (t.skip.empty() &&
      std::system(("/usr/bin/unshare -m /bin/sh -c \"" + setUp + "\"").c_str()) != 0) {
    t.skip = "cannot mount a file system in a private mount namespace here";
  }
  // The program's path, which follows the script on the command line, becomes $0 and its arguments
  // "$@". The exit status is saved in rc before the device test overwrites $?. A failed set-up
  // ends with 98, so it is not taken for a result of the program.
  const std::string script =
      setUp + " || exit 98; \"$0\" \"$@\"; rc=$?; [ -c '" + f.string() + "' ] || exit 99; exit $rc";
  t.prefix = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", script};
  return t;
}

Target Fifo(const fs::path& dir, const fs::path&) {
  const fs::path f = Folder(dir) / "pipe";
  ::mkfifo(f.c_str(), 0644);
  Target t{.path = f};
  // The reader starts before the program, whose open for writing would otherwise wait for one. It
  // is held by pointer because its thread keeps the object's address, which must stay the same
  // when the Target is moved.
  t.fifo = std::make_unique<FifoReader>(f);
  return t;
}

// There is no file and no folder to compare; the text is taken from the captured output of the
// run.
Target StandardOutputPipe(const fs::path&, const fs::path&) {
  return {.path = "/dev/stdout", .toStdout = true};
}

Target Directory(const fs::path& dir, const fs::path&) {
  const fs::path f = Folder(dir) / "folder.csv";
  fs::create_directory(f);
  return {.path = f};
}

Target DanglingLink(const fs::path& dir, const fs::path&) {
  const fs::path folder = Folder(dir);
  // The relative target is looked up from the link's own folder. The run should create target.csv
  // there and leave the link alone.
  fs::create_symlink("target.csv", folder / "link.csv");
  return {.path = folder / "link.csv", .file = folder / "target.csv"};
}

Target LinkIntoMissingFolder(const fs::path& dir, const fs::path&) {
  const fs::path folder = Folder(dir);
  // The link's target lies in a folder that does not exist, so following the link cannot lead to a
  // file that could be created.
  fs::create_symlink(folder / "missing" / "target.csv", folder / "link.csv");
  return {.path = folder / "link.csv"};
}

Target LinkLoop(const fs::path& dir, const fs::path&) {
  const fs::path folder = Folder(dir);
  // Each link names the other, so resolving either one never ends and the system reports an error.
  fs::create_symlink("b.csv", folder / "a.csv");
  fs::create_symlink("a.csv", folder / "b.csv");
  return {.path = folder / "a.csv"};
}

// The listing for this row is of the image's own folder, since that is the parent of the path.
Target TheImageItself(const fs::path&, const fs::path& image) {
  return {.path = image};
}

Target LinkToTheImage(const fs::path& dir, const fs::path& image) {
  const fs::path folder = Folder(dir);
  fs::create_symlink(image, folder / "image-link.csv");
  return {.path = folder / "image-link.csv"};
}

Target HardLinkToTheImage(const fs::path& dir, const fs::path& image) {
  const fs::path folder = Folder(dir);
  // The two names share no text and neither is a link, so comparing resolved paths would not find
  // the match; device and inode numbers do. Both places must be on one file system, or
  // create_hard_link throws.
  fs::create_hard_link(image, folder / "image-twin.csv");
  return {.path = folder / "image-twin.csv"};
}

// 255 bytes, the longest name a file may have: no temporary name may be longer.
Target LongestName(const fs::path& dir, const fs::path&) {
  // 251 letters and the 4 of ".csv" make the 255.
  const fs::path f = Folder(dir) / (std::string(251, 'n') + ".csv");
  Write(f, kOld, 0600);
  return {.path = f, .file = f, .sameInode = false};
}

Target LongestNewName(const fs::path& dir, const fs::path&) {
  // The same length for a file that does not exist yet, so the limit is also met when there is
  // nothing to replace.
  const fs::path f = Folder(dir) / (std::string(251, 'm') + ".csv");
  return {.path = f, .file = f};
}

// lstat looks at the link itself, where stat would follow it and report the target. A missing path
// counts as no link.
bool IsLink(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Names are sorted because a directory is read in no fixed order. Hidden names are included, so a
// leftover temporary file that starts with a dot is found as well. A folder that cannot be opened
// gives an empty list.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// listxattr fills the buffer with names that each end in a NUL, so the loop steps by the length
// plus one: "user.dovra.note" moves it on by 15 + 1 = 16. An access list appears here as an
// attribute too. If listing fails, the size is -1 and the map stays empty.
std::map<std::string, std::string> Attributes(const fs::path& path) {
  std::map<std::string, std::string> attributes;
  std::vector<char> names(65536);
  const ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
  for (ssize_t at = 0; at < size;) {
    const std::string name(names.data() + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    std::vector<char> value(65536);
    const ssize_t got = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (got >= 0) attributes[name] = std::string(value.data(), static_cast<std::size_t>(got));
  }
  return attributes;
}

// Zero stands for a path that cannot be examined and equals no file type.
mode_t TypeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

}  // namespace

FifoReader::FifoReader(fs::path fifo) : fifo_(std::move(fifo)) {
  thread_ = std::thread([this] {
    const int fd = ::open(fifo_.c_str(), O_RDONLY | O_CLOEXEC);  // waits for a writer
    if (fd < 0) return;
    char buffer[65536];
    // Reading ends when the last writer closes the pipe. bytes_ has no lock: the thread alone
    // touches it until Finish has joined.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      bytes_.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
  });
}

// Destroying a thread that is still joinable ends the whole process, so a target dropped without a
// check must join here.
FifoReader::~FifoReader() {
  Finish();
}

// May be called again: after the first join the thread is no longer joinable and the same bytes
// are returned.
std::string FifoReader::Finish() {
  if (thread_.joinable()) {
    // A reader still waiting for a writer that never came is let go by one that writes nothing.
    const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // With O_NONBLOCK the open fails at once if the reader has already closed its end, instead of
    // waiting for another.
    if (fd >= 0) ::close(fd);
    thread_.join();
  }
  return bytes_;
}

const std::vector<TargetCase>& TargetCases() {
  using O = Outcome;
  // The last column: whether the row is also one of the download's, or the conversion's alone.
  constexpr bool kDownloadToo = true;
  constexpr bool kConvertOnly = false;
  // The columns are name, outcome, message, setup function and the flag. The message is looked for
  // in the error text of refused and same-file rows, so those must give one; in the others it is
  // null and not read. The table is built on the first call and lives until the program ends, so
  // the reference stays valid.
  static const std::vector<TargetCase> cases = {
      {"NewFile", O::kWritten, nullptr, NewFile, kDownloadToo},
      {"PrivateFile0600", O::kWritten, nullptr, PrivateFile, kDownloadToo},
      {"OtherUsersFile", O::kWritten, nullptr, OtherOwnersFile, kDownloadToo},
      {"OtherUsersWritableFile", O::kWritten, nullptr, OtherOwnersWritableFile, kConvertOnly},
      {"HardLinkedFile", O::kWritten, nullptr, HardLinkedFile, kDownloadToo},
      {"FileWithAnAcl", O::kWritten, nullptr, FileWithAnAcl, kConvertOnly},
      {"FileInAFolderWithADefaultAcl", O::kWritten, nullptr, FileInAFolderWithADefaultAcl,
       kDownloadToo},
      {"FileWithExtendedAttributes", O::kWritten, nullptr, FileWithExtendedAttributes,
       kConvertOnly},
      {"PathThroughProc", O::kWritten, nullptr, PathThroughProc, kDownloadToo},
      {"LinkIntoProc", O::kWritten, nullptr, LinkIntoProc, kConvertOnly},
      {"WritableFileInReadOnlyFolder", O::kWritten, nullptr, ReadOnlyFolder, kConvertOnly},
      {"StickyFolderOfAnotherUser", O::kWritten, nullptr, StickyFolder, kConvertOnly},
      {"CharacterDevice", O::kStreamed, nullptr, CharacterDevice, kDownloadToo},
      {"Fifo", O::kStreamed, nullptr, Fifo, kDownloadToo},
      {"StandardOutputPipe", O::kStreamed, nullptr, StandardOutputPipe, kDownloadToo},
      {"Directory", O::kRefused, "Is a directory", Directory, kDownloadToo},
      {"DanglingLink", O::kWritten, nullptr, DanglingLink, kDownloadToo},
      {"LinkIntoMissingFolder", O::kRefused, "No such file or directory", LinkIntoMissingFolder,
       kDownloadToo},
      {"LinkLoop", O::kRefused, "Too many levels of symbolic links", LinkLoop, kDownloadToo},
      {"TheImageItself", O::kSameFile, "are one file", TheImageItself, kDownloadToo},
      {"LinkToTheImage", O::kSameFile, "are one file", LinkToTheImage, kConvertOnly},
      {"HardLinkToTheImage", O::kSameFile, "are one file", HardLinkToTheImage, kConvertOnly},
      {"LongestName", O::kWritten, nullptr, LongestName, kDownloadToo},
      {"LongestNewName", O::kWritten, nullptr, LongestNewName, kConvertOnly},
  };
  return cases;
}

Target PrepareTarget(const TargetCase& c, const fs::path& dir, const fs::path& image,
                     const std::string& program) {
  ::umask(022);
  // These and the umask must be in place before the setup runs. The umask belongs to the whole
  // process and is inherited by the program it starts, which makes a new file 0666 less 022, or
  // 0644.
  programUnderTest = program;
  imageUnderTest = image.string();
  Target t = c.prepare(dir, image);
  if (!t.file.empty()) {
    struct stat st {};
    // A file that does not exist yet leaves before empty, and the later check takes that to mean
    // the run creates it.
    if (::stat(t.file.c_str(), &st) == 0) {
      t.before = st;
      t.attributes = Attributes(t.file);
    }
  }
  if (!t.toStdout) t.listing = Listing(t.path.parent_path());
  t.link = IsLink(t.path);
  return t;
}

void ExpectTargetOutcome(const TargetCase& c, Target& t, const RunOutcome& run,
                         const std::string& csv, const fs::path& image,
                         const std::string& imageBytes, int refusedExit, mode_t newFileMode) {
  // The reader is joined before any check, so a failed assertion cannot leave it running with its
  // bytes half collected.
  const std::string streamed = t.fifo ? t.fifo->Finish() : run.out;
  EXPECT_EQ(ReadFileBytes(image.string()), imageBytes) << "the image is never touched";
  if (!t.toStdout) {
    std::vector<std::string> expected = t.listing;
    // One new name is allowed, and only if the file was missing and belongs in the listed folder.
    // NewFile adds new.csv and DanglingLink adds target.csv, while a replaced file must leave the
    // list as it was.
    const bool created =
        c.outcome == Outcome::kWritten && !t.before && t.file.parent_path() == t.path.parent_path();
    if (created) expected.push_back(t.file.filename());
    // The added name went to the end, and Listing returns sorted names.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(t.path.parent_path()), expected) << "nothing else is left in the folder";
  }
  switch (c.outcome) {
    case Outcome::kWritten: {
      // A failed ASSERT returns from this function, so a run that went wrong is reported once
      // without a string of file differences after it.
      ASSERT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_EQ(ReadFileBytes(t.file.string()), csv);
      if (t.link) {
        EXPECT_TRUE(IsLink(t.path)) << "the link stays a link";
      }
      struct stat after {};
      ASSERT_EQ(::stat(t.file.c_str(), &after), 0);
      if (t.before) {
        // The mask 07777 also covers the set-user-id, set-group-id and sticky bits, which 0777
        // would leave out.
        EXPECT_EQ(after.st_mode & 07777, t.before->st_mode & 07777) << "mode";
        EXPECT_EQ(after.st_uid, t.before->st_uid) << "owner";
        EXPECT_EQ(after.st_gid, t.before->st_gid) << "group";
        EXPECT_EQ(after.st_nlink, t.before->st_nlink) << "link count";
        EXPECT_EQ(Attributes(t.file), t.attributes) << "access list and extended attributes";
        // Rows that leave sameInode unset accept either way of writing.
        if (t.sameInode) {
          EXPECT_EQ(after.st_ino == t.before->st_ino, *t.sameInode)
              << (*t.sameInode ? "written in place" : "replaced by a new file");
        }
      } else {
        EXPECT_EQ(after.st_mode & 0777, newFileMode) << "a new file's mode (0644: 0666 less the "
                                                        "umask 022)";
      }
      break;
    }
    case Outcome::kStreamed:
      ASSERT_EQ(run.exitStatus, 0) << run.err;
      // The character device keeps nothing to read back, so its row is judged by the exit status,
      // which the wrapper changes if the node was replaced.
      if (t.fifo || t.toStdout) {
        EXPECT_EQ(streamed, csv);
      }
      if (t.fifo) {
        // A program that replaced the pipe with a regular file would be caught here.
        EXPECT_EQ(TypeOf(t.path), static_cast<mode_t>(S_IFIFO));
      }
      break;
    case Outcome::kRefused:
      // The status for a refusal comes from the caller, while the same-file case below is fixed at
      // 2.
      EXPECT_EQ(run.exitStatus, refusedExit) << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(t.path.string()), std::string::npos) << "names the path: " << run.err;
      break;
    case Outcome::kSameFile:
      EXPECT_EQ(run.exitStatus, 2) << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      break;
  }
}

}  // namespace dovra::test
