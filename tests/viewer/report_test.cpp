// SPDX-License-Identifier: MIT
// The PDF report and the PNG picture: pages, the texts on them, and safe replacement.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>

#include "dovra/report.h"
#include "image_builder.h"
#include "scratch_dir.h"
#include "viewer_fixture.h"

namespace dovra::view {
namespace {

namespace fs = std::filesystem;
using dovra::test::ScratchDir;

const ReportInfo kInfo{QStringLiteral("9.8.7.6"), QStringLiteral("Method: count by hand.")};

TEST(Report, HasOnePageARecordingWithItsFiguresHistogramMethodSourceAndVersion) {
  ScratchDir dir("report");
  const NightView night = test::HandMadeNight();
  const fs::path pdf = dir / "night.pdf";
  ASSERT_TRUE(SaveReport(night, {0, 1}, kInfo, pdf).ok());
  if (const char* keep = std::getenv("DOVRA_KEEP_PDF"))
    fs::copy_file(pdf, keep, fs::copy_options::overwrite_existing);
  EXPECT_EQ(test::PdfPages(pdf.string()), 2);
  const std::string text = test::PdfText(pdf.string());
  for (const char* expected : {"Recording 1 of 2",
                               "Recording 2 of 2",
                               "Logger model: kv",
                               "2009-12-31 23:50:00",
                               "2010-01-01 00:50:00",
                               "SpO2 mean",
                               "95.7",
                               "95.8",
                               "1.00",
                               "1.01",
                               "No clock times.",
                               "Time per SpO2 band",
                               "95-100",
                               "<80",
                               "Method: count by hand.",
                               "/data/hand-made.csv",
                               "DOVRA Viewer 9.8.7.6",
                               "page 1 of 2",
                               "page 2 of 2",
                               "finger off",
                               "Clock time",
                               "no clock times"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;
  }
}

TEST(Report, OfOneRecordingHasOnePage) {
  ScratchDir dir("report");
  const fs::path pdf = dir / "one.pdf";
  ASSERT_TRUE(SaveReport(test::HandMadeNight(), {1}, kInfo, pdf).ok());
  EXPECT_EQ(test::PdfPages(pdf.string()), 1);
  EXPECT_NE(test::PdfText(pdf.string()).find("Recording 2 of 2"), std::string::npos);
}

TEST(Report, ThatCannotBeWrittenSaysWhyAndLeavesNothing) {
  ScratchDir dir("report");
  const fs::path pdf = dir / "no-such-folder" / "night.pdf";
  const Status saved = SaveReport(test::HandMadeNight(), {0}, kInfo, pdf);
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.message().find("no-such-folder"), std::string::npos) << saved.message();
  EXPECT_EQ(dir.Entries(), 0u);
}

TEST(Report, ReplacesAnOlderFileOnlyWhenComplete) {
  ScratchDir dir("report");
  const fs::path pdf = dir / "night.pdf";
  std::ofstream(pdf) << "older";
  ASSERT_TRUE(SaveReport(test::HandMadeNight(), {0}, kInfo, pdf).ok());
  EXPECT_EQ(dovra::test::ReadFileBytes(pdf.string()).substr(0, 5), "%PDF-");
  EXPECT_EQ(dir.Entries(), 1u);  // no temporary file left beside it
}

TEST(ChartPicture, IsAPngOfTheAskedSize) {
  ScratchDir dir("picture");
  const NightView night = test::HandMadeNight();
  const ChartData& chart = night.recordings[0].chart;
  const fs::path png = dir / "chart.png";
  ASSERT_TRUE(SaveChartPicture(chart, WholeRecording(chart), QSize(800, 450), png).ok());
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(png.string())));
  EXPECT_EQ(image.size(), QSize(800, 450));
}

// A saved picture says which recording it is and when it started, on a line above the chart.
TEST(ChartPicture, NamesTheRecordingAndItsStartAboveTheChart) {
  const NightView night = test::HandMadeNight();
  EXPECT_EQ(PictureCaption(night, 0), QStringLiteral("Recording 1 of 2 - 2009-12-31 23:50:00"));
  const ChartData& chart = night.recordings[0].chart;
  const QImage plain = RenderChartPicture(chart, WholeRecording(chart), QSize(800, 450));
  const QImage captioned =
      RenderChartPicture(chart, WholeRecording(chart), QSize(800, 450), PictureCaption(night, 0));
  const auto inkInRows = [](const QImage& image, int from, int to) {
    int ink = 0;
    for (int y = from; y < to; ++y) {
      for (int x = 0; x < image.width() / 2; ++x) ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    }
    return ink;
  };
  EXPECT_GT(inkInRows(captioned, 6, 20), inkInRows(plain, 6, 20) + 30) << "the caption is drawn";
}

}  // namespace
}  // namespace dovra::view
