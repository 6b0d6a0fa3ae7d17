// SPDX-License-Identifier: MIT
// The viewer's window under the offscreen platform: opening files (the worked example, a file
// that is not the reader's, a drop), the recordings list, the chart and the figures beside it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>

#include "dovra/chart_view.h"
#include "dovra/report_dialog.h"
#include "dovra/viewer_window.h"
#include "image_builder.h"
#include "scratch_dir.h"
#include "test_matchers.h"
#include "viewer_fixture.h"

namespace dovra::view {

using dovra::test::IsOk;
namespace {

namespace fs = std::filesystem;
using dovra::test::ScratchDir;

// Drives a viewer window in code and compares what it lists, computes and draws with values worked
// out by hand from small recordings. A test opens a file first, since the night, the figures and
// the chart data come from it, then reads the list's cells, the shown figures or the chart's
// layout. Chart checks convert seconds and SpO2 values to pixels through the layout itself, so
// they don't depend on fixed margins. Message boxes and dialogs block the call that opens them, so
// a polling timer has to be running before that call and answers them from inside their event
// loop.
const fs::path kWorkedExample = fs::path(DOVRA_TEST_DATA) / "worked_example.csv";
// Two recordings with planned desaturations and finger-off stretches, and its summary in
// sample-night.summary.json.
const fs::path kPlannedNight = fs::path(DOVRA_SAMPLES_DIR) / "sample-night.bin";

// The row must exist: topLevelItem() gives null beyond the last one, and the result is used at
// once. Callers therefore make sure first that the file opened or that the list has the expected
// length.
QString Cell(const ViewerWindow& window, int row, int column) {
  return window.RecordingList()->topLevelItem(row)->text(column);
}

// Searches the shown figures in order, so the first one with this label counts. Labels are the
// English texts, as the window is built with kEnglish. A label that isn't there gives a text no
// expected value equals, so the comparison fails and prints the reason.
QString FigureValue(const ViewerWindow& window, const QString& label) {
  for (const Figure& figure : window.ShownFigures()) {
    if (figure.label == label) return figure.value;
  }
  return QStringLiteral("(no such figure)");
}

// The text of the next message box, closed as the user would close it.
class BoxWatcher {
 public:
  // Must be constructed before the call that opens the box: that call returns only once the box is
  // closed, and the timer is what closes it.
  BoxWatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // The cast gives null both when nothing modal is open and when the modal widget is of
      // another kind; such a tick does nothing.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        // The zero-width space and the word joiner are invisible but would split a name, and a
        // plain search for the file's name or the program's would then miss it.
        texts.push_back(
            QString(box->text()).remove(QChar(0x200B)).remove(QChar(0x2060)).toStdString());
        // Ends the box's event loop, so the blocked call in the test goes on.
        box->accept();
      }
    });
    timer_.start(5);
  }
  // One entry for each box closed, oldest first, so the size also tells how many boxes came up.
  std::vector<std::string> texts;

 private:
  // Declared after the texts and so destroyed before them: the callback, which writes to them,
  // cannot outlive them.
  QTimer timer_;
};

// GoogleTest builds a new fixture for each test, so no open file, selection or zoom passes from
// one test to the next. Stored settings such as the referrer are not part of the window and do
// last. The window stays hidden unless a test shows it.
class ViewerWindowTest : public testing::Test {
 protected:
  ViewerWindow window_{test::kEnglish, ReportInfo{QStringLiteral("0.0"), QStringLiteral("method")}};
};

