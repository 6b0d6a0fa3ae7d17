// SPDX-License-Identifier: MIT
// What `cmake --install` puts in place for the viewer, and the file type it brings, asked the
// way the desktop asks: one MIME database made by update-mime-database from the system's own
// type definitions and the installed one (as in /usr/share/mime after the package's install),
// read by GLib's gio and by Qt. The reader's default name opens in the viewer; other CSV files
// stay text/csv, for which "Open with" offers it too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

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

  // The desktop's data folder, as the system has it with the package installed: the
  // system's type definitions and the installed ones in one database, and the installed
  // desktop entries with their cache of types.
  void MakeDesktopData() {
    if (!fs::exists("/usr/bin/gio"))
      GTEST_SKIP() << "no /usr/bin/gio (Debian package libglib2.0-bin)";
    const fs::path mime = desktop_.Path() / "share/mime/packages";
    fs::create_directories(mime);
    // The installed definitions after the system's: where the package is installed on this
    // machine too, its file in /usr/share is replaced by this build's, as an upgrade would.
    for (const fs::path& from : {fs::path("/usr/share/mime/packages"), Share() / "mime/packages"}) {
      for (const auto& entry : fs::directory_iterator(from)) {
        fs::copy(entry.path(), mime / entry.path().filename(),
                 fs::copy_options::overwrite_existing);
      }
    }
    fs::copy(Share() / "applications", desktop_.Path() / "share/applications");
    fs::create_directories(desktop_.Path() / "home");
    for (const std::vector<std::string>& update :
         {std::vector<std::string>{"/usr/bin/update-mime-database", Data("mime")},
          std::vector<std::string>{"/usr/bin/update-desktop-database", Data("applications")}}) {
      const auto run = RunProcess(update);
      ASSERT_EQ(run.exitStatus, 0) << update[0] << ": " << run.err;
    }
  }
  std::string Data(const char* folder) const {
    return (desktop_.Path() / "share" / folder).string();
  }
  std::vector<std::string> DesktopEnv() const {
    // GLib offers only an application whose program is on the PATH.
    return {"XDG_DATA_DIRS=" + Data(""), "XDG_DATA_HOME=" + (desktop_.Path() / "home").string(),
            "PATH=" + (prefix_.Path() / "bin").string() + ":/usr/bin:/bin"};
  }

  // The type Qt's database gives `file` (a fresh process: Qt reads the database once).
  std::string QtTypeOf(const fs::path& file) const {
    auto env = DesktopEnv();
    env.push_back("DOVRA_MIME_PROBE=" + file.string());
    const std::string out = RunProcess({"/proc/self/exe"}, env).out;
    return out.substr(0, out.find('\n'));
  }
  // The type GLib's gio gives `file`, as GNOME Files and the file dialogs of GTK ask.
  std::string GioTypeOf(const fs::path& file) const {
    const auto run = RunProcess(
        {"/usr/bin/gio", "info", "-a", "standard::content-type", file.string()}, DesktopEnv());
    std::smatch match;
    std::regex_search(run.out, match, std::regex("standard::content-type: (\\S+)"));
    return match.empty() ? "(gio: " + run.out + run.err + ")" : match[1].str();
  }
  // What `gio mime TYPE` says: the default application and the registered ones.
  std::string GioMime(const std::string& type) const {
    const auto run = RunProcess({"/usr/bin/gio", "mime", type}, DesktopEnv());
    return run.out + run.err;
  }

  ScratchDir prefix_{"install"};
  ScratchDir desktop_{"desktop"};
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
  ASSERT_NO_FATAL_FAILURE(MakeDesktopData());
  if (IsSkipped()) return;
  ScratchDir files("mime");
  const std::string kOurs = "application/x-dovra-reader-csv";
  const struct {
    const char* name;
    const char* content;
    std::string type;  // for gio and Qt alike
  } cases[] = {
      // The reader's default name, whatever the case; by content without a name that says
      // more.
      {"DOVRA_memory.csv", "Model,kv\r\n\r\nSpO2,HR\r\n\r\n98,72\r\n", kOurs},
      {"dovra_memory.CSV", "Model,kv\r\n\r\nSpO2,HR\r\n\r\n98,72\r\n", kOurs},
      {"night-record", "Model,k\r\n\r\nSpO2,HR\r\n", kOurs},
      // A copy's name ends in .csv: text/csv's *.csv decides before any other pattern or the
      // content does; "Open with" offers the viewer for it.
      {"DOVRA_memory (1).csv", "Model,kvz\n\nSpO2,HR\n\n98,72\n", "text/csv"},
      // Other files stay what they are.
      {"weights.csv", "date,weight\n2024-01-01,70\n", "text/csv"},
      {"cars", "Model,Year\nT,1908\n", "text/plain"},  // starts alike, is not ours
  };
  for (const auto& c : cases) {
    std::ofstream(files / c.name, std::ios::binary) << c.content;
    EXPECT_EQ(GioTypeOf(files / c.name), c.type) << "gio, " << c.name;
    EXPECT_EQ(QtTypeOf(files / c.name), c.type) << "Qt, " << c.name;
  }
}

// A double-click opens the reader's files in the viewer; any CSV file offers it.
TEST_F(Installed, ViewerOpensTheReadersFilesAndIsOfferedForCsv) {
  ASSERT_NO_FATAL_FAILURE(MakeDesktopData());
  if (IsSkipped()) return;
  const std::string ours = GioMime("application/x-dovra-reader-csv");
  EXPECT_NE(ours.find(": dovra-view.desktop\n"), std::string::npos) << ours;  // the default
  const std::string csv = GioMime("text/csv");
  EXPECT_NE(csv.find("\tdovra-view.desktop\n"), std::string::npos) << csv;  // registered
}

}  // namespace
}  // namespace dovra::view
