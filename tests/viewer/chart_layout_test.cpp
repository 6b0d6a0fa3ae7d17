// SPDX-License-Identifier: MIT
// The chart's geometry: where values, gaps, desaturations, status bands and time ticks go.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>

#include "dovra/chart_layout.h"
#include "dovra/chart_painter.h"
#include "dovra/night_view.h"

namespace dovra::view {
namespace {

// A fixed area, text height (14) and digit width (7) keep the geometry the same whatever fonts the
// machine has. Only the legend test measures a real font.
const QRectF kArea(0, 0, 1000, 600);
const ChartMetrics kMetrics{1, 14, 7};
const Texts kEnglish{Language::kEnglish};

// Sets both values. A point without arguments, like kGap, has neither, and a test can reset one of
// them to make a gap in a single curve.
ChartPoint P(int spo2, int pulse) {
  return {spo2, pulse};
}
const ChartPoint kGap{};

// A desaturation as the chart reads it: its times, its baseline and its nadir.
Desaturation Event(std::int64_t start, std::int64_t end, unsigned baseline, unsigned nadir) {
  return {.startSeconds = start, .endSeconds = end, .baseline = baseline, .nadir = nadir};
}

// 23:50:00 on 2009-12-31 of the logger's clock.
constexpr std::int64_t kClockStart = 1262303400;

// Record i covers the slot from i * interval to (i + 1) * interval seconds, so with the default of
// 6 s, 100 records make a recording of 600 s.
ChartData Chart(std::vector<ChartPoint> points, double interval = 6) {
  ChartData data;
  data.intervalSeconds = interval;
  data.points = std::move(points);
  data.clockStart = kClockStart;
  return data;
}

TEST(ChartLayout, ValueLinesBreakWhereThereIsNoValidValue) {
  // SpO2 gaps at 2, 3 and 6; the pulse has its own gap at 4 only.
  ChartData data = Chart({P(95, 60), P(96, 61), kGap, kGap, P(94, 63), P(93, 64), kGap, P(92, 66)});
  // Fills the pulse at 2, 3 and 6, where SpO2 stays empty, and empties it at 4. The pulse then
  // runs over 0 to 3 and 5 to 7, which gives lines of 4 and 3 points, while SpO2 gives 0 to 1, 4
  // to 5 and 7 alone.
  data.points[2].pulse = 62;
  data.points[3].pulse = 62;
  data.points[4].pulse.reset();
  data.points[6].pulse = 65;
  const ChartLayout layout = LayOutChart(kEnglish, data, WholeRecording(data), kArea, kMetrics);

  ASSERT_EQ(layout.spo2Lines.size(), 3u);
  EXPECT_EQ(layout.spo2Lines[0].size(), 2);
  EXPECT_EQ(layout.spo2Lines[1].size(), 2);
  EXPECT_EQ(layout.spo2Lines[2].size(), 1);  // a lone value is drawn as a point
  EXPECT_DOUBLE_EQ(layout.spo2Lines[1][0].x(), layout.XOf(4 * 6.0));
  EXPECT_DOUBLE_EQ(layout.spo2Lines[1][0].y(), layout.YOfSpo2(94));
  EXPECT_DOUBLE_EQ(layout.spo2Lines[2][0].x(), layout.XOf(7 * 6.0));

  ASSERT_EQ(layout.pulseLines.size(), 2u);
  EXPECT_EQ(layout.pulseLines[0].size(), 4);
  EXPECT_EQ(layout.pulseLines[1].size(), 3);
  EXPECT_DOUBLE_EQ(layout.pulseLines[1][0].y(), layout.YOfPulse(64));
}

TEST(ChartLayout, PlotsShareOneTimeAxisAndSpo2IsAbovePulse) {
  const ChartData data = Chart(std::vector<ChartPoint>(100, P(95, 70)));
  const ChartLayout layout = LayOutChart(kEnglish, data, WholeRecording(data), kArea, kMetrics);
  EXPECT_LT(layout.spo2Plot.bottom(), layout.pulsePlot.top());
  EXPECT_EQ(layout.spo2Plot.left(), layout.pulsePlot.left());
  EXPECT_EQ(layout.spo2Plot.right(), layout.pulsePlot.right());
  EXPECT_TRUE(kArea.contains(layout.spo2Plot.united(layout.pulsePlot)));
  EXPECT_DOUBLE_EQ(layout.XOf(0), layout.spo2Plot.left());
  // The axis ends where the last record's slot ends: record 99 starts at 594 s, but the right edge
  // is 600 s.
  EXPECT_DOUBLE_EQ(layout.XOf(600), layout.spo2Plot.right());
  // TimeAtX undoes XOf.
  EXPECT_DOUBLE_EQ(layout.TimeAtX(layout.XOf(123)), 123);
}

TEST(ChartLayout, NinetyPercentLineLiesAtNinetyOnTheSpo2Axis) {
  ChartData data = Chart(std::vector<ChartPoint>(10, P(97, 70)));
  // One low value is enough to stretch the axis: 72 lies above the lower end of 70, so its y is
  // still smaller than the plot's bottom, as y grows downwards.
  data.points[4] = P(72, 80);  // the axis reaches down to 70
  const ChartLayout layout = LayOutChart(kEnglish, data, WholeRecording(data), kArea, kMetrics);
  EXPECT_EQ(layout.spo2Axis.min, 70);
  EXPECT_EQ(layout.spo2Axis.max, 100);
  EXPECT_DOUBLE_EQ(layout.line90.y1(), layout.YOfSpo2(90));
  EXPECT_DOUBLE_EQ(layout.line90.y1(), layout.line90.y2());
  EXPECT_DOUBLE_EQ(layout.YOfSpo2(70), layout.spo2Plot.bottom());
  EXPECT_NEAR(layout.YOfSpo2(100), layout.spo2Plot.top(), 1e-9);
  EXPECT_LT(layout.YOfSpo2(72), layout.spo2Plot.bottom());
}

TEST(ChartLayout, DesaturationsCoverTheirTimeWithTheirReference) {
  // 3600 records of 6 s are 21600 s, or 6 h, so the 4 s event would be less than 0.2 units wide in
  // an area of 1000 units.
  ChartData data = Chart(std::vector<ChartPoint>(3600, P(96, 70)));
  data.events = {Event(600, 1200, 96, 91), Event(3000, 3300, 95, 88), Event(5900, 5904, 97, 93)};
  const ChartLayout layout = LayOutChart(kEnglish, data, WholeRecording(data), kArea, kMetrics);
  ASSERT_EQ(layout.events.size(), 3u);
  const EventShape& first = layout.events[0];
  EXPECT_DOUBLE_EQ(first.drop.left(), layout.XOf(600));
  EXPECT_DOUBLE_EQ(first.drop.right(), layout.XOf(1200));
  // The drop reaches from the baseline down to the nadir, and the reference line lies on the
  // baseline, while the mark sits on the bottom edge of the plot over the same time.
  EXPECT_DOUBLE_EQ(first.drop.top(), layout.YOfSpo2(96));
  EXPECT_DOUBLE_EQ(first.drop.bottom(), layout.YOfSpo2(91));
  EXPECT_DOUBLE_EQ(first.reference.y1(), layout.YOfSpo2(96));
  EXPECT_DOUBLE_EQ(first.mark.left(), layout.XOf(600));
  EXPECT_DOUBLE_EQ(first.mark.right(), layout.XOf(1200));
  EXPECT_DOUBLE_EQ(first.mark.bottom(), layout.spo2Plot.bottom());
  // Each shape carries the position of its event in data.events.
  EXPECT_EQ(layout.events[1].index, 1u);
  EXPECT_DOUBLE_EQ(layout.events[1].drop.bottom(), layout.YOfSpo2(88));
  // 4 s of a 6 h chart is under two units wide: it is drawn two units wide.
  EXPECT_LT(layout.XOf(5904) - layout.XOf(5900), 2.0);
  EXPECT_DOUBLE_EQ(layout.events[2].drop.width(), 2.0);
  EXPECT_DOUBLE_EQ(layout.events[2].mark.width(), 2.0);
}

TEST(ChartLayout, StatusBandsCrossBothPlotsAndAreCutToTheWindow) {
  ChartData data = Chart(std::vector<ChartPoint>(100, P(96, 70)));
  data.bands = {{BandKind::kFingerOff, {0, 30}},
                {BandKind::kProbeDisconnected, {120, 180}},
                {BandKind::kNotCalculated, {500, 600}}};
  // The window shows 100 s to 550 s of 600 s. The band from 120 to 180 fits whole; the one from
  // 500 to 600 is cut at 550, so its right side is the plot's right edge.
  const ChartLayout layout = LayOutChart(kEnglish, data, {100, 550}, kArea, kMetrics);
  ASSERT_EQ(layout.bands.size(), 2u);  // the first lies wholly before the window
  EXPECT_EQ(layout.bands[0].kind, BandKind::kProbeDisconnected);
  EXPECT_DOUBLE_EQ(layout.bands[0].spo2Rect.left(), layout.XOf(120));
  EXPECT_DOUBLE_EQ(layout.bands[0].spo2Rect.right(), layout.XOf(180));
  EXPECT_DOUBLE_EQ(layout.bands[0].pulseRect.left(), layout.XOf(120));
  EXPECT_DOUBLE_EQ(layout.bands[0].pulseRect.top(), layout.pulsePlot.top());
  EXPECT_DOUBLE_EQ(layout.bands[0].pulseRect.bottom(), layout.pulsePlot.bottom());
  EXPECT_EQ(layout.bands[1].kind, BandKind::kNotCalculated);
  EXPECT_DOUBLE_EQ(layout.bands[1].spo2Rect.left(), layout.XOf(500));
  EXPECT_DOUBLE_EQ(layout.bands[1].spo2Rect.right(), layout.spo2Plot.right());
}

TEST(ChartLayout, ZoomedWindowDrawsOnlyWhatItShowsAndKeepsValuesInPlace) {
  ChartData data = Chart(std::vector<ChartPoint>(1000, P(96, 70)));
  data.points[500] = kGap;
  // 3000 s to 3018 s are the slots 500 to 502 at 6 s each, so the window opens on the gap.
  const ChartLayout layout = LayOutChart(kEnglish, data, {3000, 3018}, kArea, kMetrics);
  // 499 and 501..504 (one slot beyond each edge), split by the gap at 500.
  ASSERT_EQ(layout.spo2Lines.size(), 2u);
  EXPECT_EQ(layout.spo2Lines[0].size(), 1);
  // Record 499 belongs to 2994 s, left of the window. It keeps its true x there instead of being
  // moved to the edge, so a line through it would enter the plot at the right slope.
  EXPECT_DOUBLE_EQ(layout.spo2Lines[0][0].x(), layout.XOf(499 * 6.0));
  EXPECT_DOUBLE_EQ(layout.spo2Lines[1][0].x(), layout.XOf(501 * 6.0));
}

// The axis kind follows from two fields: with a clock start the labels are times of day, without
// one they are times since the start, and with an unknown interval they are record numbers.
struct TickCase {
  const char* name;
  std::optional<std::int64_t> clockStart;
  bool intervalKnown;
  double interval;
  std::size_t records;
  QString firstLabel;
  QString secondLabel;
};

class TimeTicks : public testing::TestWithParam<TickCase> {};

TEST_P(TimeTicks, FallOnRoundTimesOfTheAxisKind) {
  const TickCase& c = GetParam();
  ChartData data = Chart(std::vector<ChartPoint>(c.records, P(95, 70)), c.interval);
  data.clockStart = c.clockStart;
  data.intervalKnown = c.intervalKnown;
  const ChartLayout layout = LayOutChart(kEnglish, data, WholeRecording(data), kArea, kMetrics);
  // Two ticks are needed for the label checks below, which would otherwise read past the end of
  // the list; more than 20 would crowd the axis.
  ASSERT_GE(layout.timeTicks.size(), 2u);
  EXPECT_LE(layout.timeTicks.size(), 20u);
  EXPECT_EQ(layout.timeTicks[0].label, c.firstLabel);
  EXPECT_EQ(layout.timeTicks[1].label, c.secondLabel);
  for (const Tick& tick : layout.timeTicks) {
    // The small tolerance allows for rounding when a tick falls exactly on an edge, as "0:00" does
    // at the start of a relative axis.
    EXPECT_GE(tick.pos, layout.spo2Plot.left() - 1e-9);
    EXPECT_LE(tick.pos, layout.spo2Plot.right() + 1e-9);
  }
  EXPECT_FALSE(layout.timeTitle.isEmpty());
  // Record numbers count from 1 and must not go beyond the last record, even though the axis runs
  // on to the end of that record's slot.
  if (!c.intervalKnown) {
    EXPECT_LE(layout.timeTicks.back().label.toInt(), static_cast<int>(c.records));
  }
}

// The first label is the first round time at or after the start. The clock_minutes case starts at
// 23:50:07 and lasts 1200 s; with ticks every two minutes, 23:50 is already over and 23:52 comes
// first. The clock_days case lasts 10080 * 30 = 302400 s, which is 3.5 days.
INSTANTIATE_TEST_SUITE_P(
    ChartLayout, TimeTicks,
    testing::Values(
        // 23:50:00 + 8 h at 6 s: ticks on the clock's hours, across midnight.
        TickCase{"clock", kClockStart, true, 6, 4800, "00:00", "01:00"},
        // 23:50:00 + 20 min at 2 s, ticks on round minutes.
        TickCase{"clock_minutes", kClockStart + 7, true, 2, 600, "23:52", "23:54"},
        // Three and a half days at 30 s: ticks half a day apart, with the date.
        TickCase{"clock_days", kClockStart, true, 30, 10080, "01-01 00:00", "01-01 12:00"},
        TickCase{"relative", std::nullopt, true, 6, 4800, "0:00", "1:00"},
        TickCase{"record_numbers", std::nullopt, false, 1, 300, "50", "100"},
        // Three records: 1, 2 and 3, and no tick at the end of the third's slot.
        TickCase{"three_records", std::nullopt, false, 1, 3, "1", "2"}),
    [](const testing::TestParamInfo<TickCase>& param) { return std::string(param.param.name); });

TEST(ChartWindow, ZoomKeepsTheAnchorInPlaceAndStaysInsideTheRecording) {
  const ChartData data = Chart(std::vector<ChartPoint>(1000, P(95, 70)));  // 6000 s
  // The factor scales the window's length, so 0.5 halves 6000 s to 3000 s. The anchor at 1500 s
  // keeps its share of the window: 1500 - 3000 / 4 = 750.
  const TimeSpan zoomed = ZoomWindow(data, WholeRecording(data), 0.5, 1500);
  EXPECT_DOUBLE_EQ(zoomed.Length(), 3000);
  EXPECT_DOUBLE_EQ(zoomed.beginSeconds, 750);  // 1500 was a quarter in, and stays a quarter in
  const TimeSpan deep = ZoomWindow(data, zoomed, 1e-6, 1500);
  // The smallest window is 10 * 6 s = 60 s, however small the factor.
  EXPECT_DOUBLE_EQ(deep.Length(), 60);  // ten slots at least
  // A huge factor is held to the whole recording, 0 to 6000 s.
  const TimeSpan out = ZoomWindow(data, deep, 1e6, 1500);
  EXPECT_DOUBLE_EQ(out.beginSeconds, 0);
  EXPECT_DOUBLE_EQ(out.endSeconds, 6000);
  // Panning stops at either end of the recording; within it the window moves by the given seconds,
  // here from 750 to 850.
  EXPECT_DOUBLE_EQ(PanWindow(data, zoomed, -1e6).beginSeconds, 0);
  EXPECT_DOUBLE_EQ(PanWindow(data, zoomed, 1e6).endSeconds, 6000);
  EXPECT_DOUBLE_EQ(PanWindow(data, zoomed, 100).beginSeconds, 850);
}

TEST(Spo2Bands, TimeIsCountedPerBandFromValidValuesOnly) {
  // The values sit on both ends of the bands: 80 and 84, 85 and 89, 90 and 94, 95 and 100. Each
  // record counts for 2 s, so these bands get 4 s each and 79 alone gives 2 s. The gap's 2 s are
  // in no band, which leaves 18 s of the 20 s recorded.
  const ChartData data = Chart({P(79, 60), P(80, 60), P(84, 60), P(85, 60), P(89, 60), P(90, 60),
                                P(94, 60), P(95, 60), P(100, 60), kGap},
                               2);
  const auto seconds = TimePerSpo2Band(data);
  EXPECT_EQ(seconds, (std::array<double, 5>{2, 4, 4, 4, 4}));
  EXPECT_EQ(Spo2BandLabel(0), "<80");
  EXPECT_EQ(Spo2BandLabel(1), "80-84");
  EXPECT_EQ(Spo2BandLabel(4), "95-100");
  // Without a known interval a record has no length in time, so every band stays at 0.
  ChartData noInterval = data;
  noInterval.intervalKnown = false;
  EXPECT_EQ(TimePerSpo2Band(noInterval), (std::array<double, 5>{}));
}

// A legend with every kind of band fits one row above a wide plot; above a narrow one it takes
// more rows, and the plots move down to leave them room, so no entry runs past the plot.
TEST(ChartLegendTest, WrapsOntoRowsAboveANarrowPlot) {
  ChartData data;
  data.intervalSeconds = 6;
  data.points.assign(100, ChartPoint{95, 60});
  // One desaturation and all three kinds of band, so that the legend has its full set of entries.
  data.events = {Event(60, 90, 96, 90)};
  data.bands = {{BandKind::kFingerOff, {0, 6}},
                {BandKind::kNotCalculated, {12, 18}},
                {BandKind::kProbeDisconnected, {24, 30}}};
  // The width of the legend's entries depends on the font, so the real default font is measured
  // here instead of using kMetrics.
  const QFontMetricsF font{QFont()};
  // `metrics` is passed by reference because the layout call stores the number of legend rows in
  // it, which the checks read afterwards.
  const auto layOut = [&](double width, ChartMetrics& metrics) {
    metrics = {1, font.height(), font.horizontalAdvance(QLatin1Char('0'))};
    return LayOutChartAndLegend(kEnglish, data, WholeRecording(data), QRectF(0, 0, width, 400),
                                metrics, font);
  };
  ChartMetrics wide;
  const ChartLayout wideLayout = layOut(1600, wide);
  EXPECT_EQ(wide.legendRows, 1);
  ChartMetrics narrow;
  const ChartLayout narrowLayout = layOut(300, narrow);
  EXPECT_GE(narrow.legendRows, 3);
  // Each row beyond the first moves the plot down by one step; with three rows the top lies two
  // steps lower than above the wide plot.
  EXPECT_NEAR(narrowLayout.spo2Plot.top() - wideLayout.spo2Plot.top(),
              narrow.textHeight * kLegendRowStep * (narrow.legendRows - 1), 0.01);
}

}  // namespace
}  // namespace dovra::view