TEST_F(ViewerWindowTest, ListsTheWorkedExamplesRecordingsWithTheirFigures) {
  ASSERT_TRUE(window_.OpenFile(kWorkedExample).ok());
  ASSERT_EQ(window_.RecordingList()->topLevelItemCount(), 2);
  // Recording 1: 98/72, 97/74, finger off, last record 23:59:58, every 6 s.
  // Recording 2: 96 without pulse, not calculated, last record 0:10:05, every 2 s.
  // Seconds of valid SpO2 are too little for ODI.
  const std::vector<std::vector<QString>> expected = {
      {"1", "2009-12-31 23:59:46", "0:00:18", "6 s", "n/a", "0.0%", "97"},
      {"2", "2010-01-01 00:10:03", "0:00:04", "2 s", "n/a", "0.0%", "96"}};
  // Each expected row needs kColumnCount entries, as the indexing isn't checked. Lengths count the
  // last record's own interval: three records at 6 s span 12 s from first to last but last 18 s,
  // so a last record at 23:59:58 gives a start of 23:59:46.
  for (std::size_t row = 0; row < expected.size(); ++row) {
    for (std::size_t column = 0; column < kColumnCount; ++column) {
      EXPECT_EQ(Cell(window_, static_cast<int>(row), static_cast<int>(column)),
                expected[row][column])
          << row << "," << column;
    }
  }
  EXPECT_EQ(window_.SelectedRecording(), 0u);
  // The mean of 98 and 97; the finger-off record doesn't count.
  EXPECT_EQ(FigureValue(window_, "SpO2 mean"), "97.5 %");
  EXPECT_EQ(FigureValue(window_, "Pulse minimum - maximum"), "72 - 74 /min");
  // The end is one interval after the last record: 23:59:58 plus 6 s, which falls on the next day.
  EXPECT_EQ(FigureValue(window_, "End"), "2010-01-01 00:00:04");
}

TEST_F(ViewerWindowTest, ChartOfTheSelectedRecordingHasItsValuesGapsAndStatusBands) {
  ASSERT_TRUE(window_.OpenFile(kWorkedExample).ok());
  const ChartData& first = window_.Chart()->Data();
  ASSERT_EQ(first.points.size(), 3u);
  EXPECT_EQ(first.intervalSeconds, 6);
  ASSERT_EQ(first.bands.size(), 1u);
  EXPECT_EQ(first.bands[0].kind, BandKind::kFingerOff);
  // The third record begins after two intervals, 2 * 6 = 12 s, and its band covers its whole
  // interval, to 18 s.
  EXPECT_DOUBLE_EQ(first.bands[0].span.beginSeconds, 12);
  EXPECT_DOUBLE_EQ(first.bands[0].span.endSeconds, 18);
  const ChartLayout layout = window_.Chart()->CurrentLayout();
  // The gap lies at the end of the recording, so it leaves one run of values, not two.
  ASSERT_EQ(layout.spo2Lines.size(), 1u);
  EXPECT_EQ(layout.spo2Lines[0].size(), 2);  // the finger-off record is a gap
  EXPECT_EQ(layout.timeTitle.left(10), QStringLiteral("Clock time"));

  // The index counts from 0, while the list's first column counts from 1: this is the recording
  // listed as "2".
  window_.SelectRecording(1);
  const ChartData& second = window_.Chart()->Data();
  ASSERT_EQ(second.points.size(), 2u);
  EXPECT_EQ(second.points[0].spo2, 96);
  EXPECT_FALSE(second.points[0].pulse);  // the CSV leaves its pulse empty
  ASSERT_EQ(second.bands.size(), 1u);
  EXPECT_EQ(second.bands[0].kind, BandKind::kNotCalculated);
  EXPECT_EQ(FigureValue(window_, "Start"), "2010-01-01 00:10:03");
  EXPECT_TRUE(window_.Chart()->CurrentLayout().pulseLines.empty());
}

