// SPDX-License-Identifier: MIT
// The PDF report and the PNG picture: its pages, the texts on them, the one SpO2 axis, titles by
// what a recording is, and safe replacement.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>

#include "dovra/night_report.h"
#include "dovra/report.h"
#include "dovra/viewer_texts.h"
#include "image_builder.h"
#include "scratch_dir.h"
#include "viewer_fixture.h"

namespace dovra::view {
namespace {

namespace fs = std::filesystem;
using dovra::test::ScratchDir;
using namespace std::chrono;

const ReportInfo kInfo{QStringLiteral("9.8.7.6"), QStringLiteral("Method: count by hand.")};

ClockTime At(int y, unsigned mo, unsigned d, int h, int mi) {
  return local_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi};
}

// `records` at 6 s from `start` (none: no clock times): SpO2 96 with a dip to 92 for 30 s from
// record 100 (an event at 3 and at 4), one sample at `lowest` at record 300, finger off for a
// minute from record 400; pulse 60-66.
Recording Rec(int index, std::optional<ClockTime> start, std::size_t records, int lowest) {
  Recording r;
  r.index = index;
  r.intervalSeconds = 6;
  r.closed = true;
  for (std::size_t i = 0; i < records; ++i) {
    NightRecord rec{RecordKind::kSample, 96, static_cast<std::uint8_t>(60 + i % 7)};
    if (i >= 100 && i < 105) rec.spo2 = 92;
    if (i == 300) rec.spo2 = static_cast<std::uint8_t>(lowest);
    if (i >= 400 && i < 410) rec = {RecordKind::kFingerOff, 0, 0};
    r.records.push_back(rec);
  }
  if (start) r.lastRecordTime = *start + seconds{6 * (records - 1)};
  return r;
}

// A night of 3 h 10 min, an afternoon recording of an hour and one without clock times; their
// lowest SpO2 are 90, 72 and 85.
ReportInput ThreeNights(bool events) {
  const Night night{"kv",
                    {Rec(1, At(2025, 3, 14, 22, 40), 1900, 90),
                     Rec(2, At(2025, 3, 15, 14, 2), 600, 72), Rec(3, std::nullopt, 600, 85)}};
  ReportInput input;
  input.patient = {"Jane Doe", year_month_day{year{1961}, April, day{2}}, "A-123"};
  input.referrer = "Dr Who, Sleep Clinic";
  input.reportDate = year_month_day{year{2025}, May, day{1}};
  input.events = events;
  input.nights = ReportNights(night, "/data/hand-made.csv");
  return input;
}

std::string Render(const ReportInput& input, std::vector<ReportPage>* pages, ScratchDir& dir) {
  const fs::path pdf = dir / "report.pdf";
  std::ofstream(pdf, std::ios::binary)
      << RenderReport(test::kEnglish, input, kInfo, pages).toStdString();
  if (const char* keep = std::getenv("DOVRA_KEEP_PDF"))
    fs::copy_file(pdf, keep, fs::copy_options::overwrite_existing);
  return pdf.string();
}

std::vector<ReportPageKind> Kinds(const std::vector<ReportPage>& pages) {
  std::vector<ReportPageKind> kinds;
  for (const ReportPage& p : pages) kinds.push_back(p.kind);
  return kinds;
}

void ExpectAll(const std::string& text, const std::vector<std::string>& expected) {
  for (const std::string& e : expected) {
    EXPECT_NE(text.find(e), std::string::npos) << "\"" << e << "\" not in:\n" << text;
  }
}

TEST(Report, PagesAreTheOverviewThenANightAPageThenTheEventsWhenAsked) {
  ScratchDir dir("report");
  using K = ReportPageKind;
  for (bool events : {false, true}) {
    SCOPED_TRACE(events);
    std::vector<ReportPage> pages;
    const std::string pdf = Render(ThreeNights(events), &pages, dir);
    std::vector<K> expected = {K::kOverview, K::kNight, K::kNight, K::kNight};
    if (events) expected.push_back(K::kEvents);
    EXPECT_EQ(Kinds(pages), expected);
    EXPECT_EQ(test::PdfPages(pdf), static_cast<int>(expected.size()));
  }
}

TEST(Report, TextHoldsThePatientTheFiguresOfEachNightAndTheBoxes) {
  ScratchDir dir("report");
  const std::string text = test::PdfText(Render(ThreeNights(true), nullptr, dir));
  ExpectAll(
      text,
      {// The header, on every page.
       "Pulse oximetry report", "Patient: Jane Doe", "Date of birth: 2 April 1961",
       "Patient ID: A-123", "Referrer / clinic: Dr Who, Sleep Clinic", "Report date: 1 May 2025",
       "Logger model: kv", "page 1 of 5", "page 2 of 5", "page 3 of 5", "page 4 of 5",
       "page 5 of 5",
       // The overview: a row a night, the trend, the box, the signature, the note.
       "Overview", "2025-03-14", "2025-03-15 14:02", "#3", "3:10:00", "Over the nights",
       "Interpretation", "Signature", "screens for sleep-disordered breathing", "does not diagnose",
       // The nights, titled by what they are, with units and h:mm:ss.
       "Night of 14 March 2025", "Recording of 15 March 2025, 14:02",
       "Recording 3 (no clock times)", "Recording time", "0:59:00", "96.0 %", "SpO2 median",
       "T88 (SpO2 at or below 88%)", "0:00:06 (0.2 %)", "4% desaturations: mean nadir", "92.0 %",
       "0:00:30", "/min", "Time per pulse band", "Method: count by hand.", "/data/hand-made.csv",
       "DOVRA Viewer 9.8.7.6",
       // The appendix: the events of each night at both depths.
       "Appendix: the desaturations counted", "2025-03-14 22:50:00", "+0:10:00"});
}

// A recording of `records` at `interval` seconds: SpO2 96, or all finger off.
Recording Flat(int index, unsigned interval, std::size_t records, bool valid) {
  Recording r;
  r.index = index;
  r.intervalSeconds = interval;
  r.closed = true;
  const NightRecord record =
      valid ? NightRecord{RecordKind::kSample, 96, 60} : NightRecord{RecordKind::kFingerOff, 0, 0};
  r.records.assign(records, record);
  r.lastRecordTime = At(2025, 3, 14, 23, 0) + seconds{interval * (records - 1)};
  return r;
}

QString ValueOf(const std::vector<Figure>& figures, const QString& label) {
  for (const Figure& f : figures) {
    if (f.label == label) return f.value;
  }
  return QStringLiteral("(no figure %1)").arg(label);
}

// Without valid SpO2 every SpO2 figure says "not assessable" (a T90 of 0:00:00 would read as no
// low oxygen); under an hour of it, ODI does; the pulse and the times stay figures.
TEST(Report, FiguresThatCannotBeJudgedSayNotAssessableInBothLanguages) {
  const RecordingSummary none = SummarizeRecording(Flat(1, 6, 600, false));
  const RecordingSummary shortOne = SummarizeRecording(Flat(2, 2, 1799, true));  // 59:58
  const RecordingSummary hour = SummarizeRecording(Flat(3, 2, 1800, true));
  const std::vector<const char*> spo2Figures = {"SpO2 mean",
                                                "SpO2 median",
                                                "SpO2 minimum",
                                                "T90 (SpO2 below 90%)",
                                                "T88 (SpO2 at or below 88%)",
                                                "Longest run at or below 88%",
                                                "ODI3 (3% desaturations)",
                                                "3% desaturations: mean nadir",
                                                "3% desaturations: longest",
                                                "ODI4 (4% desaturations)",
                                                "4% desaturations: mean nadir",
                                                "4% desaturations: longest",
                                                "Prolonged desaturations"};
  const auto figures = [](const RecordingSummary& s) { return FiguresOf(test::kEnglish, s); };
  for (const char* label : spo2Figures) {
    EXPECT_EQ(ValueOf(figures(none), label), "not assessable") << label;
  }
  EXPECT_EQ(ValueOf(figures(none), "Valid SpO2 time"), "0:00:00 (0.0 %)");
  EXPECT_EQ(ValueOf(figures(none), "Artefact time"), "1:00:00");
  EXPECT_EQ(ValueOf(figures(shortOne), "ODI3 (3% desaturations)"), "not assessable");
  EXPECT_EQ(ValueOf(figures(shortOne), "ODI4 (4% desaturations)"), "not assessable");
  EXPECT_EQ(ValueOf(figures(shortOne), "T90 (SpO2 below 90%)"), "0:00:00 (0.0 %)");
  EXPECT_EQ(ValueOf(figures(hour), "ODI3 (3% desaturations)"), "0.00 /h (0)");
  // A sleep period's own valid time decides, not the piece's.
  EXPECT_EQ(ValueOf(FiguresOf(test::kEnglish, shortOne, AssessFigures(4 * 3600, 2)),
                    "ODI3 (3% desaturations)"),
            "0.00 /h (0)");

  const Texts ja(Language::kJapanese);
  EXPECT_EQ(ValueOf(FiguresOf(ja, none), Text(ja, TextId::kViewFigureT90)),
            QString::fromUtf8("評価不能"));
  EXPECT_EQ(QualityMarks(ja, AssessFigures(3600, 30)),
            (QStringList{QString::fromUtf8("有効なデータが 4 時間未満: 解釈に注意"),
                         QString::fromUtf8("30 秒間隔の記録の ODI は短い低下を少なく数えます")}));
  EXPECT_TRUE(QualityMarks(ja, AssessFigures(4 * 3600, 6)).isEmpty());
}

TEST(Report, MarksNightsThatNeedCareAndSaysWhatCannotBeJudged) {
  ScratchDir dir("report");
  ReportInput input = ThreeNights(false);
  input.nights = ReportNights(
      Night{"kv", {Flat(1, 6, 600, false), Flat(2, 30, 600, true), Flat(3, 2, 9000, true)}}, "x");
  std::vector<ReportPage> pages;
  const std::string text = test::PdfText(Render(input, &pages, dir));
  ExpectAll(text, {// The overview's narrow columns, and its note.
                   "n/a", "n/a: not assessable (no valid SpO2, or under 1 h of valid SpO2 for ODI)",
                   // The nights' pages.
                   "not assessable", "under 4 h of valid data: interpret with care",
                   "ODI from 30-second records undercounts short events"});
  // The 5 h at 30 s: marked for its interval only, and its ODI is a figure.
  EXPECT_NE(text.find("0.00 /h (0)"), std::string::npos);
}

TEST(Report, BandsAddUpToTheValidTimeToTheSecond) {
  // 1890 valid samples of 6 s = 3:09:00, of which 3:08:24 at 95-100 and 0:00:36 at 90-94.
  ScratchDir dir("report");
  ReportInput input = ThreeNights(false);
  input.nights.resize(1);
  const std::string text = test::PdfText(Render(input, nullptr, dir));
  ExpectAll(text, {"3:08:24 (99.7 %)", "0:00:36 (0.3 %)", "3:09:00 (100.0 %)"});
}

TEST(Report, EveryNightPageHasTheOneSpo2AxisOfTheWholeReport) {
  ScratchDir dir("report");
  std::vector<ReportPage> pages;
  Render(ThreeNights(false), &pages, dir);
  int nightPages = 0;
  for (const ReportPage& page : pages) {
    if (page.kind != ReportPageKind::kNight) continue;
    ++nightPages;
    SCOPED_TRACE(page.night);
    EXPECT_EQ(page.chart.spo2Axis.min, 70);  // the report's lowest, 72, rounded down
    EXPECT_EQ(page.chart.spo2Axis.max, 100);
  }
  EXPECT_EQ(nightPages, 3);
}

TEST(Report, Spo2AxisFloorFromTheLowestValidValue) {
  const struct {
    std::vector<int> lowest;  // of each night; -1: none valid
    int floor;
  } cases[] = {{{88}, 80}, {{90, 97}, 90}, {{93}, 90}, {{72, 90}, 70},
               {{50}, 50}, {{100}, 90},    {{-1}, 80}, {{-1, 61}, 60}};
  for (const auto& c : cases) {
    std::vector<ReportNight> nights;
    for (int lowest : c.lowest) {
      ReportNight n;
      if (lowest >= 0) n.summary.spo2Min = static_cast<unsigned>(lowest);
      nights.push_back(n);
    }
    EXPECT_EQ(ReportSpo2Floor(nights), c.floor) << testing::PrintToString(c.lowest);
  }
}

TEST(Report, TitlesSayWhatTheSleepPeriodIsInBothLanguages) {
  const Night night{
      "kv",
      {Rec(1, At(2025, 3, 15, 1, 10), 3000, 90), Rec(2, At(2025, 3, 16, 11, 4), 1800, 90),
       Rec(3, At(2025, 3, 17, 20, 0), 25 * 600, 90), Rec(4, At(2025, 3, 20, 14, 2), 600, 90),
       Rec(5, std::nullopt, 600, 90),
       // 2 h and 2 h, 50 minutes apart: one night.
       Rec(6, At(2025, 3, 21, 22, 0), 1200, 90), Rec(7, At(2025, 3, 22, 0, 50), 1200, 90),
       // 70 minutes apart: two recordings.
       Rec(8, At(2025, 3, 23, 22, 0), 1200, 90), Rec(9, At(2025, 3, 24, 1, 10), 1200, 90)}};
  const std::vector<ReportNight> nights = ReportNights(night, "x");
  const struct {
    Language language;
    std::vector<const char*> titles;
  } cases[] = {
      {Language::kEnglish,
       {"Night of 14 March 2025", "Sleep of 16 March 2025 from 11:04",
        "Recording of 17 March 2025, 20:00", "Recording of 20 March 2025, 14:02",
        "Night of 21 March 2025", "Recording of 23 March 2025, 22:00",
        "Recording of 24 March 2025, 01:10", "Recording 5 (no clock times)"}},
      {Language::kJapanese,
       {"2025年3月14日の夜", "2025年3月16日 11:04 からの睡眠", "2025年3月17日 20:00 からの記録",
        "2025年3月20日 14:02 からの記録", "2025年3月21日の夜", "2025年3月23日 22:00 からの記録",
        "2025年3月24日 01:10 からの記録", "記録 5 (時刻なし)"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(nights.size(), c.titles.size());
    for (std::size_t i = 0; i < nights.size(); ++i) {
      EXPECT_EQ(NightTitle(Texts(c.language), nights[i]), QString::fromUtf8(c.titles[i])) << i;
    }
  }
  EXPECT_EQ(nights[4].pieces.size(), 2u);
  // A page a period: the night in two pieces is one page, its chart across the pause.
  ReportInput input = ThreeNights(false);
  input.nights = nights;
  std::vector<ReportPage> pages;
  RenderReport(test::kEnglish, input, kInfo, &pages);
  EXPECT_EQ(std::count_if(pages.begin(), pages.end(),
                          [](const ReportPage& p) { return p.kind == ReportPageKind::kNight; }),
            8);
  EXPECT_EQ(ChartOfPeriod(nights[4].pieces, nights[4].summary).points.size(), 1200u + 500u + 1200u);
}

TEST(Report, OverviewTakesMorePagesWhenTheNightsNeedThem) {
  // A week fits on one overview page with its trend, box and signature; 45 nights do not.
  for (const auto& [nights, overviewPages] : {std::pair{7, 1u}, std::pair{45, 2u}}) {
    SCOPED_TRACE(nights);
    Night night{"kv", {}};
    for (int i = 0; i < nights; ++i) {
      night.recordings.push_back(
          Rec(i + 1, At(2025, 1, static_cast<unsigned>(1 + i % 28), 22, 0), 20, 95));
    }
    ReportInput input = ThreeNights(false);
    input.nights = ReportNights(night, "x");
    std::vector<ReportPage> pages;
    RenderReport(test::kEnglish, input, kInfo, &pages);
    ASSERT_EQ(pages.size(), overviewPages + static_cast<std::size_t>(nights));
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].kind,
                i < overviewPages ? ReportPageKind::kOverview : ReportPageKind::kNight);
    }
    EXPECT_EQ(pages[overviewPages].night, 0u);
  }
}

