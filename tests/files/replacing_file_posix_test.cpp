// SPDX-License-Identifier: MIT
// What a replaced file keeps (access list, extended attributes, flags), what a name names
// (/proc paths, descriptors), our temporary names, and the stop of a wait on a FIFO.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "dovra/replacing_file.h"
#include "image_builder.h"
#include "scratch_dir.h"
#include "test_matchers.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;
using test::IsOk;

void WriteText(const fs::path& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

std::string ReadText(const fs::path& path) {
  return test::ReadFileBytes(path.string());
}

// A tool's standard output, or nullopt when it failed.
std::optional<std::string> Output(const std::string& command) {
  std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer{};
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    out.append(buffer.data(), n);
  }
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

std::string Acl(const fs::path& path) {
  return Output("getfacl -cp '" + path.string() + "'").value_or("(getfacl failed)");
}

ino_t Inode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class ReplacingFilePosix : public testing::Test {
 protected:
  // Runs a set-up tool; false where this file system or container refuses it.
  static bool Did(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0;
  }

  test::ScratchDir scratch_{"replacing"};
  fs::path dir_ = scratch_.Path();
};

// A replace hands on who may read the file, exactly; where it cannot, the file is written in
// place. A folder's default list goes to new files only.
TEST_F(ReplacingFilePosix, ReplacedFileKeepsItsAccessListAttributesAndFlags) {
  const fs::path shared = dir_ / "shared.csv";
  WriteText(shared, "old", 0640);
  if (!Did("setfacl -m u:12345:rw '" + shared.string() + "'")) {
    GTEST_SKIP() << "this file system keeps no access lists";
  }
  const std::string sharedAcl = Acl(shared);

  // A folder whose default list lets user 12346 read everything made in it.
  const fs::path folder = dir_ / "inheriting";
  fs::create_directories(folder);
  if (!Did("setfacl -d -m u:12346:r '" + folder.string() + "'")) {
    GTEST_SKIP() << "this file system keeps no default access lists";
  }
  const fs::path plain = folder / "plain.csv";
  WriteText(plain, "old", 0640);
  ASSERT_TRUE(Did("setfacl -b '" + plain.string() + "'"));  // made before the list: none
  const std::string plainAcl = Acl(plain);

  const fs::path tagged = dir_ / "tagged.csv";
  WriteText(tagged, "old");
  if (!Did("setfattr -n user.origin -v logger '" + tagged.string() + "'")) {
    GTEST_SKIP() << "this file system keeps no extended attributes";
  }
  const fs::path nodump = dir_ / "nodump.csv";
  WriteText(nodump, "old");
  if (!Did("chattr +d '" + nodump.string() + "'")) {
    GTEST_SKIP() << "this file system keeps no file flags";
  }

  for (const fs::path& file : {shared, plain, tagged, nodump}) {
    SCOPED_TRACE(file.filename().string());
    const ino_t before = Inode(file);
    const Status written = WriteWholeFile(file, "new");
    ASSERT_THAT(written, IsOk());
    EXPECT_EQ(ReadText(file), "new");
    EXPECT_NE(Inode(file), before) << "replaced, not written in place";
  }
  EXPECT_EQ(Acl(shared), sharedAcl);
  EXPECT_EQ(Acl(plain), plainAcl) << "the folder's default list never widens a replaced file";
  EXPECT_EQ(Output("getfattr --only-values -n user.origin '" + tagged.string() + "'"), "logger");
  const auto flags = Output("lsattr -d '" + nodump.string() + "'");
  ASSERT_TRUE(flags);
  EXPECT_NE(flags->substr(0, flags->find(' ')).find('d'), std::string::npos) << *flags;

  // A new file in that folder takes the default list, as any program's new file would.
  const fs::path fresh = folder / "fresh.csv";
  ASSERT_TRUE(WriteWholeFile(fresh, "new"));
  EXPECT_NE(Acl(fresh).find("user:12346:r--"), std::string::npos) << Acl(fresh);
}

// An ordinary user sees a security.* attribute but may not set one on a new file: the old file
// is written in place and keeps it.
TEST_F(ReplacingFilePosix, AttributeThatCannotBeHandedOnMeansInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to set a security attribute";
  const fs::path folder = dir_ / "t";
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0777);
  const fs::path file = folder / "secured.csv";
  WriteText(file, "old", 0666);
  if (!Did("setfattr -n security.dovra-note -v kept '" + file.string() + "'")) {
    GTEST_SKIP() << "this file system keeps no security attributes";
  }
  ASSERT_EQ(::chown(file.c_str(), 12345, 12345), 0);
  const ino_t before = Inode(file);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(12345) != 0 || ::setuid(12345) != 0) ::_exit(90);
    ::_exit(WriteWholeFile(file, "new") ? 0 : 91);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadText(file), "new");
  EXPECT_EQ(Inode(file), before);
  EXPECT_EQ(Output("getfattr --only-values -n security.dovra-note '" + file.string() + "'"),
            "kept");
}