TEST_F(ViewerWindowTest, ListsThePlannedNightWithItsSummaryFigures) {
  ASSERT_TRUE(window_.OpenFile(kPlannedNight).ok());
  const std::vector<std::vector<QString>> expected = {
      {"1", "2025-03-14 22:40:00", "7:00:00", "2 s", "3.48", "0.2%", "88"},
      {"2", "2025-03-15 14:05:00", "1:00:00", "6 s", "n/a", "0.0%", "93"}};  // 59 min valid
  ASSERT_EQ(window_.RecordingList()->topLevelItemCount(), 2);
  for (std::size_t row = 0; row < expected.size(); ++row) {
    for (std::size_t column = 0; column < kColumnCount; ++column) {
      EXPECT_EQ(Cell(window_, static_cast<int>(row), static_cast<int>(column)),
                expected[row][column])
          << row << "," << column;
    }
  }
  // The rate is per hour of valid SpO2, not of recording: 7:00:00 less 0:06:00 with the finger off
  // is 6.9 h, and 24 / 6.9 = 3.48. Over the full 7 h it would be 3.43. Likewise 22 / 6.9 = 3.19
  // for ODI4.
  EXPECT_EQ(FigureValue(window_, "ODI3 (3% desaturations)"), "3.48 /h (24)");
  EXPECT_EQ(FigureValue(window_, "ODI4 (4% desaturations)"), "3.19 /h (22)");
  EXPECT_EQ(FigureValue(window_, "T90 (SpO2 below 90%)"), "0:01:00 (0.2 %)");
  EXPECT_EQ(FigureValue(window_, "Finger-off records"), "180 (0:06:00)");
  // The figures of the second version of the method, each with its unit.
  const std::vector<std::pair<const char*, const char*>> added = {
      {"Recording time", "7:00:00"},
      {"SpO2 mean", "95.2 %"},
      {"SpO2 median", "95.0 %"},
      {"SpO2 minimum", "88 %"},
      {"T88 (SpO2 at or below 88%)", "0:01:00 (0.2 %)"},
      {"Longest run at or below 88%", "0:01:00"},
      {"3% desaturations: mean nadir", "91.9 %"},
      {"3% desaturations: longest", "0:01:00"},
      {"4% desaturations: mean nadir", "91.8 %"},
      {"4% desaturations: longest", "0:01:00"},
      {"Pulse mean", "60.2 /min"},
      {"Pulse minimum - maximum", "58 - 66 /min"},
      {"Pulse below 40/min", "0:00:00"},
      {"Pulse above 100/min", "0:00:00"},
      // And of the third.
      {"Valid SpO2 time", "6:54:00 (98.6 %)"},
      {"Artefact time", "0:06:00"},
      {"Prolonged desaturations", "0 (0:00:00)"}};
  // The label is added to the message because all these checks share one line and would look alike
  // when they fail.
  for (const auto& [label, value] : added) EXPECT_EQ(FigureValue(window_, label), value) << label;
}

TEST_F(ViewerWindowTest, ChartOfThePlannedNightMarksItsDesaturationsAndFingerOffStretches) {
  ASSERT_TRUE(window_.OpenFile(kPlannedNight).ok());
  const ChartData& chart = window_.Chart()->Data();
  ASSERT_EQ(chart.events.size(), 24u);  // the summary's 3% desaturations
  // The bands' lengths are summed rather than counted, so the check holds however the 180 records
  // are grouped into stretches.
  double fingerOff = 0;
  for (const Band& band : chart.bands) {
    EXPECT_EQ(band.kind, BandKind::kFingerOff);
    fingerOff += band.span.Length();
  }
  EXPECT_DOUBLE_EQ(fingerOff, 180 * 2.0);  // 180 records of 2 s

  // With the whole recording in view no event is out of the window, so there is one shape for each
  // event.
  const ChartLayout layout = window_.Chart()->CurrentLayout();
  ASSERT_EQ(layout.events.size(), chart.events.size());
  for (const EventShape& shape : layout.events) {
    // The shape is matched to its event by the index it carries, not by its place in the list.
    const Desaturation& event = chart.events[shape.index];
    EXPECT_NEAR(shape.drop.left(), layout.XOf(static_cast<double>(event.startSeconds)), 1e-6);
    // At least two pixels wide on the screen.
    EXPECT_NEAR(shape.drop.right(),
                std::max(layout.XOf(static_cast<double>(event.endSeconds)),
                         layout.XOf(static_cast<double>(event.startSeconds)) + 2),
                1e-6);
    // Pixel rows grow downwards, so the higher value, the baseline, is the top edge and the nadir
    // the bottom one.
    EXPECT_NEAR(shape.drop.top(), layout.YOfSpo2(event.baseline), 1e-6);
    EXPECT_NEAR(shape.drop.bottom(), layout.YOfSpo2(event.nadir), 1e-6);
    EXPECT_LE(event.nadir, event.baseline - 3);
  }
  // Each finger-off stretch is a gap in both lines: one more run than stretches at least.
  EXPECT_GE(layout.spo2Lines.size(), layout.bands.size() + 1);
  EXPECT_GE(layout.pulseLines.size(), layout.bands.size() + 1);
  for (const BandShape& band : layout.bands) {
    for (const ValueLine& line : layout.spo2Lines) {
      for (const QPointF& p : line) {
        // Values on a band's edge are allowed, since a neighbouring record may be drawn exactly
        // there; only points strictly inside count as an error. The margin absorbs rounding.
        EXPECT_FALSE(p.x() > band.spo2Rect.left() + 1e-6 && p.x() < band.spo2Rect.right() - 1e-6)
            << "a value inside a finger-off band at x " << p.x();
      }
    }
  }
}

