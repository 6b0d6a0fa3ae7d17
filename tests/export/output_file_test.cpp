// The chosen file changes only when the whole CSV reached the disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dovra/output_file.h"
#include "image_builder.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("dovra_out_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  std::size_t EntriesInDir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  static void WriteText(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }

  fs::path dir_;
};

TEST_F(OutputFileTest, CommitReplacesTheOldContents) {
  const fs::path target = dir_ / "out.csv";
  WriteText(target, "old");
  std::string error;
  ASSERT_TRUE(ExportCsvFile(test::WorkedExampleImage(), target, error)) << error;
  EXPECT_EQ(test::ReadFileBytes(target), FormatCsv(test::WorkedExampleImage()));
  EXPECT_EQ(EntriesInDir(), 1u) << "no temporary file is left behind";
}

TEST_F(OutputFileTest, NewFileGetsTheUsualPermissions) {
  const fs::path target = dir_ / "new.csv";
  const mode_t old = ::umask(022);
  std::string error;
  ASSERT_TRUE(ExportCsvFile(test::WorkedExampleImage(), target, error)) << error;
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(OutputFileTest, DiscardLeavesTheChosenFileAsItWas) {
  const fs::path target = dir_ / "keep.csv";
  WriteText(target, "precious");
  {
    std::string error;
    auto file = ReplacingFile::Create(target, error);
    ASSERT_TRUE(file) << error;
    FilePtr out = file->TakeStream();
    std::fputs("half", out.get());
  }  // dropped without Commit, as after a cancel
  EXPECT_EQ(test::ReadFileBytes(target), "precious");
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(OutputFileTest, UnwritableFolderIsRefusedWithThePath) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any folder";
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  std::string error;
  EXPECT_FALSE(ReplacingFile::Create(dir_ / "x.csv", error));
  EXPECT_NE(error.find("x.csv"), std::string::npos) << error;
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
}

TEST_F(OutputFileTest, MissingFolderAndDirectoryTargetAreRefused) {
  std::string error;
  EXPECT_FALSE(ReplacingFile::Create(dir_ / "no" / "such.csv", error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_FALSE(ReplacingFile::Create(dir_, error));
  EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
}

TEST_F(OutputFileTest, SymlinkedTargetIsWrittenThrough) {
  const fs::path real = dir_ / "real.csv";
  const fs::path link = dir_ / "link.csv";
  WriteText(real, "old");
  fs::create_symlink(real, link);
  std::string error;
  ASSERT_TRUE(ExportCsvFile(test::WorkedExampleImage(), link, error)) << error;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test::ReadFileBytes(real), FormatCsv(test::WorkedExampleImage()));
}

}  // namespace
}  // namespace dovra
