// SPDX-License-Identifier: MIT
// The output file's Windows cases: files the user may not replace, what a replace keeps, targets
// that are not files, and paths in the ANSI code page as the Save-As dialog returns them. The
// ACL that ReplaceFileW keeps is for real Windows to show: Wine keeps no Windows ACLs.
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "dovra/csv_export.h"
#include "dovra/replacing_file.h"
#include "dovra/wide_text.h"
#include "image_builder.h"
#include "output_file_fixture.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;
using test::OutputFileTest;

constexpr UINT kJapaneseCodePage = 932;

TEST_F(OutputFileTest, ReadOnlyFileIsRefusedBeforeAnythingIsWritten) {
  const fs::path target = dir_ / "locked.csv";
  WriteText(target, "precious");
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  std::string error = Refusal(target);
  EXPECT_NE(error.find("locked.csv"), std::string::npos) << error;
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadText(target), "precious");
  EXPECT_EQ(EntriesInDir(), 1u);
}

// A spreadsheet that shows the CSV holds it without sharing: the user hears so at once, not
// after the whole download.
TEST_F(OutputFileTest, FileHeldByAnotherProgramIsRefused) {
  const fs::path target = dir_ / "open.csv";
  WriteText(target, "precious");
  const HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string error = Refusal(target);
  CloseHandle(held);
  EXPECT_NE(error.find("open.csv"), std::string::npos) << error;
  EXPECT_EQ(ReadText(target), "precious");
  EXPECT_EQ(EntriesInDir(), 1u);
}

bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST_F(OutputFileTest, ReplaceKeepsTheFilesAttributes) {
  if (UnderWine()) GTEST_SKIP() << "Wine's ReplaceFileW does not carry attributes over";
  const fs::path target = dir_ / "kept.csv";
  WriteText(target, "old");
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  const Status written = ExportCsvFile(test::WorkedExampleImage(), target);
  ASSERT_TRUE(written) << written.message();
  EXPECT_EQ(ReadText(target), FormatCsv(test::WorkedExampleImage()));
  EXPECT_NE(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(EntriesInDir(), 1u);
}

// The longest name a file may have: the temporary name must not be longer.
TEST_F(OutputFileTest, LongestNameIsReplaced) {
  const fs::path target = dir_ / (std::wstring(251, L'n') + L".csv");
  WriteText(target, "old");
  const Status written = ExportCsvFile(test::WorkedExampleImage(), target);
  ASSERT_TRUE(written) << written.message();
  EXPECT_EQ(ReadText(target), FormatCsv(test::WorkedExampleImage()));
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(OutputFileTest, DeviceIsWrittenStraightThrough) {
  const Status written = ExportCsvFile(test::WorkedExampleImage(), L"NUL");
  EXPECT_TRUE(written) << written.message();
}

// "-" is standard output, written in binary: the text's own CR LF must not become CR CR LF.
TEST_F(OutputFileTest, DashIsStandardOutputInBinary) {
  const fs::path captured = dir_ / "stdout.csv";
  std::fflush(stdout);
  const int saved = _dup(_fileno(stdout));
  const int file = _wopen(captured.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0666);
  ASSERT_GE(file, 0);
  _dup2(file, _fileno(stdout));
  _close(file);
  const Status written = ExportCsvFile(test::WorkedExampleImage(), L"-");
  std::fflush(stdout);
  _dup2(saved, _fileno(stdout));
  _close(saved);
  ASSERT_TRUE(written) << written.message();
  EXPECT_EQ(ReadText(captured), FormatCsv(test::WorkedExampleImage()));
}

// "表" is 0x95 0x5C in Shift_JIS: read byte by byte, its trail byte would be a backslash and
// the file would be looked for in another folder.
TEST_F(OutputFileTest, ShiftJisPathWithABackslashTrailByteNamesTheChosenFile) {
  if (GetACP() != kJapaneseCodePage) GTEST_SKIP() << "needs a Japanese system (code page 932)";
  const fs::path folder = dir_ / L"データ";
  std::error_code ec;
  if (!fs::create_directories(folder, ec)) {
    GTEST_SKIP() << "this file system cannot hold Japanese names (under Wine: install a UTF-8 "
                    "locale for ja_JP)";
  }
  const fs::path chosen = folder / L"表.csv";
  const std::string bytes = NarrowText(chosen.native(), CP_ACP);
  ASSERT_NE(bytes.find("\x95\x5C.csv"), std::string::npos);

  const Status written = ExportCsvFile(test::WorkedExampleImage(), PathFromNativeBytes(bytes));
  ASSERT_TRUE(written) << written.message();
  EXPECT_EQ(ReadText(chosen), FormatCsv(test::WorkedExampleImage()));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
  EXPECT_NE(PathText(PathFromNativeBytes(bytes)).find("\xE8\xA1\xA8.csv"), std::string::npos)
      << "messages name it in UTF-8";
}

}  // namespace
}  // namespace dovra