TEST_F(ViewerWindowTest, ExportsThroughTheNightLibrary) {
  ASSERT_TRUE(window_.OpenFile(kPlannedNight).ok());
  ScratchDir dir("export");
  // For EDF and OSCAR the last argument is a folder to write into, for the timeline it is the file
  // itself. Each result lists the paths written.
  const auto edf = ExportNight(*window_.Night(), kExportEdf, dir / "edf");
  ASSERT_THAT(edf, IsOk());
  // One file for each of the two recordings; the name checked below carries the first one's start,
  // 2025-03-14 22:40:00.
  EXPECT_EQ(edf->written.size(), 2u);
  EXPECT_TRUE(fs::exists(dir / "edf" / "dovra-20250314-224000.edf"));
  const auto oscar = ExportNight(*window_.Night(), kExportOscar, dir / "oscar");
  ASSERT_THAT(oscar, IsOk());
  EXPECT_FALSE(oscar->written.empty());
  const auto timeline = ExportNight(*window_.Night(), kExportTimeline, dir / "timeline.csv");
  ASSERT_THAT(timeline, IsOk());
  EXPECT_EQ(timeline->written, std::vector<fs::path>{dir / "timeline.csv"});
  // The first 34 bytes are the 32 characters of the header and its CRLF, so nothing, not even a
  // byte order mark, may come before it.
  EXPECT_EQ(dovra::test::ReadFileBytes((dir / "timeline.csv").string()).substr(0, 34),
            "recording,time,spo2,pulse,status\r\n");
}

