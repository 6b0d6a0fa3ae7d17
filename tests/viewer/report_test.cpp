// SPDX-License-Identifier: MIT
// The PDF report and the PNG picture: its pages, the texts on them, the one SpO2 axis, titles by
// what a recording is, and safe replacement.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>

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

// Made-up texts that can be searched for: the report must print the version and the method it is
// given.
const ReportInfo kInfo{QStringLiteral("9.8.7.6"), QStringLiteral("Method: count by hand.")};

// The result is a local time with no time zone, so hours add up plainly and no clock change can
// shift an expected time.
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
    // The base value of a record; the lines below overwrite it in turn, so where two would apply
    // the later one wins.
    NightRecord rec{RecordKind::kSample, 96, static_cast<std::uint8_t>(60 + i % 7)};
    // Records 100 to 104, five of 6 s, are the 30 s. The drop from 96 to 92 is exactly 4, so the
    // dip counts at both depths.
    if (i >= 100 && i < 105) rec.spo2 = 92;
    // Only recordings with more than 300 records ever reach `lowest`; in a shorter one its value
    // has no effect.
    if (i == 300) rec.spo2 = static_cast<std::uint8_t>(lowest);
    // Ten records without a valid value: a recording of 1900 records has 1890 valid ones, and the
    // zero stored here may not count as a lowest SpO2.
    if (i >= 400 && i < 410) rec = {RecordKind::kFingerOff, 0, 0};
    r.records.push_back(rec);
  }
  // The time of the last record, not the end of its interval, hence records - 1. With a start
  // given there must be at least one record, since the subtraction is unsigned.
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
  // The path stands in the report as the source of the nights, and the text test looks for it.
  input.nights = ReportNights(night, "/data/hand-made.csv");
  return input;
}

// Renders the report, writes it to the scratch folder for the PDF readers and returns its path.
// `pages` may be null when only the file matters. A second call with the same folder replaces the
// first file.
std::string Render(const ReportInput& input, std::vector<ReportPage>* pages, ScratchDir& dir) {
  const fs::path pdf = dir / "report.pdf";
  std::ofstream(pdf, std::ios::binary)
      << RenderReport(test::kEnglish, input, kInfo, pages).toStdString();
  // With DOVRA_KEEP_PDF set, the report is also copied there to be looked at by eye. Each call
  // overwrites it, so the last report rendered is the one that stays.
  if (const char* keep = std::getenv("DOVRA_KEEP_PDF"))
    fs::copy_file(pdf, keep, fs::copy_options::overwrite_existing);
  return pdf.string();
}

// EXPECT and not ASSERT, so one run names every text that is missing, along with the text that was
// found.
void ExpectAll(const std::string& text, const std::vector<std::string>& expected) {
  for (const std::string& e : expected) {
    EXPECT_NE(text.find(e), std::string::npos) << "\"" << e << "\" not in:\n" << text;
  }
}

// The kinds of the pages in order, a night's trace pages after its first page.
std::vector<std::pair<ReportPageKind, std::size_t>> Layout(const std::vector<ReportPage>& pages) {
  std::vector<std::pair<ReportPageKind, std::size_t>> kinds;
  for (const ReportPage& p : pages) {
    if (!kinds.empty() && kinds.back().first == p.kind && p.kind != ReportPageKind::kNight &&
        kinds.back().second == p.night) {
      continue;  // a part on more pages: once
    }
    kinds.emplace_back(p.kind, p.night);
  }
  return kinds;
}

TEST(Report, PagesAreTheOverviewThenEachNightWithItsTraceThenTheEventsWhenAsked) {
  ScratchDir dir("report");
  using K = ReportPageKind;
  for (bool events : {false, true}) {
    SCOPED_TRACE(events);
    std::vector<ReportPage> pages;
    const std::string pdf = Render(ThreeNights(events), &pages, dir);
    std::vector<std::pair<K, std::size_t>> expected = {
        {K::kOverview, 0}, {K::kNight, 0}, {K::kTrace, 0}, {K::kNight, 1},
        {K::kTrace, 1},    {K::kNight, 2}, {K::kTrace, 2}};
    if (events) expected.emplace_back(K::kEvents, 0);
    EXPECT_EQ(Layout(pages), expected);
    EXPECT_EQ(test::PdfPages(pdf), static_cast<int>(pages.size()));
  }
}

