// SPDX-License-Identifier: MIT
// The viewer's tests run under Qt's offscreen platform, in English unless a test says otherwise.
// With DOVRA_MIME_PROBE=FILE the program only prints FILE's type as Qt's MIME database (read
// from XDG_DATA_DIRS) sees it: a fresh process, since the database is read once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeDatabase>
#include <cstdio>

#include "dovra/replacing_file.h"
#include "scratch_dir.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsSet("DOVRA_MIME_PROBE")) {
    QCoreApplication core(argc, argv);
    const QString file = qEnvironmentVariable("DOVRA_MIME_PROBE");
    std::printf("%s\n", QMimeDatabase().mimeTypeForFile(file).name().toUtf8().constData());
    return 0;
  }
  // The settings (the referrer, window places) are this run's own: a fresh folder, gone after,
  // so that runs side by side never see each other's windows move.
  const dovra::test::ScratchDir config("dovra_viewer_config");
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path().string()));
  QApplication app(argc, argv);
  dovra::SetFileMessageLanguage(dovra::Language::kEnglish);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
