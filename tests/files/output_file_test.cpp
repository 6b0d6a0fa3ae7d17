// SPDX-License-Identifier: MIT
// The chosen file changes only when the whole CSV reached the disk: the cases every platform
// shares (output_file_posix_test.cpp and output_file_win32_test.cpp hold the others).
#include <filesystem>

#include "dovra/csv_export.h"
#include "dovra/replacing_file.h"
#include "image_builder.h"
#include "output_file_fixture.h"
#include "test_matchers.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;
using test::IsOk;
using test::OutputFileTest;

TEST_F(OutputFileTest, CommitReplacesTheOldContents) {
  const fs::path target = dir_ / "out.csv";
  WriteText(target, "old");
  const Status written = ExportCsvFile(test::WorkedExampleImage(), target);
  ASSERT_THAT(written, IsOk());
  EXPECT_EQ(ReadText(target), FormatCsv(test::WorkedExampleImage()));
  EXPECT_EQ(EntriesInDir(), 1u) << "no temporary file is left behind";
}

TEST_F(OutputFileTest, NewFileIsCreated) {
  const fs::path target = dir_ / "new.csv";
  const Status written = ExportCsvFile(test::WorkedExampleImage(), target);
  ASSERT_THAT(written, IsOk());
  EXPECT_EQ(ReadText(target), FormatCsv(test::WorkedExampleImage()));
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(OutputFileTest, DiscardLeavesTheChosenFileAsItWas) {
  const fs::path target = dir_ / "keep.csv";
  WriteText(target, "precious");
  {
    auto file = ReplacingFile::Create(target);
    ASSERT_THAT(file, IsOk());
    FilePtr out = file->TakeStream();
    std::fputs("half", out.get());
  }  // dropped without Commit, as after a cancel
  EXPECT_EQ(ReadText(target), "precious");
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(OutputFileTest, MissingFolderAndFolderTargetAreRefusedWithThePath) {
  std::string error = Refusal(dir_ / "no" / "such.csv");
  EXPECT_NE(error.find("such.csv"), std::string::npos) << error;
  error = Refusal(dir_);
  EXPECT_NE(error.find(PathText(dir_)), std::string::npos) << error;
  EXPECT_EQ(EntriesInDir(), 0u);
}

// The CSV and the image may not be one file, whatever the path says; two new files are two.
TEST_F(OutputFileTest, OneFileUnderTwoNamesIsRefusedAsBothOutputs) {
  const fs::path image = dir_ / "memory.bin";
  WriteText(image, "image");
  EXPECT_FALSE(CheckSeparateFiles(image, image));
  EXPECT_FALSE(CheckSeparateFiles(image, dir_ / "." / "memory.bin"));
  std::error_code ec;
  fs::create_hard_link(image, dir_ / "twin.bin", ec);
  if (!ec) {
    EXPECT_FALSE(CheckSeparateFiles(dir_ / "twin.bin", image));
  }
  EXPECT_FALSE(CheckSeparateFiles(dir_ / "new.csv", dir_ / "new.csv")) << "neither exists yet";
  EXPECT_FALSE(CheckSeparateFiles("-", "-"));
  const Status separate = CheckSeparateFiles(dir_ / "out.csv", image);
  EXPECT_THAT(separate, IsOk());
  EXPECT_TRUE(CheckSeparateFiles("-", image));
}

// The bytes a dialog returned name the same file as the path made from them.
TEST_F(OutputFileTest, PathFromNativeBytesKeepsAnAsciiPath) {
  const std::string bytes = (dir_ / "plain.csv").string();
  EXPECT_EQ(PathFromNativeBytes(bytes), dir_ / "plain.csv");
  EXPECT_EQ(PathText(PathFromNativeBytes(bytes)), bytes);
}

}  // namespace
}  // namespace dovra