TEST(Report, TextHoldsThePatientTheFiguresOfEachNightAndTheBoxes) {
  ScratchDir dir("report");
  std::vector<ReportPage> pages;
  const std::string text = test::PdfText(Render(ThreeNights(true), &pages, dir));
  for (std::size_t page = 1; page <= pages.size(); ++page) {
    ExpectAll(text, {"page " + std::to_string(page) + " of " + std::to_string(pages.size())});
  }
  ExpectAll(
      text,
      {// The header, on every page.
       "Pulse oximetry report", "Patient: Jane Doe", "Date of birth: 2 April 1961",
       "Patient ID: A-123", "Referrer / clinic: Dr Who, Sleep Clinic", "Report date: 1 May 2025",
       "Logger model: kv",
       // The overview: a row a night, the trend, the box, the signature, the note.
       "Overview", "2025-03-14", "2025-03-15 14:02", "#3", "3:09:00", "Over the nights",
       "Interpretation", "Signature", "screens for sleep-disordered breathing", "does not diagnose",
       // The nights, titled by what they are, with units and h:mm:ss.
       "Night of 14 March 2025", "Recording of 15 March 2025, 14:02",
       "Recording 3 (no clock times)", "Recording time", "0:59:00", "96.0 %", "SpO2 median",
       "T88 (SpO2 at or below 88%)", "0:00:06 (0.2 %)", "4% desaturations: mean nadir", "92.0 %",
       "0:00:30", "/min", "Time per pulse band", "Method: count by hand.", "/data/hand-made.csv",
       "DOVRA Viewer 9.8.7.6",
       // The key figures, the hours, the trace.
       "Key figures", "Hour by hour", "22:00", "All", "an hour a row",
       // The appendix: each event once, with the row it is drawn on.
       "Appendix: the desaturations counted", "2025-03-14 22:50:00", "+0:10:00", "4%",
       "p. 3, 22:00"});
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
  // Keeps only the first night. Its 36 s in the lower band are the five records at 92 and the one
  // at 90; the other 1884 valid records are at 96.
  input.nights.resize(1);
  const std::string text = test::PdfText(Render(input, nullptr, dir));
  ExpectAll(text, {"3:08:24 (99.7 %)", "0:00:36 (0.3 %)", "3:09:00 (100.0 %)"});
}

TEST(Report, EveryTraceRowHasTheOneSpo2AxisOfTheWholeReportAndAnHour) {
  ScratchDir dir("report");
  std::vector<ReportPage> pages;
  Render(ThreeNights(false), &pages, dir);
  // 22:40 to 01:50: four clock hours; 14:02 to 15:02: two; no clock times, an hour: one.
  std::vector<std::vector<std::string>> hours(3);
  for (const ReportPage& page : pages) {
    for (const TraceRow& row : page.trace) {
      SCOPED_TRACE(page.night);
      EXPECT_EQ(row.chart.spo2Axis.min, 70);  // the report's lowest, 72, rounded down
      EXPECT_EQ(row.chart.spo2Axis.max, 100);
      EXPECT_DOUBLE_EQ(row.chart.window.Length(), 3600);
      hours[page.night].push_back(row.hour.toStdString());
    }
  }
  EXPECT_EQ(hours, (std::vector<std::vector<std::string>>{
                       {"22:00", "23:00", "00:00", "01:00"}, {"14:00", "15:00"}, {"+0:00"}}));
}

TEST(Report, Spo2AxisFloorFromTheLowestValidValue) {
  // The floor is the lowest value of all nights rounded down to a ten, and a value already on a
  // ten stays: 90 gives 90. Two cases differ: 100 gives 90, as the axis also ends at 100 and would
  // have no height, and with no valid value at all the floor is 80. A night without one does not
  // hide the others: {-1, 61} gives 60.
  const struct {
    std::vector<int> lowest;  // of each night; -1: none valid
    int floor;
  } cases[] = {{{88}, 80}, {{90, 97}, 90}, {{93}, 90}, {{72, 90}, 70},
               {{50}, 50}, {{100}, 90},    {{-1}, 80}, {{-1, 61}, 60}};
  for (const auto& c : cases) {
    std::vector<ReportNight> nights;
    for (int lowest : c.lowest) {
      ReportNight n;
      // For -1 the field is left unset, which is how a night without a valid value looks.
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
    const auto overviews =
        static_cast<std::size_t>(std::count_if(pages.begin(), pages.end(), [](const ReportPage& p) {
          return p.kind == ReportPageKind::kOverview;
        }));
    EXPECT_EQ(overviews, overviewPages);
    for (std::size_t i = 0; i < overviewPages; ++i)
      EXPECT_EQ(pages[i].kind, ReportPageKind::kOverview);
    EXPECT_EQ(pages[overviewPages].kind, ReportPageKind::kNight);
    EXPECT_EQ(pages[overviewPages].night, 0u);
  }
}

TEST(Report, ThatCannotBeWrittenSaysWhyAndLeavesNothing) {
  ScratchDir dir("report");
  // The folder is never created, so the write has to fail.
  const fs::path pdf = dir / "no-such-folder" / "night.pdf";
  const Status saved = SaveReport(test::kEnglish, ThreeNights(false), kInfo, pdf);
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.message().find("no-such-folder"), std::string::npos) << saved.message();
  // Neither the folder nor a partly written file may be there after the failure.
  EXPECT_EQ(dir.Entries(), 0u);
}

