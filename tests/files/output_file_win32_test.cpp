// SPDX-License-Identifier: MIT
// The output file's Windows cases: files the user may not replace, what a replace keeps, targets
// that are not files, and names in UTF-8 as the programs keep them. The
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
#include "test_matchers.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;
using test::IsOk;
using test::OutputFileTest;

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
  ASSERT_THAT(written, IsOk());
  EXPECT_EQ(ReadText(target), FormatCsv(test::WorkedExampleImage()));
  EXPECT_NE(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(EntriesInDir(), 1u);
}

// The longest name a file may have: the temporary name must not be longer.
TEST_F(OutputFileTest, LongestNameIsReplaced) {
  const fs::path target = dir_ / (std::wstring(251, L'n') + L".csv");
  WriteText(target, "old");
  const Status written = ExportCsvFile(test::WorkedExampleImage(), target);
  ASSERT_THAT(written, IsOk());
  EXPECT_EQ(ReadText(target), FormatCsv(test::WorkedExampleImage()));
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(OutputFileTest, DeviceIsWrittenStraightThrough) {
  const Status written = ExportCsvFile(test::WorkedExampleImage(), L"NUL");
  EXPECT_THAT(written, IsOk());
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
  ASSERT_THAT(written, IsOk());
  EXPECT_EQ(ReadText(captured), FormatCsv(test::WorkedExampleImage()));
}

// The names that the wide Save-As dialog and command line hand over as UTF-8: from outside code
// page 932 (é), outside 1252 (表, whose Shift_JIS trail byte is a backslash), in both and
// neither (〜 U+301C, which 932 maps to a look-alike), beyond UTF-16's first plane (𠮷, 😀).
// Each names exactly the chosen file, in a folder named the same way, whatever the code page.
TEST_F(OutputFileTest, Utf8NamesNameTheChosenFile) {
  const struct {
    const char* utf8;
    const wchar_t* wide;
  } kNames[] = {
      {"caf\xC3\xA9", L"caf\u00E9"},
      {"\xE8\xA1\xA8", L"\u8868"},
      {"\xE5\xA4\x9C\xE3\x80\x9C\xE6\x9C\x9D", L"\u591C\u301C\u671D"},
      {"\xF0\xA0\xAE\xB7", L"\U00020BB7"},
      {"\xF0\x9F\x98\x80", L"\U0001F600"},
  };
  for (const auto& name : kNames) {
    SCOPED_TRACE(name.utf8);
    const fs::path folder = dir_ / name.wide;
    std::error_code ec;
    ASSERT_TRUE(fs::create_directories(folder, ec)) << ec.message();
    const fs::path chosen = folder / (std::wstring(name.wide) + L".csv");
    const std::string bytes = NarrowText(chosen.native());
    WriteText(chosen, "old");
    ASSERT_TRUE(ExportCsvFile(test::WorkedExampleImage(), PathFromNativeBytes(bytes)));
    EXPECT_EQ(ReadText(chosen), FormatCsv(test::WorkedExampleImage()));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
    EXPECT_EQ(PathText(PathFromNativeBytes(bytes)), bytes) << "messages name it as it is";
  }
}

// A name without a folder, in the current folder, replaced: ReplaceFileW is given the full path.
TEST_F(OutputFileTest, BareNameIsReplacedInTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  const Status first = ExportCsvFile(test::WorkedExampleImage(), L"r1.csv");
  const Status second = ExportCsvFile(test::WorkedExampleImage(), L"r1.csv");
  fs::current_path(before);
  ASSERT_THAT(first, IsOk());
  ASSERT_THAT(second, IsOk());
  EXPECT_EQ(ReadText(dir_ / "r1.csv"), FormatCsv(test::WorkedExampleImage()));
  EXPECT_EQ(EntriesInDir(), 1u);
}

}  // namespace
}  // namespace dovra
