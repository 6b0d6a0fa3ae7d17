// SPDX-License-Identifier: MIT
// The desktop's download kept in the history where the desktop's setting names it (DOVRA_STORE
// first): a file, or a clinic's server, which the confirmation names by host, database and user.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "dovra/download_history.h"
#include "dovra/image_file.h"
#include "dovra/store.h"
#include "postgres_test_server.h"
#include "scratch_dir.h"
#include "test_matchers.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;
using test::IsOk;

const Texts kEnglish{Language::kEnglish};

// The environment as the test found it, back after it.
class KeepInHistoryTest : public testing::Test {
 protected:
  KeepInHistoryTest() {
    for (const char* name : {"DOVRA_STORE", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      kept_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    unsetenv("DOVRA_STORE");
    setenv("XDG_DATA_HOME", (dir_.Path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_.Path() / "config").c_str(), 1);
  }
  ~KeepInHistoryTest() override {
    for (const auto& [name, value] : kept_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  static MemoryImage Sample() {
    Result<MemoryImage> image = ReadImageFile(DOVRA_SAMPLES_DIR "/sample-night.bin");
    EXPECT_THAT(image, IsOk());
    return image ? *image : MemoryImage{};
  }
  static std::size_t NightsIn(const fs::path& store) {
    Result<Store> opened = Store::OpenToRead(store);
    EXPECT_THAT(opened, IsOk());
    if (!opened) return 0;
    Result<std::vector<PeriodEntry>> periods = opened->Periods();
    return periods ? periods->size() : 0;
  }
  dovra::test::ScratchDir dir_{"dovra_keep"};
  std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

// The setting's file takes the nights, not the default one; DOVRA_STORE wins over the setting.
TEST_F(KeepInHistoryTest, TheSettingsFileUnlessDovraStoreIsSet) {
  const fs::path setting = dir_.Path() / "clinic" / "shared.sqlite3";
  const KeptNights kept = KeepImageInHistory(kEnglish, setting, Sample(), "DOVRA_memory.csv");
  ASSERT_FALSE(kept.warning) << kept.line;
  EXPECT_EQ(kept.store, setting);
  EXPECT_GT(NightsIn(setting), 0u);
  EXPECT_FALSE(fs::exists(dir_.Path() / "data" / "dovra-reader" / "nights.sqlite3"));
  EXPECT_EQ(kept.line.find("server"), std::string::npos) << kept.line;

  const fs::path named = dir_.Path() / "env.sqlite3";
  setenv("DOVRA_STORE", named.c_str(), 1);
  const KeptNights byEnvironment =
      KeepImageInHistory(kEnglish, setting, Sample(), "DOVRA_memory.csv");
  ASSERT_FALSE(byEnvironment.warning) << byEnvironment.line;
  EXPECT_EQ(byEnvironment.store, named);
  EXPECT_GT(NightsIn(named), 0u);
}

// Where the setting's history cannot take them, the advice names it for dovra-cli, which does
// not read the desktop's setting: the file with --store, a server only as SERVER.
TEST_F(KeepInHistoryTest, TheAdviceForLaterNamesTheSettingsHistory) {
  const fs::path csv = dir_.Path() / "DOVRA_memory.csv";
  std::ofstream(csv) << "not a CSV of ours";
  const fs::path blocked = dir_.Path() / "DOVRA_memory.csv" / "nights.sqlite3";
  const KeptNights kept = KeepInHistory(kEnglish, blocked, csv);
  ASSERT_TRUE(kept.warning);
  EXPECT_NE(kept.line.find("dovra-cli import --store \"" + blocked.string() + "\" \"" +
                           csv.string() + "\""),
            std::string::npos)
      << kept.line;

  const KeptNights onServer =
      KeepInHistory(kEnglish, "postgresql://nurse1@db.clinic.invalid/dovra", csv);
  ASSERT_TRUE(onServer.warning);
  EXPECT_NE(onServer.line.find("--store SERVER \"" + csv.string() + "\""), std::string::npos)
      << onServer.line;
  EXPECT_EQ(onServer.line.find("postgresql://"), std::string::npos) << onServer.line;

  const KeptNights byDefault = KeepInHistory(kEnglish, {}, csv);
  ASSERT_TRUE(byDefault.warning);
  EXPECT_NE(byDefault.line.find("dovra-cli import \"" + csv.string() + "\""), std::string::npos)
      << byDefault.line;
}

// A setting that names a server: the nights are kept there, and the line says which server by
// host, database and user.
TEST_F(KeepInHistoryTest, AServerTakesThemAndIsNamed) {
  dovra::test::PostgresTestServer server;
  const Result<std::string> db = server.CreateDatabase("kept");
  ASSERT_THAT(db, IsOk());
  const std::string value = server.SocketUri(*db);
  {
    ServerInit done;
    ASSERT_THAT(Store::InitServer(value, done), IsOk());
  }
  const KeptNights kept = KeepImageInHistory(kEnglish, value, Sample(), "DOVRA_memory.csv");
  ASSERT_FALSE(kept.warning) << kept.line;
  EXPECT_GT(NightsIn(value), 0u);
  const std::string named = "On the server: host " + server.SocketDir().string() + ", database " +
                            *db + ", user postgres";
  EXPECT_NE(kept.line.find("\n" + named), std::string::npos) << kept.line;
}

}  // namespace
}  // namespace dovra