TEST(Report, ReplacesAnOlderFileOnlyWhenComplete) {
  ScratchDir dir("report");
  const fs::path pdf = dir / "night.pdf";
  std::ofstream(pdf) << "older";
  ASSERT_TRUE(SaveReport(test::kEnglish, ThreeNights(false), kInfo, pdf).ok());
  // "%PDF-" is how a PDF file starts, so the older text has really been replaced.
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
  // Loading it back shows that the file is a picture that can be read; the size is checked on what
  // was decoded.
  ASSERT_TRUE(image.load(QString::fromStdString(png.string())));
  EXPECT_EQ(image.size(), QSize(800, 450));
}

// A saved picture says which recording it is and when it started, on a line above the chart.
TEST(ChartPicture, NamesTheRecordingAndItsStartAboveTheChart) {
  const NightView night = test::HandMadeNight();
  EXPECT_EQ(PictureCaption(test::kEnglish, night, 0),
            QStringLiteral("Recording 1 of 2 - 2009-12-31 23:50:00"));
  const ChartData& chart = night.recordings[0].chart;
  // The same chart at the same size without a caption is the baseline, so any dark pixels the
  // chart itself has in those rows cancel out.
  const QImage plain =
      RenderChartPicture(test::kEnglish, chart, WholeRecording(chart), QSize(800, 450));
  const QImage captioned =
      RenderChartPicture(test::kEnglish, chart, WholeRecording(chart), QSize(800, 450),
                         PictureCaption(test::kEnglish, night, 0));
  // Counts the dark pixels (grey below 128) of the rows `from` up to but not including `to`, in
  // the left half only, where the caption starts.
  const auto inkInRows = [](const QImage& image, int from, int to) {
    int ink = 0;
    for (int y = from; y < to; ++y) {
      for (int x = 0; x < image.width() / 2; ++x) ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    }
    return ink;
  };
  // The margin of 30 pixels asks for real lettering, so a few stray dark pixels would not be
  // enough.
  EXPECT_GT(inkInRows(captioned, 6, 20), inkInRows(plain, 6, 20) + 30) << "the caption is drawn";
}

// A night of `hours` at 2 s from `start`: SpO2 96 with a 20 s dip every `every` records, 3 deep
// and 6 deep in turn, and `low` records at 87 from record 1000.
Recording Dipping(int index, ClockTime start, int hours, std::size_t every, std::size_t low = 0) {
  Recording r;
  r.index = index;
  r.intervalSeconds = 2;
  r.closed = true;
  const auto records = static_cast<std::size_t>(hours) * 1800;
  for (std::size_t i = 0; i < records; ++i) {
    NightRecord rec{RecordKind::kSample, 96, 60};
    if (i % every < 10) rec.spo2 = i / every % 2 ? 93 : 90;
    if (i >= 1000 && i < 1000 + low) rec.spo2 = 87;
    r.records.push_back(rec);
  }
  r.lastRecordTime = start + seconds{2 * (records - 1)};
  return r;
}

// The value of `key` in a summary's JSON, as the history keeps it and `nights --json` lists it.
std::string JsonValue(const std::string& json, const std::string& key) {
  const std::size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return "(no " + key + ")";
  const std::size_t from = at + key.size() + 4;
  return json.substr(from, json.find_first_of(",}", from) - from);
}

