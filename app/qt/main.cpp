// dovra-reader: the desktop program on Qt. One start performs at most one download.
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "dovra/driver_table.h"
#include "dovra/logger_app.h"
#include "dovra/qt_platform.h"
#include "dovra/qt_stop_signals.h"

namespace {

// The toolkit's own texts (file dialog buttons and prompts) in the user's language.
void InstallQtTranslations(QApplication& app, QTranslator& translator) {
  if (translator.load(QLocale(), "qtbase", "_",
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    app.installTranslator(&translator);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(dovra::kApplicationName);
  QApplication::setDesktopFileName("dovra-reader");
  QApplication::setWindowIcon(QIcon::fromTheme("dovra-reader", QIcon(":/dovra-reader.svg")));
  QApplication::setApplicationVersion("1.0.0.4");
  QTranslator translator;
  InstallQtTranslations(app, translator);

  QCommandLineParser options;
  options.setApplicationDescription(
      "Downloads a pulse-oximeter logger's memory over its USB cable into one CSV file.\n"
      "It asks where to save the file, downloads, and ends. For scripts, see dovra-cli.");
  options.addHelpOption();
  options.addVersionOption();
  options.process(app);  // --help and --version print and end here

  const auto stopSignals = dovra::QtStopSignals::Install();  // as Cancel, in every dialog
  dovra::QtAppPlatform platform;
  dovra::SharedDriverTable().SetShowMessage(
      [&platform](const std::string& text) { platform.Relay().ShowAndWait(text); });
  dovra::CTARN_LoggerApp(platform).InitInstance();
  return 0;
}
