// SPDX-License-Identifier: MIT
// The viewer's window on the screen it gets: within the screen's available area, narrow down to
// 800 px, and every label's text whole in both languages. ctest runs it again on a 1024x768, a
// 1280x800 and a 2048x1536 screen at 2x (tests/viewer/CMakeLists.txt).
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTreeWidget>
#include <filesystem>

#include "dovra/viewer_texts.h"
#include "dovra/viewer_window.h"

namespace dovra::view {
namespace {

namespace fs = std::filesystem;

const fs::path kPlannedNight = fs::path(DOVRA_SAMPLES_DIR) / "sample-night.bin";
constexpr int kNarrowestWidth = 800;

// Every visible label whose text does not fit its rectangle, with the text's own wrapping.
std::vector<std::string> CutLabels(const QWidget& window) {
  std::vector<std::string> cut;
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    if (!label->isVisibleTo(&window) || label->text().isEmpty()) continue;
    const QRect room = label->contentsRect();
    const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
    const QRect needed = label->fontMetrics().boundingRect(
        room, flags | Qt::AlignLeft | Qt::AlignTop, label->text());
    if (needed.width() > room.width() || needed.height() > room.height()) {
      cut.push_back(label->text().toStdString() + " (" + std::to_string(needed.width()) + "x" +
                    std::to_string(needed.height()) + " in " + std::to_string(room.width()) + "x" +
                    std::to_string(room.height()) + ")");
    }
  }
  return cut;
}

// The list's number and start columns, drawn whole in its viewport.
bool ListShowsItsFirstColumns(const QTreeWidget& list) {
  const QHeaderView& header = *list.header();
  return header.sectionViewportPosition(1) + header.sectionSize(1) <= list.viewport()->width();
}

class ScreenFitTest : public testing::TestWithParam<Language> {};

TEST_P(ScreenFitTest, WindowFitsTheScreenAndDrawsEveryTextWhole) {
  ViewerWindow window(Texts(GetParam()),
                      ReportInfo{QStringLiteral("0.0"), QStringLiteral("method")});
  ASSERT_TRUE(window.OpenFile(kPlannedNight).ok());
  window.show();
  QApplication::processEvents();
  const QRect screen = window.screen()->availableGeometry();
  SCOPED_TRACE("screen " + std::to_string(screen.width()) + "x" + std::to_string(screen.height()));

  EXPECT_TRUE(screen.contains(window.frameGeometry()))
      << "opens within the screen: " << window.frameGeometry().x() << ","
      << window.frameGeometry().y() << " " << window.frameGeometry().width() << "x"
      << window.frameGeometry().height() << " min " << window.minimumSizeHint().width();
  EXPECT_LE(window.minimumSizeHint().width(), kNarrowestWidth);
  if (screen.width() * 9 / 10 >= kNarrowestWidth) {
    EXPECT_LE(window.width(), screen.width() * 9 / 10);
    EXPECT_LE(window.height(), screen.height() * 9 / 10);
  }
  EXPECT_TRUE(CutLabels(window).empty()) << CutLabels(window).front();

  window.resize(std::min(kNarrowestWidth, screen.width()), window.height());
  QApplication::processEvents();
  EXPECT_EQ(window.width(), std::min(kNarrowestWidth, screen.width()));
  const std::vector<std::string> cut = CutLabels(window);
  EXPECT_TRUE(cut.empty()) << cut.front();
  EXPECT_TRUE(ListShowsItsFirstColumns(*window.RecordingList()));
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenFitTest,
                         testing::Values(Language::kEnglish, Language::kJapanese),
                         [](const testing::TestParamInfo<Language>& language) {
                           return std::string(LanguageCode(language.param));
                         });

}  // namespace
}  // namespace dovra::view