std::string Hms(const std::string& seconds) {
  const long s = std::stol(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

TEST(Report, KeyFiguresBoxHoldsTheFiguresOfTheNightsJson) {
  ScratchDir dir("report");
  ReportInput input = ThreeNights(false);
  // 5 h with 6 minutes at 87 (T88 marked), and the 3 h 10 min night under 4 h.
  input.nights = ReportNights(Night{"kv",
                                    {Dipping(1, At(2025, 3, 14, 23, 5), 5, 150, 180),
                                     Rec(2, At(2025, 3, 16, 22, 40), 1900, 90)}},
                              "x");
  std::vector<ReportPage> pages;
  const std::string pdf = Render(input, &pages, dir);
  for (std::size_t n = 0; n < input.nights.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string json = RecordingSummaryJson(input.nights[n].summary);
    const auto first = std::find_if(pages.begin(), pages.end(), [&](const ReportPage& p) {
      return p.kind == ReportPageKind::kNight && p.night == n;
    });
    ASSERT_NE(first, pages.end());
    const std::string page = test::PdfPageText(pdf, static_cast<int>(first - pages.begin()) + 1);
    const std::size_t from = page.find("Key figures"), to = page.find("Hour by hour");
    ASSERT_LT(from, to) << page;
    const std::string box = page.substr(from, to - from);
    ExpectAll(box,
              {JsonValue(json, "odi4") + " /h", JsonValue(json, "odi3") + " /h",
               JsonValue(json, "t90_pct") + " %",
               Hms(JsonValue(json, "t88_s")) + " (" + JsonValue(json, "t88_pct") + " %)",
               Hms(JsonValue(json, "t88_longest_s")), JsonValue(json, "spo2_min") + " % at ",
               JsonValue(json, "spo2_median") + " %",
               Hms(JsonValue(json, "valid_spo2_s")) + " (" + JsonValue(json, "valid_pct") + " %)"});
    if (n == 0) ExpectAll(box, {"0:06:00 (2.0 %) *", "*: T88 of 5 minutes or more.", "23:38:20"});
    if (n == 1) ExpectAll(box, {"under 4 h of valid data: interpret with care"});
  }
  // The overview: the same figures, the mark and the letter of the short night.
  const std::string overview = test::PdfPageText(pdf, 1);
  ExpectAll(overview, {"0:06:00 *", "2025-03-16 a", "a: under 4 h of valid data"});
}

TEST(Report, EveryEventOfTheListIsNumberedOnATraceRowOfThePageItNames) {
  ScratchDir dir("report");
  ReportInput input = ThreeNights(true);
  input.nights = ReportNights(Night{"kv",
                                    {Dipping(1, At(2025, 3, 14, 22, 50), 7, 45),
                                     Dipping(2, At(2025, 3, 15, 23, 10), 4, 400)}},
                              "x");
  std::vector<ReportPage> pages;
  Render(input, &pages, dir);
  std::vector<std::vector<int>> listed(input.nights.size());
  for (const ReportPage& page : pages) {
    for (const EventListRow& e : page.events) {
      SCOPED_TRACE(std::to_string(e.night) + " #" + std::to_string(e.number));
      listed[e.night].push_back(e.number);
      ASSERT_GE(e.page, 1);
      ASSERT_LE(e.page, static_cast<int>(pages.size()));
      const ReportPage& on = pages[static_cast<std::size_t>(e.page - 1)];
      EXPECT_EQ(on.night, e.night);
      const auto row = std::find_if(on.trace.begin(), on.trace.end(),
                                    [&](const TraceRow& r) { return r.hour == e.hour; });
      ASSERT_NE(row, on.trace.end()) << e.hour.toStdString();
      EXPECT_NE(std::find(row->events.begin(), row->events.end(), e.number), row->events.end());
      // The number stands over the event's start on that row.
      const Desaturation& event =
          input.nights[e.night].summary.events[static_cast<std::size_t>(e.number - 1)];
      const std::size_t k = static_cast<std::size_t>(
          std::find(row->events.begin(), row->events.end(), e.number) - row->events.begin());
      const double x = row->chart.XOf(static_cast<double>(event.startSeconds));
      EXPECT_LT(row->eventLabels[k].left(), x + 1);
    }
  }
  // Each event once, in order: 7 h with a dip every 90 s, 4 h with one every 800 s.
  for (std::size_t n = 0; n < input.nights.size(); ++n) {
    std::vector<int> all(input.nights[n].summary.events.size());
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(listed[n], all);
  }
  EXPECT_GT(listed[0].size(), 250u);
}

// Every text of the report's bodies within its room and clear of every other, over nights
// that fill every part, in both languages.
TEST(Report, EveryTextFitsItsRoomAndNoneLiesOverAnotherInBothLanguages) {
  ReportInput input = ThreeNights(true);
  Night night{"kv",
              {Dipping(1, At(2025, 3, 14, 22, 50), 9, 40, 200), Flat(2, 30, 600, true),
               Rec(3, At(2025, 3, 16, 14, 2), 600, 72), Rec(4, std::nullopt, 600, 85),
               Flat(5, 6, 600, false), Dipping(6, At(2025, 3, 17, 23, 0), 3, 300),
               // 30 hours: its hours run onto a second page, their rows name the dates.
               Dipping(7, At(2025, 3, 21, 20, 0), 30, 900)}};
  night.recordings[1].lastRecordTime = At(2025, 3, 15, 23, 0);
  night.recordings[4].lastRecordTime = At(2025, 3, 19, 23, 0);
  for (int d = 0; d < 6; ++d) {
    night.recordings.push_back(
        Dipping(10 + d, At(2025, 4, static_cast<unsigned>(1 + d * 2), 23, 0), 4, 500));
  }
  input.nights = ReportNights(night, "x");
  input.nights[2].conflicting = true;
  for (Language language : {Language::kEnglish, Language::kJapanese}) {
    SCOPED_TRACE(LanguageCode(language));
    std::vector<ReportPage> pages;
    RenderReport(Texts(language), input, kInfo, &pages);
    std::size_t texts = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
      const std::vector<ReportText>& t = pages[p].texts;
      texts += t.size();
      for (std::size_t i = 0; i < t.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(p + 1) + ": " + t[i].text.toStdString());
        EXPECT_LE(t[i].drawn.width(), t[i].room.width() + 1);
        if (!t[i].wrapped) {
          EXPECT_LE(t[i].drawn.height(), t[i].room.height() + 1);
        }
        for (std::size_t j = i + 1; j < t.size(); ++j) {
          const QRectF both = t[i].drawn.intersected(t[j].drawn);
          EXPECT_FALSE(both.width() > 1 && both.height() > 1)
              << "over \"" << t[j].text.toStdString() << "\"";
        }
      }
    }
    EXPECT_GT(texts, 1000u);
  }
}

