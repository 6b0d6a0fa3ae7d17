// SPDX-License-Identifier: MIT
// The report for the patient's file: an A4 PDF with the patient on every page, an overview of
// the nights and each night's pages; and PNG pictures of a chart. Both draw the chart with the
// same renderer as the screen.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <chrono>
#include <filesystem>
#include <vector>

#include "dovra/chart_layout.h"
#include "dovra/night_report.h"
#include "dovra/night_view.h"
#include "dovra/result.h"
#include "dovra/texts.h"

namespace dovra::view {

struct ReportInfo {
  QString version;  // the program's version, printed on every page
  QString method;   // how the desaturations and ODI were counted
};

// A night's first page, and the pages of its trace after it.
enum class ReportPageKind { kOverview, kNight, kTrace, kEvents };

// A text as drawn: the room it was given and the room it took, on the page's device.
struct ReportText {
  QString text;
  QRectF room;
  QRectF drawn;
  bool wrapped = false;  // a paragraph, wrapped between words
};

// One clock hour of a night's trace, with the numbers of the events that start in it.
struct TraceRow {
  ChartLayout chart;
  QString hour;                     // "22:00", or "1:00" from the start without clock times
  std::vector<int> events;          // their numbers in the night, from 1
  std::vector<QRectF> eventLabels;  // where each number is written
};

// One row of the list of events: the event's number in its night and the row it is drawn on.
struct EventListRow {
  std::size_t night = 0;
  int number = 0;
  int page = 0;  // counted from 1
  QString hour;
};

// A point of the trend over the nights.
struct TrendMark {
  std::chrono::year_month_day night;
  QString series;  // "ODI3", "ODI4", "T90"
  QPointF at;
};

// What a page of the report holds, as drawn: for the tests, which read the layout rather than
// pixels.
struct ReportPage {
  ReportPageKind kind = ReportPageKind::kOverview;
  std::size_t night = 0;             // a night's page: its index in the input's nights
  std::vector<TraceRow> trace;       // a night's rows of trace on this page
  std::vector<EventListRow> events;  // the list's rows on this page
  std::vector<TrendMark> trend;      // the overview's trend
  std::vector<ReportText> texts;     // every text of the page's body
};

// The floor of the one SpO2 axis of a report: its lowest valid SpO2 rounded down to a multiple
// of 10, at least 50 and at most 90 so that the axis always spans ten points; 80 without any.
int ReportSpo2Floor(const std::vector<ReportNight>& nights);

// "Night of 14 March 2025" for a night, "Recording of 15 March 2025, 14:02" for another
// recording, "Recording 3 (no clock times)" without clock times; in the chosen language.
QString NightTitle(const Texts& texts, const ReportNight& night);
// Today's date on this computer's clock, the report's date.
std::chrono::year_month_day Today();
// A date as the report writes it: "14 March 2025".
QString ReportDateText(const Texts& texts, std::chrono::year_month_day date);

// The PDF: an overview (a table of the nights, their trend, a box for the interpretation and a
// line for the signature), each night's pages, and the list of events when asked. `pages`, when
// given, receives what each page holds.
QByteArray RenderReport(const Texts& texts, const ReportInput& input, const ReportInfo& info,
                        std::vector<ReportPage>* pages = nullptr);
Status SaveReport(const Texts& texts, const ReportInput& input, const ReportInfo& info,
                  const std::filesystem::path& target);

// "Recording 1 of 2 - 2009-12-31 23:50:00": what a saved picture shows, so it says on its own
// which recording and night it is.
QString PictureCaption(const Texts& texts, const NightView& night, std::size_t recording);

// The chart, with `caption` on a line above it where one is given.
QImage RenderChartPicture(const Texts& texts, const ChartData& chart, TimeSpan window, QSize size,
                          const QString& caption = {});
Status SaveChartPicture(const Texts& texts, const ChartData& chart, TimeSpan window, QSize size,
                        const std::filesystem::path& target, const QString& caption = {});

}  // namespace dovra::view