// The user chooses File > Save report and types a name into the file dialog.
TEST_F(ViewerWindowTest, SavesTheReportFromTheFileMenu) {
  ASSERT_TRUE(window_.OpenFile(kPlannedNight).ok());
  window_.SelectRecording(1);
  ScratchDir dir("viewer");
  const fs::path pdf = dir / "night report.pdf";
  QTimer answer;
  // Called every 5 ms, mostly from the event loops of the dialogs that the menu action opens one
  // after the other: first the report's choices, then the file name.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // Acceptance is queued, so a dialog can still be the active one at the next tick. The mark
    // keeps it from being filled in and accepted twice.
    if (!modal || modal->property("answered").toBool()) return;
    modal->setProperty("answered", true);
    if (auto* report = qobject_cast<ReportDialog*>(modal)) {
      // The fields are found by object name, and a renamed one would give null here.
      report->findChild<QLineEdit*>("patient")->setText(QStringLiteral("Jane Doe"));
      report->findChild<QLineEdit*>("born")->setText(QStringLiteral("1961-04-02"));
      report->findChild<QLineEdit*>("referrer")->setText(QStringLiteral("Sleep Clinic"));
      report->findChild<QRadioButton*>("selectedRecording")->setChecked(true);
      report->findChild<QCheckBox*>("events")->setChecked(true);
      // Queued, so the dialog closes from its own event loop after this callback has returned.
      // Calling by name also reaches QFileDialog's accept below, which is protected.
      QMetaObject::invokeMethod(report, "accept", Qt::QueuedConnection);
    } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
      files->selectFile(QString::fromStdString(pdf.string()));
      QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
    }
  });
  answer.start(5);
  // Returns only when both dialogs are closed and the saving is over, so the file can be checked
  // straight away. The timer must already be running.
  window_.findChild<QAction*>("saveReport")->trigger();
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_EQ(test::NightPageCount(pdf.string()), 1);  // the nap, after the overview
  const std::string text = test::PdfText(pdf.string());
  // The nap has 59 minutes of valid SpO2: too little for ODI, and a short night.
  for (const char* expected :
       {"Jane Doe", "2 April 1961", "Sleep Clinic", "not assessable",
        "under 4 h of valid data: interpret with care", "Appendix: the desaturations counted"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(text.find("3.48 /h (24)"), std::string::npos);      // only the selected recording
  EXPECT_EQ(StoredReferrer(), QStringLiteral("Sleep Clinic"));  // offered for the next report
}

// The conditions the dialog starts from and gives back: each night's own is offered only where
// the nights differ, and the flow only for oxygen.
TEST_F(ViewerWindowTest, ReportDialogTakesTheStudysConditions) {
  // The oxygen value has three states: none when the conditions aren't stated, 0.0 for room air,
  // and a flow above zero for oxygen. A flow of 0 in a case leaves the spin box untouched.
  struct Case {
    const char* name;
    ReportChoices initial;
    const char* chosen;  // the item's data, or empty to leave it
    double flow;
    std::optional<double> oxygen;
    bool eachNightsOwn;
  };
  ReportChoices mixed;
  mixed.eachNightsOwn = true;
  ReportChoices air;
  air.oxygen = 0.0;
  const std::vector<Case> cases = {
      {"nothing kept", {}, "", 0, std::nullopt, false},
      {"room air kept", air, "", 0, 0.0, false},
      {"oxygen chosen", {}, "oxygen", 2.5, 2.5, false},
      {"the nights differ", mixed, "", 0, std::nullopt, true},
      {"the nights differ, room air chosen", mixed, "air", 0, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportDialog dialog(test::kEnglish, c.initial, 2, 1);
    auto* conditions = dialog.findChild<QComboBox*>("conditions");
    auto* flow = dialog.findChild<QDoubleSpinBox*>("oxygenFlow");
    // findData() gives -1 for data that no item has, so this checks whether the item is offered at
    // all.
    EXPECT_EQ(conditions->findData(QStringLiteral("each")) >= 0, c.initial.eachNightsOwn);
    if (*c.chosen) conditions->setCurrentIndex(conditions->findData(QString::fromLatin1(c.chosen)));
    EXPECT_EQ(flow->isEnabled(), std::string(c.chosen) == "oxygen");
    if (c.flow > 0) flow->setValue(c.flow);
    const auto choices = dialog.Choices();
    ASSERT_TRUE(choices);
    EXPECT_EQ(choices->oxygen, c.oxygen);
    // An explicit choice replaces the nights' own conditions: starting from mixed and choosing
    // "air" gives 0.0 and clears the flag.
    EXPECT_EQ(choices->eachNightsOwn, c.eachNightsOwn);
  }
}

TEST_F(ViewerWindowTest, ReportDialogRefusesADateOfBirthThatIsNotADate) {
  ReportDialog dialog(test::kEnglish, {}, 2, 1);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Save report (PDF)"));  // the menu entry's words
  auto* born = dialog.findChild<QLineEdit*>("born");
  // One wrong format, one month that doesn't exist, and a 29 February in a year that isn't a leap
  // year.
  for (const char* bad : {"2.4.1961", "1961-13-01", "1961-02-29"}) {
    born->setText(QString::fromLatin1(bad));
    EXPECT_FALSE(dialog.Choices()) << bad;
    // The label is shown by the call to Choices() above, so the order matters. isHidden() is asked
    // because the dialog itself is never shown, and isVisible() would be false for its children
    // either way.
    EXPECT_FALSE(dialog.findChild<QLabel*>("problem")->isHidden()) << bad;
  }
  born->setText(QString());  // unknown: a line to fill in by hand
  const auto choices = dialog.Choices();
  ASSERT_TRUE(choices);
  EXPECT_FALSE(choices->patient.born);
  EXPECT_TRUE(choices->all);
}

TEST_F(ViewerWindowTest, ChartZoomsAndPansWithTheKeys) {
  ScratchDir dir("viewer");
  // One long recording: 600 samples every 6 s.
  std::ofstream csv(dir / "long.csv", std::ios::binary);
  csv << "Model,kv\r\n\r\nSpO2,HR\r\n\r\n";
  for (int i = 0; i < 600; ++i) csv << 95 + i % 3 << ",6" << i % 10 << "\r\n";
  csv << "Last record time,2010/1/1 1:00:00\r\nRecord interval (sec),6\r\n\r\n";
  // Flushes the buffered text to disk; the window would otherwise read an incomplete file.
  csv.close();
  ASSERT_TRUE(window_.OpenFile(dir / "long.csv").ok());
  ChartView& chart = *window_.Chart();
  // 600 records of 6 s, all in view after opening.
  EXPECT_DOUBLE_EQ(chart.Window().Length(), 3600);
  QTest::keyClick(&chart, Qt::Key_Plus);
  EXPECT_DOUBLE_EQ(chart.Window().Length(), 1800);
  // Half of 3600 s is 1800 s, centred: (3600 - 1800) / 2 = 900.
  EXPECT_DOUBLE_EQ(chart.Window().beginSeconds, 900);  // around the middle
  QTest::keyClick(&chart, Qt::Key_Right);
  // An arrow key moves the view by a fifth of its length, 1800 / 5 = 360 s.
  EXPECT_DOUBLE_EQ(chart.Window().beginSeconds, 900 + 360);
  // The view now ends at 1260 + 1800 = 3060 s, so only 540 s are left to move.
  QTest::keyClick(&chart, Qt::Key_PageDown);
  EXPECT_DOUBLE_EQ(chart.Window().endSeconds, 3600);  // stops at the recording's end
  // Doubling 1800 s around its middle at 2700 s would reach from 900 to 4500 s; the view has to be
  // kept within the recording's 3600 s.
  QTest::keyClick(&chart, Qt::Key_Minus);
  QTest::keyClick(&chart, Qt::Key_Home);
  EXPECT_DOUBLE_EQ(chart.Window().beginSeconds, 0);
  EXPECT_DOUBLE_EQ(chart.Window().Length(), 3600);
}

// The keys work from the start: the chart has them, not the list, and a frame shows it.
TEST_F(ViewerWindowTest, ChartHasTheKeysAtOnceAndAFrameSaysSo) {
  ASSERT_TRUE(window_.OpenFile(kPlannedNight).ok());
  window_.show();
  window_.activateWindow();
  // Focus belongs to the active window, so focusWidget() means nothing before activation has come
  // through.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  ChartView& chart = *window_.Chart();
  ASSERT_EQ(QApplication::focusWidget(), &chart);
  const QColor frame = chart.palette().highlight().color();
  // A pixel at the left edge, halfway down and so clear of the corners, lies on the frame.
  EXPECT_EQ(chart.grab().toImage().pixelColor(1, chart.height() / 2), frame);
  const double whole = chart.Window().Length();
  // Sent to whatever has the focus, not to the chart by name, so the key takes the way a user's
  // would.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Plus);
  EXPECT_DOUBLE_EQ(chart.Window().Length(), whole / 2);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(window_.SelectedRecording(), std::optional<std::size_t>(0)) << "the list kept its row";
  // Moving the focus away must take the frame away too; grab() paints the chart anew for the
  // comparison.
  window_.RecordingList()->setFocus();
  EXPECT_NE(chart.grab().toImage().pixelColor(1, chart.height() / 2), frame);
}

TEST_F(ViewerWindowTest, ChartZoomsAroundThePointerWithTheWheelAndPansByDragging) {
  ASSERT_TRUE(window_.OpenFile(kPlannedNight).ok());
  ChartView& chart = *window_.Chart();
  // A known size, so that the fixed pixel positions used below lie within the chart.
  chart.resize(1000, 600);
  const ChartLayout before = chart.CurrentLayout();
  const double x = before.XOf(3600);  // one hour in
  // An angle of 120 is one notch of an ordinary wheel, turned away from the user, and counts as
  // one zoom step.
  QWheelEvent wheel(QPointF(x, 200), chart.mapToGlobal(QPointF(x, 200)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&chart, &wheel);
  // The recording is 7 h, 25200 s. The pointer is a seventh of the way across, and a seventh of
  // the new 12600 s is 1800 s, so the view has to begin at 1800 s to keep 3600 s under it.
  EXPECT_DOUBLE_EQ(chart.Window().Length(), 25200 / 2.0);
  // The time under the pointer stays under it.
  EXPECT_NEAR(chart.CurrentLayout().TimeAtX(x), 3600, 1e-6);

  // Dragging 100 pixels to the left shows what lies to the right.
  const double secondsPerPixel = chart.Window().Length() / before.spo2Plot.width();
  const double begin = chart.Window().beginSeconds;
  QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(500, 200));
  // Built by hand to state that the left button is held during the move: no button caused the
  // event, but the left one is down.
  QMouseEvent move(QEvent::MouseMove, QPointF(400, 200), chart.mapToGlobal(QPointF(400, 200)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&chart, &move);
  QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(400, 200));
  // The view could begin as late as 12600 s, so the drag isn't cut short by the recording's end.
  EXPECT_NEAR(chart.Window().beginSeconds, begin + 100 * secondsPerPixel, 1e-6);
}

TEST_F(ViewerWindowTest, RecordingWithoutClockTimesIsDrawnOnRelativeTimeAndSaysSo) {
  ScratchDir dir("viewer");
  // Month 13: the recording keeps its interval but has no clock times.
  std::ofstream(dir / "month13.csv", std::ios::binary)
      << "Model,kv\r\n\r\nSpO2,HR\r\n\r\n98,72\r\n97,74\r\n"
         "Last record time,2010/13/1 1:00:00\r\nRecord interval (sec),6\r\n\r\n";
  // The unnamed stream above is closed at the end of its statement, so the file is complete here.
  ASSERT_TRUE(window_.OpenFile(dir / "month13.csv").ok());
  EXPECT_EQ(Cell(window_, 0, kColStart), "-");
  EXPECT_EQ(Cell(window_, 0, kColLength), "0:00:12");
  EXPECT_FALSE(window_.Chart()->Data().clockStart);
  // Two remarks, one to a line: the missing clock times, and the short duration, as 12 s is far
  // below 4 h.
  EXPECT_EQ(window_.findChild<QLabel*>("note")->text(),
            "No clock times: drawn on time since the first record.\n"
            "under 4 h of valid data: interpret with care");
  const ChartLayout layout = window_.Chart()->CurrentLayout();
  EXPECT_TRUE(layout.timeTitle.startsWith("Time since the first record"));
  EXPECT_EQ(layout.timeTicks.front().label, "0:00:00");
}

TEST_F(ViewerWindowTest, FileThatIsNotTheReadersIsRefusedWithAClearMessage) {
  ScratchDir dir("viewer");
  std::ofstream(dir / "other.csv") << "date,weight\n2024-01-01,70\n";
  // A good file is opened first, so that the refusal has something it could wrongly replace.
  ASSERT_TRUE(window_.OpenFile(kWorkedExample).ok());
  // Has to exist before the call below, which doesn't return while the message box is open.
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
  // The events hold only a pointer to this data, so it has to outlive both of them.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(kWorkedExample.string()))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window_, &enter);
  // An accepted enter event is what lets a real drag go on to a drop; here both are sent by hand.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window_, &drop);
  // Retries while running the event loop, so the test passes whether the file is opened within the
  // drop event or after it.
  QTRY_COMPARE(window_.RecordingList()->topLevelItemCount(), 2);
  EXPECT_EQ(window_.OpenedPath(), kWorkedExample);
}

}  // namespace
}  // namespace dovra::view