// The trend has a point a night at its date: a day a step within a run of nights, a missing
// night a gap in the line's place, a month away a break of fixed width; the afternoon hour and
// the recording without clock times are no point.
TEST(Report, TrendPointsSitAtTheirNightsDates) {
  ReportInput input = ThreeNights(false);
  Night night{"kv", {}};
  for (unsigned d : {1u, 2u, 3u, 5u})
    night.recordings.push_back(Dipping(static_cast<int>(d), At(2025, 3, d, 23, 0), 4, 300));
  night.recordings.push_back(Rec(20, At(2025, 3, 4, 14, 2), 600, 90));
  night.recordings.push_back(Rec(21, std::nullopt, 600, 90));
  night.recordings.push_back(Dipping(22, At(2025, 5, 20, 23, 0), 4, 300));
  input.nights = ReportNights(night, "x");
  std::vector<ReportPage> pages;
  RenderReport(test::kEnglish, input, kInfo, &pages);
  ASSERT_EQ(pages.front().kind, ReportPageKind::kOverview);
  std::map<QString, std::map<unsigned, double>> x;  // series, day of the year: x
  for (const TrendMark& m : pages.front().trend) {
    const auto day =
        static_cast<unsigned>((sys_days{m.night} - sys_days{year{2025} / 1 / 1}).count());
    x[m.series][day] = m.at.x();
  }
  ASSERT_EQ(x.size(), 3u);
  for (const auto& [series, points] : x) {
    SCOPED_TRACE(series.toStdString());
    ASSERT_EQ(points.size(), 5u);  // the four nights of March and the one of May
    const double day = points.at(60) - points.at(59);  // 2 March - 1 March
    EXPECT_GT(day, 0);
    EXPECT_NEAR(points.at(61) - points.at(60), day, 1e-6);
    EXPECT_NEAR(points.at(63) - points.at(61), 2 * day, 1e-6);
    const double far = points.at(139) - points.at(63);  // 20 May: after a break, not 76 days on
    EXPECT_GT(far, day);
    EXPECT_LT(far, 3 * day);
  }
}

}  // namespace
}  // namespace dovra::view
