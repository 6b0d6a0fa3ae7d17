// SPDX-License-Identifier: MIT
// The viewer's tests run under Qt's offscreen platform, in English unless a test says otherwise.
// With DOVRA_MIME_PROBE=FILE the program only prints FILE's type as Qt's MIME database (read
// from XDG_DATA_DIRS) sees it: a fresh process, since the database is read once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <cstdio>

#include "dovra/replacing_file.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsSet("DOVRA_MIME_PROBE")) {
    QCoreApplication core(argc, argv);
    const QString file = qEnvironmentVariable("DOVRA_MIME_PROBE");
    std::printf("%s\n", QMimeDatabase().mimeTypeForFile(file).name().toUtf8().constData());
    return 0;
  }
  QApplication app(argc, argv);
  QStandardPaths::setTestModeEnabled(true);  // settings such as the referrer stay the tests' own
  dovra::SetFileMessageLanguage(dovra::Language::kEnglish);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
