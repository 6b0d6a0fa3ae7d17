// The viewer's tests run under Qt's offscreen platform, in English unless a test says otherwise.
#include <gtest/gtest.h>

#include <QApplication>

#include "dovra/viewer_texts.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  dovra::view::SetLanguage(dovra::view::Language::kEnglish);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
