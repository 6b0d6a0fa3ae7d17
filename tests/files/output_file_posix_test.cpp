// SPDX-License-Identifier: MIT
// The output file's POSIX cases: the mode of a new file, folder permissions, symbolic links and
// the reasons the system gives.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "dovra/csv_export.h"
#include "image_builder.h"
#include "output_file_fixture.h"
#include "test_matchers.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;
using test::IsOk;
using test::OutputFileTest;

TEST_F(OutputFileTest, NewFileGetsTheUsualPermissions) {
  const fs::path target = dir_ / "new.csv";
  const mode_t old = ::umask(022);
  const Status written = ExportCsvFile(test::WorkedExampleImage(), target);
  ASSERT_THAT(written, IsOk());
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(OutputFileTest, UnwritableFolderIsRefusedWithThePath) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any folder";
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  std::string error = Refusal(dir_ / "x.csv");
  EXPECT_NE(error.find("x.csv"), std::string::npos) << error;
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
}

TEST_F(OutputFileTest, MissingFolderAndDirectoryTargetGiveTheSystemsReason) {
  std::string error = Refusal(dir_ / "no" / "such.csv");
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  error = Refusal(dir_);
  EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
}

TEST_F(OutputFileTest, SymlinkedTargetIsWrittenThrough) {
  const fs::path real = dir_ / "real.csv";
  const fs::path link = dir_ / "link.csv";
  WriteText(real, "old");
  fs::create_symlink(real, link);
  const Status written = ExportCsvFile(test::WorkedExampleImage(), link);
  ASSERT_THAT(written, IsOk());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadText(real), FormatCsv(test::WorkedExampleImage()));
}

// Written in place (it has two names) on a disk without room for the text: found before the
// file is emptied, so it keeps its old contents.
TEST_F(OutputFileTest, InPlaceWriteOnAFullDiskLeavesTheFileAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system (CI runs as root)";
  const fs::path small = dir_ / "small";
  fs::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  const fs::path target = small / "linked.csv";
  WriteText(target, "precious");
  fs::create_hard_link(target, small / "other.csv");
  MemoryImage full{};  // a sample in every record: about 440 kB of text
  full.fill(kBlankCode);
  for (std::size_t at = 0; at < kSampleRingSize; at += kRecordSize) {
    full[at] = 98;
    full[at + 1] = 72;
  }
  const Status written = ExportCsvFile(full, target);
  EXPECT_FALSE(written);
  EXPECT_NE(written.message().find("No space left"), std::string::npos) << written.message();
  EXPECT_EQ(ReadText(target), "precious");
  ::umount(small.c_str());
}

}  // namespace
}  // namespace dovra