// Only "-", /dev/stdout, /dev/fd/N and /proc/self/fd/N are descriptors; a path through /proc
// is a path, replaced like any other (never written over without truncating it).
TEST_F(ReplacingFilePosix, PathsThroughProcArePaths) {
  const fs::path old = dir_ / "old.csv";
  const std::string longer(5000, 'o');
  const std::vector<fs::path> names = {
      "/proc/self/root" / old.relative_path(),
      fs::path("/proc/" + std::to_string(::getpid()) + "/root") / old.relative_path(),
      "/proc/self/cwd/../../../../../../../../../.." / old.relative_path(),
  };
  fs::create_symlink(names[0], dir_ / "link-into-proc.csv");
  std::vector<fs::path> all = names;
  all.push_back(dir_ / "link-into-proc.csv");
  for (const fs::path& name : all) {
    SCOPED_TRACE(name.string());
    WriteText(old, longer);
    const Status written = WriteWholeFile(name, "new");
    ASSERT_THAT(written, IsOk());
    EXPECT_EQ(ReadText(old), "new") << "no tail of the old text";
    EXPECT_TRUE(fs::is_symlink(dir_ / "link-into-proc.csv"));
  }
  EXPECT_EQ(scratch_.Entries(), 2u);
}

TEST_F(ReplacingFilePosix, DescriptorNamesWriteThroughTheDescriptor) {
  const fs::path file = dir_ / "appended.csv";
  WriteText(file, "head,");
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const std::string& name :
       {"/dev/fd/" + std::to_string(fd), "/proc/self/fd/" + std::to_string(fd)}) {
    const Status written = WriteWholeFile(name, "more,");
    EXPECT_THAT(written, IsOk());
  }
  ::close(fd);
  EXPECT_EQ(ReadText(file), "head,more,more,");
}

// .dovra-<boot id>-<pid>-<random>: this boot's files of a gone process are removed by the next
// write into their folder; a live process's, another boot's and other names stay.
TEST_F(ReplacingFilePosix, StaleTemporaryFilesOfThisBootAreRemoved) {
  std::string boot;
  std::ifstream("/proc/sys/kernel/random/boot_id") >> boot;
  boot.erase(std::remove(boot.begin(), boot.end(), '-'), boot.end());
  ASSERT_FALSE(boot.empty());
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string stale = ".dovra-" + boot + "-" + std::to_string(gone) + "-abcdefgh";
  const std::string live = ".dovra-" + boot + "-1-abcdefgh";  // init never goes
  const std::string otherBoot =
      ".dovra-0123456789abcdef0123456789abcdef-" + std::to_string(gone) + "-abcdefgh";
  const std::string notOurs = ".dovra-notes.txt";
  for (const std::string& name : {stale, live, otherBoot, notOurs}) WriteText(dir_ / name, "x");
  ASSERT_TRUE(WriteWholeFile(dir_ / "out.csv", "new"));
  EXPECT_FALSE(fs::exists(dir_ / stale));
  for (const std::string& name : {live, otherBoot, notOurs}) {
    EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  }
}

// A FIFO that nobody reads holds the write until a stop, which ends it with a message.
TEST_F(ReplacingFilePosix, StopEndsTheWaitForAFifosReader) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGTERM, [](int) { RequestOutputStop(); });
    const Status written = WriteWholeFile(fifo, "text");
    const bool said = !written && written.message().find("cut short") != std::string::npos;
    ::_exit(said ? 3 : 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(scratch_.Entries(), 1u);
}

// Every pair of a command's files is compared, through links and standard output alike.
TEST_F(ReplacingFilePosix, OneFileUnderTwoNamesIsNamedWithBothRoles) {
  const fs::path night = dir_ / "night.csv";
  WriteText(night, "night");
  fs::create_symlink(night, dir_ / "link.csv");
  const Status same = CheckSeparateFiles({{night, "the night"},
                                          {dir_ / "report.pdf", "the report"},
                                          {dir_ / "link.csv", "the timeline"}});
  ASSERT_FALSE(same);
  EXPECT_NE(same.message().find("the night (" + night.string() + ") and the timeline"),
            std::string::npos)
      << same.message();
  EXPECT_FALSE(CheckSeparateFiles("/proc/self/root" / night.relative_path(), night));
  // Standard output, as "-" and as /dev/stdout, is one file with whatever it was pointed at.
  const int saved = ::dup(STDOUT_FILENO);
  const int fd = ::open(night.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::fflush(stdout);
  ::dup2(fd, STDOUT_FILENO);
  const Status toTheNight = CheckSeparateFiles("-", night);
  const Status bothStdout = CheckSeparateFiles("-", "/dev/stdout");
  const Status elsewhere = CheckSeparateFiles("-", dir_ / "other.csv");
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(fd);
  EXPECT_FALSE(toTheNight);
  EXPECT_NE(toTheNight.message().find("standard output"), std::string::npos);
  EXPECT_FALSE(bothStdout);
  EXPECT_THAT(elsewhere, IsOk());
}

}  // namespace
}  // namespace dovra
