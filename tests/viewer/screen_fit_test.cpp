// SPDX-License-Identifier: MIT
// The viewer's windows and dialogs on the screen they get: within the screen's available area
// (the windows within 90% of it), their smallest size within 90% of 1024x768, narrow down to
// 800 px, every label's text whole in both languages; their menus' access keys one an entry and
// none in a title. ctest runs it again on a 1024x768, a 1366x768 and a 2048x1536 screen at 2x
// (tests/viewer/CMakeLists.txt).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <set>

#include "dovra/history_window.h"
#include "dovra/qt_help.h"
#include "dovra/qt_window_place.h"
#include "dovra/report_dialog.h"
#include "dovra/viewer_texts.h"
#include "dovra/viewer_window.h"
#include "scratch_dir.h"
#include "test_matchers.h"
#include "viewer_fixture.h"

namespace dovra::view {

using dovra::test::IsOk;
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

// The window within the screen, within 90% of it when the screen is big enough for its smallest
// size, and that smallest size within 90% of a 1024x768 screen.
void ExpectFitsTheScreen(const QWidget& window, bool within90) {
  const QRect screen = window.screen()->availableGeometry();
  SCOPED_TRACE(window.objectName().toStdString() + " on " + std::to_string(screen.width()) + "x" +
               std::to_string(screen.height()));
  EXPECT_TRUE(screen.contains(window.frameGeometry()))
      << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
      << window.frameGeometry().width() << "x" << window.frameGeometry().height();
  const QSize minimum = window.minimumSizeHint().expandedTo(window.minimumSize());
  EXPECT_LE(minimum.width(), 1024 * kScreenSharePercent / 100);
  EXPECT_LE(minimum.height(), 768 * kScreenSharePercent / 100);
  if (within90 && screen.width() * 9 / 10 >= minimum.width()) {
    EXPECT_LE(window.width(), screen.width() * 9 / 10);
    EXPECT_LE(window.height(), screen.height() * 9 / 10);
  }
}

// The letter after '&' in a menu text ("&File", "ファイル(&F)"), or none.
QChar AccessKey(const QString& text) {
  const qsizetype at = text.indexOf(QLatin1Char('&'));
  return at >= 0 && at + 1 < text.size() ? text[at + 1].toUpper() : QChar();
}

// Each entry of a menu (and each menu of the bar) has its own access key.
void ExpectOneKeyAnEntry(const QMainWindow& window) {
  std::set<QChar> menus;
  for (QAction* menu : window.menuBar()->actions()) {
    const QChar key = AccessKey(menu->text());
    EXPECT_FALSE(key.isNull()) << menu->text().toStdString();
    EXPECT_TRUE(menus.insert(key).second) << "menu key of " << menu->text().toStdString();
    std::set<QChar> entries;
    for (QAction* entry : menu->menu()->actions()) {
      if (entry->isSeparator()) continue;
      const QChar entryKey = AccessKey(entry->text());
      EXPECT_FALSE(entryKey.isNull()) << entry->text().toStdString();
      EXPECT_TRUE(entries.insert(entryKey).second)
          << entry->text().toStdString() << " in " << menu->text().toStdString();
    }
  }
}

class ScreenFitTest : public testing::TestWithParam<Language> {
 protected:
  void SetUp() override { ForgetPlaces(QStringLiteral("dovra-view")); }
};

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
  ExpectOneKeyAnEntry(window);
  EXPECT_EQ(window.windowTitle().indexOf(QLatin1Char('&')), -1);
}

TEST_P(ScreenFitTest, HistoryWindowFitsTheScreen) {
  const dovra::test::ScratchDir dir("dovra_fit");
  const fs::path csv = dir / "nights.csv";
  std::ofstream(csv, std::ios::binary) << test::NightsCsv({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 600);
  Result<Store> store = Store::Open(dir / "nights.sqlite3");
  ASSERT_THAT(store, IsOk());
  ASSERT_TRUE(store->ImportFile(csv));
  HistoryWindow window(Texts(GetParam()), std::move(*store),
                       ReportInfo{QStringLiteral("0.0"), QStringLiteral("method")});
  window.show();
  QApplication::processEvents();
  ExpectFitsTheScreen(window, true);
  ExpectOneKeyAnEntry(window);
  EXPECT_EQ(window.windowTitle().indexOf(QLatin1Char('&')), -1);
  const std::vector<std::string> cut = CutLabels(window);
  EXPECT_TRUE(cut.empty()) << cut.front();
}

// A window that was moved and sized comes back so on the same screen; one kept for a place off
// this screen does not.
TEST_P(ScreenFitTest, WindowComesBackWhereItWasLeft) {
  const QRect screen = QApplication::primaryScreen()->availableGeometry();
  const QRect left(screen.x() + 10, screen.y() + 40, screen.width() * 2 / 3,
                   screen.height() * 2 / 3);
  {
    ViewerWindow window(Texts(GetParam()), ReportInfo{});
    window.show();
    QApplication::processEvents();
    window.setGeometry(left);
    QApplication::processEvents();
    window.close();
  }
  ViewerWindow again(Texts(GetParam()), ReportInfo{});
  again.show();
  QApplication::processEvents();
  EXPECT_EQ(again.size(), left.size());
  EXPECT_EQ(again.geometry().topLeft(), left.topLeft());
}

TEST_P(ScreenFitTest, DialogsFitTheScreen) {
  const Texts texts(GetParam());
  ReportDialog recordings(texts, ReportChoices{}, 12, 3);
  ReportDialog nights(texts, ReportChoices{}, QStringLiteral("All nights in the list (120)"),
                      QStringLiteral("Only the selected nights (3)"), true);
  for (ReportDialog* dialog : {&recordings, &nights}) {
    dialog->show();
    QApplication::processEvents();
    ExpectFitsTheScreen(*dialog, false);
    EXPECT_EQ(dialog->windowTitle().indexOf(QLatin1Char('&')), -1);
    EXPECT_TRUE(CutLabels(*dialog).empty());
  }
}

// The user guide's window, on the guide the build makes.
TEST_P(ScreenFitTest, UserGuideFitsTheScreen) {
  qputenv("DOVRA_GUIDE", DOVRA_GUIDE_PATH);
  ASSERT_TRUE(ShowUserGuide(Texts(GetParam())));
  qunsetenv("DOVRA_GUIDE");
  QWidget* guide = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == "userGuide" && window->isVisible()) guide = window;
  }
  ASSERT_TRUE(guide);
  QApplication::processEvents();
  ExpectFitsTheScreen(*guide, true);
  EXPECT_EQ(guide->windowTitle().indexOf(QLatin1Char('&')), -1);
  guide->close();
}

TEST(TitleOfTest, DropsTheAccessKeyAndTheDots) {
  EXPECT_EQ(TitleOf(QStringLiteral("レポートを保存 (PDF)(&R)...")),
            QStringLiteral("レポートを保存 (PDF)"));
  EXPECT_EQ(TitleOf(QStringLiteral("Save &report (PDF)...")), QStringLiteral("Save report (PDF)"));
  EXPECT_EQ(TitleOf(QStringLiteral("&About DOVRA Viewer")), QStringLiteral("About DOVRA Viewer"));
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenFitTest,
                         testing::Values(Language::kEnglish, Language::kJapanese),
                         [](const testing::TestParamInfo<Language>& language) {
                           return std::string(LanguageCode(language.param));
                         });

}  // namespace
}  // namespace dovra::view
