// SPDX-License-Identifier: MIT
// dovra-reader: the desktop program on Qt. One start performs at most one download.
#include <QApplication>
#include <QCommandLineParser>
#include <QSettings>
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

// The setting "check by reading twice", kept between starts (in ~/.config/dovra/dovra-reader.conf
// on Linux): the memory is read twice and written only when both reads agree.
constexpr const char* kCheckTwiceKey = "download/checkByReadingTwice";

QSettings Settings() {
  return QSettings(QStringLiteral("dovra"), QStringLiteral("dovra-reader"));
}

// The options a user may give; --help and --version print and end here. --verify and
// --no-verify change the kept setting, for this start and the ones after it.
void ProcessOptions(const QCoreApplication& app) {
  QCommandLineParser options;
  options.setApplicationDescription(
      "Downloads a pulse-oximeter logger's memory over its USB cable into one CSV file.\n"
      "It asks where to save the file, downloads, and ends. For scripts, see dovra-cli.\n"
      "Its texts are Japanese in a Japanese session and English otherwise; DOVRA_LANG=ja or\n"
      "DOVRA_LANG=en chooses.");
  options.addHelpOption();
  options.addVersionOption();
  const QCommandLineOption verify(
      QStringLiteral("verify"),
      QStringLiteral("Check by reading twice from now on: the memory is read twice and written "
                     "only when both reads are equal byte for byte (takes twice as long)."));
  const QCommandLineOption noVerify(QStringLiteral("no-verify"),
                                    QStringLiteral("Read once again from now on (the default)."));
  options.addOption(verify);
  options.addOption(noVerify);
  options.process(app);
  if (options.isSet(verify) != options.isSet(noVerify)) {
    Settings().setValue(kCheckTwiceKey, options.isSet(verify));
  }
}

bool ChecksByReadingTwice() {
  return Settings().value(kCheckTwiceKey, false).toBool();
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
  state->verifyReads = ChecksByReadingTwice() ? 1 : 0;
  dovra::DriverTable driver(nullptr);
  const auto stopSignals = dovra::QtStopSignals::Install();  // as Cancel, in every dialog
  dovra::QtAppPlatform platform(texts);
  driver.SetShowMessage(
      [&platform](const std::string& text) { platform.Relay().ShowAndWait(text); });
  dovra::CTARN_LoggerApp(platform, texts, *state, driver).InitInstance();
  return 0;
}
