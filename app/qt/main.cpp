// SPDX-License-Identifier: MIT
// dovra-reader: the desktop program on Qt. One start performs at most one download.
#include <QApplication>
#include <QCommandLineParser>
#include <QTranslator>
#include <memory>
#include <string_view>

#include "dovra/driver_table.h"
#include "dovra/logger_app.h"
#include "dovra/qt_icon.h"
#include "dovra/qt_language.h"
#include "dovra/qt_platform.h"
#include "dovra/qt_stop_signals.h"
#include "dovra/replacing_file.h"
#include "dovra/version.h"

namespace {

// The options a user may give; --help and --version print and end here.
void ProcessOptions(const QCoreApplication& app) {
  QCommandLineParser options;
  options.setApplicationDescription(
      "Downloads a pulse-oximeter logger's memory over its USB cable into one CSV file.\n"
      "It asks where to save the file, downloads, and ends. For scripts, see dovra-cli.\n"
      "Its texts are Japanese in a Japanese session and English otherwise; DOVRA_LANG=ja or\n"
      "DOVRA_LANG=en chooses.");
  options.addHelpOption();
  options.addVersionOption();
  options.process(app);
}

bool AsksForHelpOrVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-v" ||
        arg == "--version") {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName(dovra::kApplicationName);
  QCoreApplication::setApplicationVersion(DOVRA_VERSION);
  // Help and version need no display: a console application object answers them.
  if (AsksForHelpOrVersion(argc, argv)) {
    QCoreApplication info(argc, argv);
    ProcessOptions(info);
  }
  QApplication app(argc, argv);
  QApplication::setDesktopFileName("dovra-reader");
  QApplication::setWindowIcon(dovra::ProgramIcon("dovra-reader"));
  ProcessOptions(app);

  const dovra::Texts texts(dovra::ChooseQtLanguage("dovra-reader"));
  dovra::SetFileMessageLanguage(texts.language());
  QTranslator translator;
  dovra::InstallQtTranslations(app, translator, texts.language());

  // The run's shared record and driver table; the platform, made after them, waits for the
  // worker before they go.
  const auto state = std::make_unique<dovra::TransferState>();
  dovra::DriverTable driver(nullptr);
  const auto stopSignals = dovra::QtStopSignals::Install();  // as Cancel, in every dialog
  dovra::QtAppPlatform platform(texts);
  driver.SetShowMessage(
      [&platform](const std::string& text) { platform.Relay().ShowAndWait(text); });
  dovra::CTARN_LoggerApp(platform, texts, *state, driver).InitInstance();
  return 0;
}
