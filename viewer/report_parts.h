// SPDX-License-Identifier: MIT
// What the report's pages share inside the viewer: the page's measures, fonts, how figures are
// written, and the canvas that draws each text and keeps where it went.
#pragma once

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "dovra/chart_data.h"
#include "dovra/night_report.h"
#include "dovra/report.h"
#include "dovra/sleep_period.h"
#include "dovra/texts.h"

namespace dovra::view::report {

inline constexpr int kPdfResolution = 300;  // dots per inch
inline constexpr double kMm = kPdfResolution / 25.4;
// The page in millimetres: A4 with 15 mm margins, the header and footer on every page.
inline constexpr double kPageWidthMm = 210;
inline constexpr double kMarginMm = 15;
// The header's rule at least this far down, the body this far below it; a name or referrer that
// wraps moves both down on every page of the report.
inline constexpr double kHeaderBottomMm = 47;
inline constexpr double kBodyGapMm = 4;
inline constexpr double kFooterTopMm = 274;
inline constexpr double kBodyBottomMm = 270;

inline double Left() {
  return kMarginMm * kMm;
}
inline double Width() {
  return (kPageWidthMm - 2 * kMarginMm) * kMm;
}

QFont PointFont(double points, bool bold = false);
QString FromUtf8(const std::string& text);
QString NoValue(const Texts& texts);
QString ClockText(const Texts& texts, std::optional<ClockTime> time, const QString& format);
QString Seconds(const Texts& texts, const std::optional<std::int64_t>& seconds);
QString Decimal(const Texts& texts, const std::optional<double>& value, int places);
// The short name of a night in tables: its night date, or its start, or its recording number.
QString ShortName(const Texts& texts, const ReportNight& night);
// A table column's heading: its text broken into lines at its spaces, then the unit.
QString ColumnHead(const QString& name, const QString& unit = {});

// Draws the report's texts on its painter and keeps, for each, the room it was given and the
// room it took.
class Canvas {
 public:
  Canvas(QPainter& painter, std::vector<ReportText>* texts) : p(painter), texts_(texts) {}
  QPainter& p;
  // `text` in `room` on its own lines (broken at line feeds only).
  void Text(const QRectF& room, int flags, const QString& text);
  // `text` wrapped between words to `width` from `y` down; returns the new y. With `draw` false
  // it only measures.
  double Paragraph(double x, double y, double width, const QString& text, int flags = Qt::AlignLeft,
                   bool draw = true);
  double LineHeight(double factor) const;
  double TextWidth(const QString& text) const;

 private:
  std::vector<ReportText>* texts_;
};

// A table: column texts (each on the lines it holds), right-aligned but the first; a striped row
// has a shaded background.
void DrawTableRow(Canvas& canvas, double y, double row, const std::vector<double>& widths,
                  const QStringList& cells, bool stripe);

// The parts a night's pages are made of, in their order; the hours and the trace may run over
// several pages, a part of `count` rows from row `first`.
enum class NightPartKind { kTitle, kBox, kHours, kFigures, kBands, kMethod, kTraceTitle, kTrace };
struct NightPart {
  NightPartKind kind;
  std::size_t first = 0, count = 0;
};

// A night's pages: planned on a canvas, then drawn part by part.
class NightPages {
 public:
  NightPages(const Texts& texts, const ReportNight& night, const QString& method, int spo2Floor);
  // The parts of each page of the night, for pages `body` high.
  std::vector<std::vector<NightPart>> Plan(Canvas& canvas, double body);
  // One page's parts from `y` down; the trace rows drawn go to `rows`.
  void Draw(Canvas& canvas, const std::vector<NightPart>& parts, double y,
            std::vector<TraceRow>& rows);

  struct Row {
    std::int64_t beginSeconds = 0;  // from the night's first record
    double lengthSeconds = 3600;
    QString hour;
    std::vector<std::size_t> events;  // indices into the summary's events
  };
  const std::vector<Row>& Rows() const { return rows_; }
  const PeriodHours& Hours() const { return hours_; }

 private:
  double Part(Canvas& c, const NightPart& part, double y, bool draw, std::vector<TraceRow>* rows);
  double Title(Canvas& c, double y, bool draw);
  double Box(Canvas& c, double y, bool draw);
  double HourRows(Canvas& c, double y, std::size_t first, std::size_t count, bool draw);
  double Figures(Canvas& c, double y, bool draw);
  double Bands(Canvas& c, double y, bool draw);
  double Trace(Canvas& c, double y, std::size_t row, bool draw, std::vector<TraceRow>* rows);

  const Texts& texts_;
  const ReportNight& night_;
  QString method_;
  int spo2Floor_;
  Assessment assessment_;
  PeriodHours hours_;
  std::vector<Row> rows_;
  std::optional<ChartData> chart_;  // made when a trace row is first drawn
};

// The key figures of a night as the report writes them.
struct KeyFigures {
  QString odi4, odi3, t90, t88, t88Longest, nadir, nadirAt, median, valid, validPercent;
  bool t88Marked = false;  // T88 of 5 minutes or more
};
KeyFigures KeyFiguresOf(const Texts& texts, const ReportNight& night, const PeriodHours& hours);
// The letters of a night's quality marks in the overview: "a" under 4 h, "b" at 30 s.
QString MarkLetters(const Assessment& assessment);

// The trend over the nights in `area`: ODI3 and ODI4 on the left, T90 % on the right, on one
// axis of the nights' dates. Returns its points.
std::vector<TrendMark> DrawNightsTrend(Canvas& canvas, const Texts& texts,
                                       const std::vector<ReportNight>& nights, const QRectF& area);

}  // namespace dovra::view::report
