// dovra-reader: the desktop program on Qt. One start performs at most one download.
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTranslator>

#include "dovra/driver_table.h"
#include "dovra/logger_app.h"
#include "dovra/qt_language.h"
#include "dovra/qt_platform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(dovra::kApplicationName);
  QApplication::setDesktopFileName("dovra-reader");
  QApplication::setWindowIcon(QIcon::fromTheme("dovra-reader", QIcon(":/dovra-reader.svg")));
  QApplication::setApplicationVersion("1.0.0.4");

  QCommandLineParser options;
  options.setApplicationDescription(
      "Downloads a pulse-oximeter logger's memory over its USB cable into one CSV file.\n"
      "It asks where to save the file, downloads, and ends. For scripts, see dovra-cli.\n"
      "Its texts are Japanese in a Japanese session and English otherwise; DOVRA_LANG=ja or\n"
      "DOVRA_LANG=en chooses.");
  options.addHelpOption();
  options.addVersionOption();
  options.process(app);  // --help and --version print and end here

  const dovra::Texts texts(dovra::ChooseQtLanguage());
  QTranslator translator;
  dovra::InstallQtTranslations(app, translator, texts.language());

  dovra::QtAppPlatform platform(texts);
  dovra::SharedDriverTable().SetShowMessage(
      [&platform](const std::string& text) { platform.Relay().ShowAndWait(text); });
  dovra::CTARN_LoggerApp(platform, texts).InitInstance();
  return 0;
}