TEST(Report, ThatCannotBeWrittenSaysWhyAndLeavesNothing) {
  ScratchDir dir("report");
  const fs::path pdf = dir / "no-such-folder" / "night.pdf";
  const Status saved = SaveReport(test::kEnglish, ThreeNights(false), kInfo, pdf);
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.message().find("no-such-folder"), std::string::npos) << saved.message();
  EXPECT_EQ(dir.Entries(), 0u);
}

TEST(Report, ReplacesAnOlderFileOnlyWhenComplete) {
  ScratchDir dir("report");
  const fs::path pdf = dir / "night.pdf";
  std::ofstream(pdf) << "older";
  ASSERT_TRUE(SaveReport(test::kEnglish, ThreeNights(false), kInfo, pdf).ok());
  EXPECT_EQ(dovra::test::ReadFileBytes(pdf.string()).substr(0, 5), "%PDF-");
  EXPECT_EQ(dir.Entries(), 1u);  // no temporary file left beside it
}

TEST(ChartPicture, IsAPngOfTheAskedSize) {
  ScratchDir dir("picture");
  const NightView night = test::HandMadeNight();
  const ChartData& chart = night.recordings[0].chart;
  const fs::path png = dir / "chart.png";
  ASSERT_TRUE(
      SaveChartPicture(test::kEnglish, chart, WholeRecording(chart), QSize(800, 450), png).ok());
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(png.string())));
  EXPECT_EQ(image.size(), QSize(800, 450));
}

// A saved picture says which recording it is and when it started, on a line above the chart.
TEST(ChartPicture, NamesTheRecordingAndItsStartAboveTheChart) {
  const NightView night = test::HandMadeNight();
  EXPECT_EQ(PictureCaption(test::kEnglish, night, 0),
            QStringLiteral("Recording 1 of 2 - 2009-12-31 23:50:00"));
  const ChartData& chart = night.recordings[0].chart;
  const QImage plain =
      RenderChartPicture(test::kEnglish, chart, WholeRecording(chart), QSize(800, 450));
  const QImage captioned =
      RenderChartPicture(test::kEnglish, chart, WholeRecording(chart), QSize(800, 450),
                         PictureCaption(test::kEnglish, night, 0));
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
