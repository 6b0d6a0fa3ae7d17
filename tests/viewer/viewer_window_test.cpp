// The viewer's window under the offscreen platform: opening files (the worked example, a file
// that is not the reader's, a drop), the recordings list, the chart and the figures beside it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "dovra/chart_view.h"
#include "dovra/viewer_window.h"
#include "scratch_dir.h"

namespace dovra::view {
namespace {

namespace fs = std::filesystem;
using dovra::test::ScratchDir;

const fs::path kWorkedExample = fs::path(DOVRA_TEST_DATA) / "worked_example.csv";

QString Cell(const ViewerWindow& window, int row, int column) {
  return window.RecordingList()->topLevelItem(row)->text(column);
}

QString FigureValue(const ViewerWindow& window, const QString& label) {
  for (const Figure& figure : window.ShownFigures()) {
    if (figure.label == label) return figure.value;
  }
  return QStringLiteral("(no such figure)");
}

// The text of the next message box, closed as the user would close it.
class BoxWatcher {
 public:
  BoxWatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts.push_back(box->text().toStdString());
        box->accept();
      }
    });
    timer_.start(5);
  }
  std::vector<std::string> texts;

 private:
  QTimer timer_;
};

class ViewerWindowTest : public testing::Test {
 protected:
  ViewerWindow window_{ReportInfo{QStringLiteral("0.0"), QStringLiteral("method")}};
};

TEST_F(ViewerWindowTest, ListsTheWorkedExamplesRecordingsWithTheirFigures) {
  ASSERT_TRUE(window_.OpenFile(kWorkedExample).ok());
  ASSERT_EQ(window_.RecordingList()->topLevelItemCount(), 2);
  // Recording 1: 98/72, 97/74, finger off, last record 23:59:58, every 6 s.
  // Recording 2: 96 without pulse, not calculated, last record 0:10:05, every 2 s.
  const std::vector<std::vector<QString>> expected = {
      {"1", "2009-12-31 23:59:46", "18 s", "6 s", "0.00", "0.0%", "97"},
      {"2", "2010-01-01 00:10:03", "4 s", "2 s", "0.00", "0.0%", "96"}};
  for (std::size_t row = 0; row < expected.size(); ++row) {
    for (std::size_t column = 0; column < kColumnCount; ++column) {
      EXPECT_EQ(Cell(window_, static_cast<int>(row), static_cast<int>(column)),
                expected[row][column])
          << row << "," << column;
    }
  }
  EXPECT_EQ(window_.SelectedRecording(), 0u);
  EXPECT_EQ(FigureValue(window_, "SpO2 mean"), "97.5");
  EXPECT_EQ(FigureValue(window_, "Pulse minimum - maximum"), "72 - 74");
  EXPECT_EQ(FigureValue(window_, "End"), "2010-01-01 00:00:04");
}

TEST_F(ViewerWindowTest, ChartOfTheSelectedRecordingHasItsValuesGapsAndStatusBands) {
  ASSERT_TRUE(window_.OpenFile(kWorkedExample).ok());
  const ChartData& first = window_.Chart()->Data();
  ASSERT_EQ(first.points.size(), 3u);
  EXPECT_EQ(first.interval_s, 6);
  ASSERT_EQ(first.bands.size(), 1u);
  EXPECT_EQ(first.bands[0].kind, BandKind::kFingerOff);
  EXPECT_DOUBLE_EQ(first.bands[0].span.begin_s, 12);
  EXPECT_DOUBLE_EQ(first.bands[0].span.end_s, 18);
  const ChartLayout layout = window_.Chart()->CurrentLayout();
  ASSERT_EQ(layout.spo2_lines.size(), 1u);
  EXPECT_EQ(layout.spo2_lines[0].size(), 2);  // the finger-off record is a gap
  EXPECT_EQ(layout.time_title.left(10), QStringLiteral("Clock time"));

  window_.SelectRecording(1);
  const ChartData& second = window_.Chart()->Data();
  ASSERT_EQ(second.points.size(), 2u);
  EXPECT_EQ(second.points[0].spo2, 96);
  EXPECT_FALSE(second.points[0].pulse);  // the CSV leaves its pulse empty
  ASSERT_EQ(second.bands.size(), 1u);
  EXPECT_EQ(second.bands[0].kind, BandKind::kNotCalculated);
  EXPECT_EQ(FigureValue(window_, "Start"), "2010-01-01 00:10:03");
  EXPECT_TRUE(window_.Chart()->CurrentLayout().pulse_lines.empty());
}

TEST_F(ViewerWindowTest, ChartZoomsAndPansWithTheKeys) {
  ScratchDir dir("viewer");
  // One long recording: 600 samples every 6 s.
  std::ofstream csv(dir / "long.csv", std::ios::binary);
  csv << "Model,kv\r\n\r\nSpO2,HR\r\n\r\n";
  for (int i = 0; i < 600; ++i) csv << 95 + i % 3 << ",6" << i % 10 << "\r\n";
  csv << "Last record time,2010/1/1 1:00:00\r\nRecord interval (sec),6\r\n\r\n";
  csv.close();
  ASSERT_TRUE(window_.OpenFile(dir / "long.csv").ok());
  ChartView& chart = *window_.Chart();
  EXPECT_DOUBLE_EQ(chart.Window().Length(), 3600);
  QTest::keyClick(&chart, Qt::Key_Plus);
  EXPECT_DOUBLE_EQ(chart.Window().Length(), 1800);
  EXPECT_DOUBLE_EQ(chart.Window().begin_s, 900);  // around the middle
  QTest::keyClick(&chart, Qt::Key_Right);
  EXPECT_DOUBLE_EQ(chart.Window().begin_s, 900 + 360);
  QTest::keyClick(&chart, Qt::Key_PageDown);
  EXPECT_DOUBLE_EQ(chart.Window().end_s, 3600);  // stops at the recording's end
  QTest::keyClick(&chart, Qt::Key_Minus);
  QTest::keyClick(&chart, Qt::Key_Home);
  EXPECT_DOUBLE_EQ(chart.Window().begin_s, 0);
  EXPECT_DOUBLE_EQ(chart.Window().Length(), 3600);
}

TEST_F(ViewerWindowTest, FileThatIsNotTheReadersIsRefusedWithAClearMessage) {
  ScratchDir dir("viewer");
  std::ofstream(dir / "other.csv") << "date,weight\n2024-01-01,70\n";
  ASSERT_TRUE(window_.OpenFile(kWorkedExample).ok());
  BoxWatcher boxes;
  window_.OpenAndTell(dir / "other.csv");
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("other.csv"), std::string::npos) << boxes.texts[0];
  EXPECT_NE(boxes.texts[0].find("DOVRA Reader"), std::string::npos) << boxes.texts[0];
  // What was open stays open.
  EXPECT_EQ(window_.OpenedPath(), kWorkedExample);
  EXPECT_EQ(window_.RecordingList()->topLevelItemCount(), 2);
}

TEST_F(ViewerWindowTest, OpensAFileDroppedOnIt) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(kWorkedExample.string()))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window_, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window_, &drop);
  QTRY_COMPARE(window_.RecordingList()->topLevelItemCount(), 2);
  EXPECT_EQ(window_.OpenedPath(), kWorkedExample);
}

}  // namespace
}  // namespace dovra::view
