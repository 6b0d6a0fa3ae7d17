// Start-up: what is asked, stored, run and waited for, and what a cancelled Save-As leaves.
#include <gtest/gtest.h>

#include "dovra/driver_table.h"
#include "dovra/logger_app.h"

namespace dovra {
namespace {

class FakeApp : public AppPlatform {
 public:
  struct Dialog : ModalDialog {
    explicit Dialog(FakeApp& app) : app_(app) {}
    int DoModal() override {
      app_.log.push_back("DoModal");
      app_.flagsAtDoModal = {app_.state->workerReady.load(), app_.state->cancelRequested.load(),
                             app_.state->workerDone.load()};
      return 0;
    }
    FakeApp& app_;
  };

  std::optional<std::string> RunSaveAs(const SaveAsOptions& options) override {
    log.push_back("SaveAs(" + options.initialName + "|" + options.defaultExtension + "|" +
                  options.filter + "|" + std::to_string(options.flags) + ")");
    return chosen;
  }
  std::unique_ptr<ModalDialog> CreateDownloadDialog(TransferState& s,
                                                    std::function<void()> entry) override {
    log.push_back("CreateDialog");
    state = &s;
    worker = std::move(entry);
    return std::make_unique<Dialog>(*this);
  }
  void SetMainWindow(ModalDialog* dialog) override {
    log.push_back(dialog ? "MainWindow" : "NoMainWindow");
  }
  void ShowAppMessage(const std::string& text) override { log.push_back("AppBox(" + text + ")"); }
  void WaitForWorker() override { log.push_back("WaitForWorker"); }

  std::optional<std::string> chosen;
  TransferState* state = nullptr;
  std::function<void()> worker;
  std::array<int, 3> flagsAtDoModal{-1, -1, -1};
  std::vector<std::string> log;
};

const std::string kSaveAs = "SaveAs(DOVRA_memory.csv|.csv|CSV File (*.csv)|*.csv|All FIles|*.*||" +
                            std::to_string(0x82006) + ")";

TEST(LoggerAppTest, CancelledSaveAsEndsAtOnce) {
  FakeApp platform;
  TransferState state;
  DriverTable driver(nullptr);
  EXPECT_FALSE(CTARN_LoggerApp(platform, state, driver).InitInstance());
  EXPECT_EQ(platform.log, std::vector<std::string>{kSaveAs});
  EXPECT_EQ(state.OutputPath(), "");
}

TEST(LoggerAppTest, ChosenPathIsStoredAndTheDialogRunsOnce) {
  FakeApp platform;
  platform.chosen = "/home/user/\xE9\x85\xB8\xE7\xB4\xA0.csv";
  TransferState state;
  DriverTable driver(nullptr);
  state.workerReady = 1;
  state.cancelRequested = 1;
  state.workerDone = 1;
  EXPECT_FALSE(CTARN_LoggerApp(platform, state, driver).InitInstance());
  EXPECT_EQ(platform.log, (std::vector<std::string>{kSaveAs, "CreateDialog", "MainWindow",
                                                    "DoModal", "NoMainWindow", "WaitForWorker"}));
  EXPECT_EQ(state.OutputPath(), *platform.chosen);
  EXPECT_EQ(platform.flagsAtDoModal, (std::array<int, 3>{0, 0, 0}));
}

TEST(LoggerAppTest, PathThatDoesNotFitIsRefusedWithAMessage) {
  FakeApp platform;
  platform.chosen = std::string(kOutputPathCapacity, 'x');
  TransferState state;
  DriverTable driver(nullptr);
  EXPECT_FALSE(CTARN_LoggerApp(platform, state, driver).InitInstance());
  ASSERT_EQ(platform.log.size(), 2u);
  EXPECT_NE(platform.log[1].find("at most 2047 bytes"), std::string::npos) << platform.log[1];
}

}  // namespace
}  // namespace dovra
