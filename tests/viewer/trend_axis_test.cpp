// SPDX-License-Identifier: MIT
// The report trend's date axis and value steps: a night at its date, a break of fixed width for
// a long gap, labels that do not run together, round steps.
#include <gtest/gtest.h>

#include "dovra/trend_layout.h"

namespace dovra::view {
namespace {

using namespace std::chrono;

year_month_day D(int y, unsigned m, unsigned d) {
  return year{y} / month{m} / day{d};
}

TEST(DateAxis, EachNightSitsAtItsDateAndALongGapIsABreakOfFixedWidth) {
  // Seven nights with a missing one, then two a year later: two runs, one break of 20.
  const std::vector<year_month_day> nights = {
      D(2025, 3, 1), D(2025, 3, 2), D(2025, 3, 4),  D(2025, 3, 3),  D(2025, 3, 6),
      D(2025, 3, 7), D(2025, 3, 8), D(2026, 3, 10), D(2026, 3, 12), D(2025, 3, 1)};
  const DateAxis axis = LayOutDateAxis(nights, 100, 660, 20);
  ASSERT_EQ(axis.runs.size(), 2u);
  ASSERT_EQ(axis.breaks.size(), 1u);
  // 8 + 3 days in 640: 640 / 11 a day.
  const double day = 640.0 / 11;
  EXPECT_DOUBLE_EQ(axis.dayWidth, day);
  const struct {
    year_month_day night;
    double x;
  } cases[] = {
      {D(2025, 3, 1), 100 + 0.5 * day},  {D(2025, 3, 4), 100 + 3.5 * day},
      {D(2025, 3, 8), 100 + 7.5 * day},  {D(2026, 3, 10), 100 + 8 * day + 20 + 0.5 * day},
      {D(2026, 3, 12), 760 - 0.5 * day},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(axis.XOf(c.night)) << static_cast<unsigned>(c.night.day());
    EXPECT_NEAR(*axis.XOf(c.night), c.x, 1e-9) << static_cast<unsigned>(c.night.day());
  }
  EXPECT_NEAR(axis.breaks[0], 100 + 8 * day + 10, 1e-9);
  EXPECT_FALSE(axis.XOf(D(2025, 6, 1)));  // in the break: no place

  // 14 days apart is still one run; 15 is a break.
  EXPECT_EQ(LayOutDateAxis({D(2025, 3, 1), D(2025, 3, 15)}, 0, 100, 10).runs.size(), 1u);
  EXPECT_EQ(LayOutDateAxis({D(2025, 3, 1), D(2025, 3, 16)}, 0, 100, 10).runs.size(), 2u);
  EXPECT_TRUE(LayOutDateAxis({}, 0, 100, 10).runs.empty());
}

TEST(DateAxis, LabelsStandApartAndStartEachRun) {
  std::vector<year_month_day> nights;
  for (unsigned d = 1; d <= 28; ++d) nights.push_back(D(2025, 2, d));
  nights.push_back(D(2025, 9, 1));
  const DateAxis axis = LayOutDateAxis(nights, 0, 300, 10);
  const std::vector<TrendTick> ticks = axis.Ticks(40);
  ASSERT_GE(ticks.size(), 3u);
  EXPECT_EQ(ticks.front().label, "2025-02-01");
  EXPECT_EQ(ticks.back().label, "2025-09-01");
  for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i].x - ticks[i - 1].x, 40);
}

TEST(RoundStep, IsOneTwoOrFiveTimesAPowerOfTen) {
  const struct {
    double highest;
    int most;
    double step;
  } cases[] = {{25, 4, 10}, {18.8, 4, 5}, {3, 4, 1},     {0.3, 4, 0.1}, {41, 5, 10},
               {7.9, 4, 2}, {160, 4, 50}, {0, 4, 0.001}, {1, 4, 0.5}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(RoundStep(c.highest, c.most), c.step) << c.highest;
}

}  // namespace
}  // namespace dovra::view
