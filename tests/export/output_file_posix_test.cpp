// The output file's POSIX cases: the mode of a new file, folder permissions, symbolic links and
// the reasons the system gives.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "dovra/csv_export.h"
#include "dovra/output_file.h"
#include "image_builder.h"
#include "output_file_fixture.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;
using test::OutputFileTest;

TEST_F(OutputFileTest, NewFileGetsTheUsualPermissions) {
  const fs::path target = dir_ / "new.csv";
  const mode_t old = ::umask(022);
  const Status written = ExportCsvFile(test::WorkedExampleImage(), target);
  ASSERT_TRUE(written) << written.message();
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
  ASSERT_TRUE(written) << written.message();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadText(real), FormatCsv(test::WorkedExampleImage()));
}

}  // namespace
}  // namespace dovra
