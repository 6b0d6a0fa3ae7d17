// SPDX-License-Identifier: MIT
// What `cmake --install` puts in place for the viewer, and the file type it brings: the
// reader's CSV files are told apart from other CSV files by their first lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "run_process.h"
#include "scratch_dir.h"

namespace dovra::view {
namespace {

namespace fs = std::filesystem;
using dovra::test::RunProcess;
using dovra::test::ScratchDir;

class Installed : public testing::Test {
 protected:
  void SetUp() override {
    const auto run = RunProcess(
        {DOVRA_CMAKE, "--install", DOVRA_BUILD_DIR, "--prefix", prefix_.Path().string()});
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  }
  fs::path Share() const { return prefix_.Path() / "share"; }

  // The type Qt's database, with only the installed types and the system's, gives `file`.
  std::string TypeOf(const fs::path& file) const {
    const std::string dirs = "XDG_DATA_DIRS=" + Share().string() + ":/usr/share";
    return RunProcess({"/proc/self/exe"}, {dirs, "XDG_DATA_HOME=" + Share().string(),
                                           "DOVRA_MIME_PROBE=" + file.string()})
        .out;
  }

  ScratchDir prefix_{"install"};
};

TEST_F(Installed, ProgramDesktopEntryIconAndFileType) {
  EXPECT_TRUE(fs::exists(prefix_.Path() / "bin" / "dovra-view"));
  EXPECT_TRUE(fs::exists(Share() / "applications" / "dovra-view.desktop"));
  EXPECT_TRUE(fs::exists(Share() / "icons/hicolor/scalable/apps/dovra-view.svg"));
  // PNGs beside it: a desktop without an SVG loader still shows the icon.
  for (const char* size : {"16x16", "32x32", "48x48", "256x256"}) {
    EXPECT_TRUE(fs::exists(Share() / "icons/hicolor" / size / "apps/dovra-view.png")) << size;
  }
  EXPECT_TRUE(fs::exists(Share() / "mime/packages/dovra-reader-csv.xml"));
  const auto validate = RunProcess(
      {"/usr/bin/desktop-file-validate", (Share() / "applications/dovra-view.desktop").string()});
  EXPECT_EQ(validate.exitStatus, 0) << validate.out;
}

TEST_F(Installed, FileTypeClaimsTheReadersCsvFilesOnly) {
  const auto update = RunProcess({"/usr/bin/update-mime-database", (Share() / "mime").string()});
  ASSERT_EQ(update.exitStatus, 0) << update.err;
  ScratchDir files("mime");
  const char* kOurs = "application/x-dovra-reader-csv";
  const struct {
    const char* name;
    const char* content;
    const char* type;
  } cases[] = {
      // By content, with the reader's default name or without a name that gives a type.
      {"DOVRA_memory.csv", "Model,kv\r\n\r\nSpO2,HR\r\n\r\n98,72\r\n", kOurs},
      {"DOVRA_memory-2.csv", "Model,kvz\n\nSpO2,HR\n\n98,72\n", kOurs},
      {"night-record", "Model,k\r\n\r\nSpO2,HR\r\n", kOurs},
      // Other files stay what they are.
      {"weights.csv", "date,weight\n2024-01-01,70\n", "text/csv"},
      {"cars", "Model,Year\nT,1908\n", "text/plain"},  // starts alike, is not ours
  };
  for (const auto& c : cases) {
    std::ofstream(files / c.name, std::ios::binary) << c.content;
    EXPECT_EQ(TypeOf(files / c.name), std::string(c.type) + "\n") << c.name;
  }
}

}  // namespace
}  // namespace dovra::view
