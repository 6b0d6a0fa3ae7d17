// SPDX-License-Identifier: MIT
// A night's pages of the report: its title, the key figures, the hours, every figure, the bands,
// the method, and its trace an hour a row with each event's number.
#include <QFontMetricsF>
#include <algorithm>

#include "dovra/chart_painter.h"
#include "dovra/viewer_texts.h"
#include "report_parts.h"

namespace dovra::view::report {

namespace {

using namespace std::chrono;

const QColor kStripeColour(0xf2, 0xf4, 0xf8);
const QColor kBarColour(0x1f, 0x5f, 0xbf);
const QColor kLowBarColour(0xd0, 0x60, 0x00);
const QColor kRuleColour(0xa0, 0xa0, 0xa0);
const QColor kNumberColour(0x90, 0x10, 0x10);
// Five minutes, 300 s: the time from which KeyFiguresOf stars the T88 figure and the box explains
// the star.
constexpr std::int64_t kT88MarkSeconds = std::int64_t{5} * 60;
constexpr double kTraceRowMm = 47;
constexpr int kNumberLevels = 3;  // rows of event numbers above a trace row's SpO2 plot

QFont TableFont() {
  return PointFont(8.5);
}

// The pointers lead into night.pieces, so they hold only while the night lives and its pieces stay
// unchanged.
std::vector<const Recording*> PiecesOf(const ReportNight& night) {
  std::vector<const Recording*> pieces;
  for (const Recording& r : night.pieces) pieces.push_back(&r);
  return pieces;
}

// The clock time of a moment of the night, or its distance from the start without clock times.
QString MomentText(const Texts& texts, const ReportNight& night, std::int64_t offset,
                   const QString& format) {
  // The offset counts seconds from the start of the night. The format is used only with a clock
  // time; without one the result is a plus sign and the duration.
  if (night.summary.start) {
    return ClockText(texts, *night.summary.start + seconds{offset}, format);
  }
  return QStringLiteral("+") + Seconds(texts, offset);
}

// The columns of the hours' table, as shares of the width.
const std::vector<double> kHourColumns = {0.2, 0.14, 0.13, 0.13, 0.13, 0.13, 0.14};

}  // namespace

// Uses the font and pen the caller has set. The widths are shares of the page width, at least one
// for each cell, as they are indexed without a check; those of the hours' table add up to 1.
void DrawTableRow(Canvas& c, double y, double row, const std::vector<double>& widths,
                  const QStringList& cells, bool stripe) {
  double x = Left();
  if (stripe) c.p.fillRect(QRectF(x, y, Width(), row), kStripeColour);
  for (int i = 0; i < cells.size(); ++i) {
    const double w = widths[static_cast<std::size_t>(i)] * Width();
    // The first column holds names and goes left; the others hold figures and go right, so that
    // their digits line up.
    const Qt::Alignment align = (i == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
    c.Text(QRectF(x + 1 * kMm, y, w - 2 * kMm, row), static_cast<int>(align), cells[i]);
    x += w;
  }
}

// Both marks together give "ab", neither gives an empty string.
QString MarkLetters(const Assessment& a) {
  QString letters;
  if (a.shortNight) letters += QLatin1Char('a');
  if (a.coarse) letters += QLatin1Char('b');
  return letters;
}

// Turns the summary into finished texts, replacing figures the assessment rules out by the "not
// assessable" text. The valid time and its percentage are shown regardless, as they tell how much
// the rest rests on.
KeyFigures KeyFiguresOf(const Texts& texts, const ReportNight& night, const PeriodHours& hours) {
  const RecordingSummary& s = night.summary;
  const Assessment a = AssessFigures(s.validSpo2Seconds, s.intervalSeconds);
  const QString no = view::Text(texts, TextId::kViewNotAssessable);
  const auto spo2 = [&](const QString& v) { return a.spo2 ? v : no; };
  // The desaturation indices need both verdicts: a night can be good enough for its SpO2 figures
  // and still not for these.
  const auto odi = [&](const std::optional<double>& v) {
    return a.spo2 && a.odi ? Decimal(texts, v, 2) : no;
  };
  KeyFigures k;
  k.odi4 = odi(s.odi4);
  k.odi3 = odi(s.odi3);
  k.t90 = spo2(Decimal(texts, s.t90Percent, 1));
  // The star needs an assessable night as well as the time: 299 s gives none, 300 s does.
  k.t88Marked = a.spo2 && s.t88Seconds && *s.t88Seconds >= kT88MarkSeconds;
  k.t88 =
      spo2(Seconds(texts, s.t88Seconds) + QStringLiteral(" (") + Decimal(texts, s.t88Percent, 1) +
           QStringLiteral(" %)") + (k.t88Marked ? QStringLiteral(" *") : QString()));
  k.t88Longest = spo2(Seconds(texts, s.t88LongestSeconds));
  k.nadir = spo2(s.spo2Min ? QString::number(*s.spo2Min) : NoValue(texts));
  // The moment comes from the hours' calculation, not from the summary, and is an offset that
  // MomentText turns into a clock time where there is one.
  k.nadirAt = spo2(hours.nadirSeconds
                       ? MomentText(texts, night, *hours.nadirSeconds, QStringLiteral("HH:mm:ss"))
                       : NoValue(texts));
  k.median = spo2(Decimal(texts, s.spo2Median, 1));
  k.valid = Seconds(texts, s.validSpo2Seconds);
  k.validPercent = Decimal(texts, s.validPercent, 1);
  return k;
}

// Works out the assessment, the hours and the trace's rows once, for planning and drawing alike.
// While there are hours, rows_[i] belongs to hours_.hours[i], and HourRows relies on that pairing.
NightPages::NightPages(const Texts& texts, const ReportNight& night, const QString& method,
                       int spo2Floor)
    : texts_(texts),
      night_(night),
      method_(method),
      spo2Floor_(spo2Floor),
      assessment_(AssessFigures(night.summary.validSpo2Seconds, night.summary.intervalSeconds)),
      hours_(HoursOfPeriod(PiecesOf(night), night.summary.events)) {
  // The trace's rows are the hours of the table; a night with days in it names their dates.
  const bool dated = hours_.hours.size() > 24;
  for (const PeriodHour& h : hours_.hours) {
    // lengthSeconds keeps the default of Row here; Trace takes its window from it.
    Row row;
    row.beginSeconds = h.beginSeconds;
    if (h.clock) {
      // Past 24 hours the same clock time comes round again, so the date is needed to tell two
      // rows apart.
      row.hour = ClockText(texts, *h.clock,
                           dated ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("HH:mm"));
    } else {
      row.hour = QStringLiteral("+%1:00").arg(h.beginSeconds / 3600);
    }
    rows_.push_back(row);
  }
  // Rows keep the event's index in the summary, from which Trace makes its number. The row's end
  // is exclusive: an event at 3600 s belongs to the row that begins there, not to the one from 0.
  // With no rows yet, as without an interval, no event is assigned, and the single row added below
  // has none.
  for (std::size_t e = 0; e < night.summary.events.size(); ++e) {
    const std::int64_t start = night.summary.events[e].startSeconds;
    for (Row& row : rows_) {
      if (start >= row.beginSeconds && start < row.beginSeconds + 3600) row.events.push_back(e);
    }
  }
  // Without an interval there are no hours: the whole recording on one row.
  if (rows_.empty()) rows_.push_back({0, 0, NoValue(texts), {}});
}

// Shares the parts out over pages of height `body` by measuring each with draw off. Each page's
// list then goes to Draw, which runs the same code, so the planned and drawn heights agree as long
// as no height depends on y or on `draw`.
std::vector<std::vector<NightPart>> NightPages::Plan(Canvas& c, double body) {
  std::vector<std::vector<NightPart>> pages(1);
  double used = 0;
  const auto place = [&](NightPart part) {
    const double h = Part(c, part, 0, false, nullptr);
    // With a body of 1000 and 900 used, a part of 150 opens a new page. On an empty page a part is
    // placed even if it is too tall, since another page would not help and would leave a blank
    // one.
    if (used + h > body && !pages.back().empty()) {
      pages.emplace_back();
      used = 0;
    }
    pages.back().push_back(part);
    used += h;
  };
  place({NightPartKind::kTitle});
  place({NightPartKind::kBox});
  // The hours: as many rows as fit, the rest on the next page under the table's heading again.
  std::size_t at = 0;
  const std::size_t hours = hours_.hours.size();
  while (at < hours) {
    // Starts with all remaining hours and drops one at a time until the table fits, but never
    // below one. With ten hours left and room for six, this page takes hours 0 to 5 and the next
    // starts at 6.
    std::size_t n = hours - at;
    while (n > 1 && used + HourRows(c, 0, at, n, false) > body) --n;
    // Not even one row fits here, so the same hours are tried again on a new page. There the page
    // is empty and at least one row is taken, which is what makes the loop end.
    if (used + HourRows(c, 0, at, n, false) > body && !pages.back().empty()) {
      pages.emplace_back();
      used = 0;
      continue;
    }
    pages.back().push_back({NightPartKind::kHours, at, n});
    // The height covers the heading and, for the last hours, the total row. The total is therefore
    // never planned apart from an hour: if it doesn't fit, the last hour moves to the next page
    // with it.
    used += HourRows(c, 0, at, n, false);
    at += n;
  }
  place({NightPartKind::kFigures});
  place({NightPartKind::kBands});
  place({NightPartKind::kMethod});
  // The trace's title stays with its first row.
  const double title = Part(c, {NightPartKind::kTraceTitle}, 0, false, nullptr);
  // Row 0 can be measured without a check, as the constructor leaves at least one row.
  const double row = Part(c, {NightPartKind::kTrace, 0, 1}, 0, false, nullptr);
  if (used + title + row > body) {
    pages.emplace_back();
    used = 0;
  }
  // Pushed directly, not through place(), because the test above has already covered the title and
  // the first row together.
  pages.back().push_back({NightPartKind::kTraceTitle});
  used += title;
  for (std::size_t r = 0; r < rows_.size(); ++r) place({NightPartKind::kTrace, r, 1});
  return pages;
}

// Draws one page's parts from y downwards, each starting where the height of the one before ends.
// Trace parts add what they drew to `rows`, so calling this page by page gathers the rows of the
// night.
void NightPages::Draw(Canvas& c, const std::vector<NightPart>& parts, double y,
                      std::vector<TraceRow>& rows) {
  for (const NightPart& part : parts) y += Part(c, part, y, true, &rows);
}

// Gives the height of a part including the gap below it, and draws it only when asked. Measuring
// still changes the painter's font and pen, so each part sets what it needs itself. `rows` may be
// null, as it is while planning.
double NightPages::Part(Canvas& c, const NightPart& part, double y, bool draw,
                        std::vector<TraceRow>* rows) {
  switch (part.kind) {
    case NightPartKind::kTitle:
      return Title(c, y, draw);
    case NightPartKind::kBox:
      return Box(c, y, draw);
    case NightPartKind::kHours:
      return HourRows(c, y, part.first, part.count, draw);
    case NightPartKind::kFigures:
      return Figures(c, y, draw);
    case NightPartKind::kBands:
      return Bands(c, y, draw);
    case NightPartKind::kMethod: {
      c.p.setFont(PointFont(7));
      // Paragraph returns the y below its text, so y is subtracted to get a height; the 3 mm are
      // the gap to the next part.
      return c.Paragraph(Left(), y, Width(), method_, Qt::AlignLeft, draw) - y + 3 * kMm;
    }
    case NightPartKind::kTraceTitle: {
      c.p.setFont(PointFont(9.5, true));
      return c.Paragraph(Left(), y, Width(), view::Text(texts_, TextId::kViewReportTraceTitle),
                         Qt::AlignLeft, draw) -
             y + 1 * kMm;
    }
    case NightPartKind::kTrace:
      return Trace(c, y, part.first, draw, rows);
  }
  return 0;
}

double NightPages::Title(Canvas& c, double y0, bool draw) {
  double y = y0;
  c.p.setPen(Qt::black);
  c.p.setFont(PointFont(14, true));
  y = c.Paragraph(Left(), y, Width(), NightTitle(texts_, night_), Qt::AlignLeft, draw);
  c.p.setFont(PointFont(9));
  // At most one note appears. A missing interval comes first, and missing clock times are
  // mentioned only when there is an interval. Both are judged by the night's first recording.
  if (!night_.First().intervalSeconds) {
    y = c.Paragraph(Left(), y + 1 * kMm, Width(), view::Text(texts_, TextId::kViewNoIntervalNote),
                    Qt::AlignLeft, draw);
  } else if (!night_.First().HasClockTimes()) {
    y = c.Paragraph(Left(), y + 1 * kMm, Width(), view::Text(texts_, TextId::kViewNoClockNote),
                    Qt::AlignLeft, draw);
  }
  return y - y0 + 2 * kMm;
}

// The figures a physician reads first, in a framed box: four a row, each its label over its
// value, and under them what the figures can say.
double NightPages::Box(Canvas& c, double y0, bool draw) {
  const KeyFigures k = KeyFiguresOf(texts_, night_, hours_);
  const auto text = [&](TextId id) { return view::Text(texts_, id); };
  const QString perHour = QStringLiteral(" ") + text(TextId::kViewUnitPerHour);
  const QString percent = QStringLiteral(" %");
  // Leaves the two placeholder texts without a unit, recognising them by comparing strings, so
  // they must be the very texts that KeyFiguresOf puts in. The T88 figures skip this step because
  // they carry their units already.
  const auto unit = [&](const QString& v, const QString& u) {
    return v == text(TextId::kViewNotAssessable) || v == NoValue(texts_) ? v : v + u;
  };
  // Eight cells fill two rows of four. The advance below the grid is a fixed two rows, so a ninth
  // cell would run into the notes unless that is changed too.
  const std::vector<std::pair<QString, QString>> cells = {
      {text(TextId::kViewFigureOdi4), unit(k.odi4, perHour)},
      {text(TextId::kViewFigureOdi3), unit(k.odi3, perHour)},
      {text(TextId::kViewFigureT90), unit(k.t90, percent)},
      {text(TextId::kViewFigureT88), k.t88},
      {text(TextId::kViewFigureT88Longest), k.t88Longest},
      {text(TextId::kViewFigureSpo2Min),
       k.nadir == text(TextId::kViewNotAssessable)
           ? k.nadir
           : text(TextId::kViewReportNadirAt).arg(k.nadir, k.nadirAt)},
      {text(TextId::kViewFigureSpo2Median), unit(k.median, percent)},
      {text(TextId::kViewFigureValidTime),
       QStringLiteral("%1 (%2 %)").arg(k.valid, k.validPercent)},
  };
  const double pad = 2 * kMm;
  const double x = Left();
  const double w = Width();
  double y = y0 + pad;
  c.p.setFont(PointFont(9.5, true));
  const double heading = c.LineHeight(1.2);
  if (draw) {
    c.Text(QRectF(x + pad, y, w - 2 * pad, heading), Qt::AlignLeft | Qt::AlignVCenter,
           text(TextId::kViewReportKeyFigures));
  }
  y += heading + 0.5 * kMm;
  // The heights of label and value are each taken right after setting their own font, even when
  // only measuring, because the box's height depends on both.
  c.p.setFont(PointFont(7.5));
  const double label = c.LineHeight(1.15);
  c.p.setFont(PointFont(11, true));
  const double value = c.LineHeight(1.15);
  const double cell = (w - 2 * pad) / 4;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Cell 5, for example, lands in column 1 of row 1, the second place in the lower row.
    const std::size_t column = i % 4, row = i / 4;  // four cells a row
    const double cx = x + pad + cell * static_cast<double>(column);
    const double cy = y + (label + value + 1 * kMm) * static_cast<double>(row);
    if (!draw) continue;
    c.p.setFont(PointFont(7.5));
    c.p.setPen(QColor(0x50, 0x50, 0x50));
    c.Text(QRectF(cx, cy, cell - 1.5 * kMm, label), Qt::AlignLeft | Qt::AlignVCenter,
           cells[i].first);
    c.p.setFont(PointFont(11, true));
    c.p.setPen(Qt::black);
    c.Text(QRectF(cx, cy + label, cell - 1.5 * kMm, value), Qt::AlignLeft | Qt::AlignVCenter,
           cells[i].second);
  }
  y += 2 * (label + value + 1 * kMm);
  // The quality marks stand between the general "not assessable" in front and the explanation of
  // the T88 star at the end. The notes may wrap, so y is taken from the paragraph and the box
  // grows with them.
  QStringList notes = QualityMarks(texts_, assessment_);
  if (!assessment_.spo2 || !assessment_.odi) notes.push_front(text(TextId::kViewNotAssessable));
  if (k.t88Marked) notes.push_back(text(TextId::kViewReportT88Mark));
  if (!notes.isEmpty()) {
    c.p.setFont(PointFont(8.5, true));
    c.p.setPen(kLowBarColour);
    y = c.Paragraph(x + pad, y, w - 2 * pad, notes.join(QStringLiteral("; ")), Qt::AlignLeft, draw);
    c.p.setPen(Qt::black);
  }
  y += pad;
  // The frame comes last because its height is known only once the notes have been laid out.
  if (draw) {
    c.p.setPen(QPen(QColor(0x40, 0x40, 0x40), 0.35 * kMm));
    c.p.drawRect(QRectF(x, y0, w, y - y0));
    c.p.setPen(Qt::black);
  }
  return y - y0 + 4 * kMm;
}

// Rows `first` to `first + count` of the hours' table under its heading; the last rows end
// with the night's total.
double NightPages::HourRows(Canvas& c, double y0, std::size_t first, std::size_t count, bool draw) {
  const auto text = [&](TextId id) { return view::Text(texts_, id); };
  double y = y0;
  c.p.setFont(PointFont(10.5, true));
  QString heading = text(TextId::kViewReportHours);
  // Any part that doesn't start at the first hour is a continuation from an earlier page.
  if (first > 0) heading += QLatin1Char(' ') + text(TextId::kViewReportContinued);
  y = c.Paragraph(Left(), y, Width(), heading, Qt::AlignLeft, draw) + 1 * kMm;
  c.p.setFont(PointFont(8, true));
  const double head = c.LineHeight(3.3);
  const QString hms = QStringLiteral("h:mm:ss");
  const QString percent = QStringLiteral("%");
  if (draw) {
    DrawTableRow(
        c, y, head, kHourColumns,
        {ColumnHead(text(TextId::kViewReportColHour)),
         ColumnHead(text(TextId::kViewReportColValid), hms),
         ColumnHead(text(TextId::kViewReportColSpo2Mean), percent),
         ColumnHead(text(TextId::kViewReportColLowest), percent),
         ColumnHead(text(TextId::kViewReportColEvents3)),
         ColumnHead(text(TextId::kViewReportColEvents4)), ColumnHead(QStringLiteral("T90"), hms)},
        false);
  }
  y += head;
  c.p.setFont(TableFont());
  const double row = c.LineHeight(1.4);
  // Only the part that reaches the final hour carries the total row. Its height is added outside
  // the drawing branch, so that Plan reserves room for it.
  const bool last = first + count == hours_.hours.size();
  if (draw) {
    for (std::size_t i = first; i < first + count; ++i) {
      const PeriodHour& h = hours_.hours[i];
      // The stripes count from the part's own first row, so the table starts with a stripe on each
      // page.
      DrawTableRow(
          c, y + row * static_cast<double>(i - first), row, kHourColumns,
          {rows_[i].hour, Seconds(texts_, h.validSeconds), Decimal(texts_, h.spo2Mean, 1),
           h.spo2Min ? QString::number(*h.spo2Min) : NoValue(texts_), QString::number(h.events3),
           QString::number(h.events4), Seconds(texts_, h.t90Seconds)},
          (i - first) % 2 == 0);
    }
  }
  y += row * static_cast<double>(count);
  if (last) {
    // The totals come from the night's summary and are not added up from the rows above.
    const RecordingSummary& s = night_.summary;
    if (draw) {
      c.p.setPen(QPen(kRuleColour, 0.2 * kMm));
      c.p.drawLine(QLineF(Left(), y, Left() + Width(), y));
      c.p.setPen(Qt::black);
      c.p.setFont(PointFont(8.5, true));
      const auto number = [&](const std::optional<std::size_t>& n) {
        return n ? QString::number(*n) : NoValue(texts_);
      };
      DrawTableRow(c, y, row, kHourColumns,
                   {text(TextId::kViewReportAllHours), Seconds(texts_, s.validSpo2Seconds),
                    Decimal(texts_, s.spo2Mean, 1),
                    s.spo2Min ? QString::number(*s.spo2Min) : NoValue(texts_), number(s.desat3),
                    number(s.desat4), Seconds(texts_, s.t90Seconds)},
                   false);
    }
    y += row;
  }
  return y - y0 + 4 * kMm;
}

// Every figure in two columns of label and value.
double NightPages::Figures(Canvas& c, double y0, bool draw) {
  const std::vector<Figure> figures = FiguresOf(texts_, night_.summary, assessment_);
  c.p.setFont(PointFont(8.5));
  const double line = c.LineHeight(1.25);
  const double h = c.LineHeight(1.0);
  // Rounds up, so an odd number puts the extra figure on the left: 15 figures give 8 rows, 8 left
  // and 7 right. With no figures it is 0, but the loop that divides by it doesn't run then.
  const auto rows = static_cast<int>((figures.size() + 1) / 2);
  if (draw) {
    const double column = Width() / 2;
    for (std::size_t i = 0; i < figures.size(); ++i) {
      // Fills the left column from top to bottom before the right one: with 8 rows, figure 9
      // stands in column 1, row 1.
      const int columnIndex = static_cast<int>(i) / rows, rowIndex = static_cast<int>(i) % rows;
      const auto col = static_cast<double>(columnIndex);
      const auto row = static_cast<double>(rowIndex);
      const double cx = Left() + col * column;
      const double cy = y0 + row * line;
      const double room = column - h * 0.5;
      if (static_cast<int>(row) % 2 == 0) c.p.fillRect(QRectF(cx, cy, room, line), kStripeColour);
      const double pad = h * 0.3;
      // The value gets the width it needs first and the label has what is left, so a long label
      // can't push its value aside.
      const double valueWidth = c.TextWidth(figures[i].value) + pad;
      c.Text(QRectF(cx + pad, cy, room - 2 * pad - valueWidth, line),
             Qt::AlignLeft | Qt::AlignVCenter, figures[i].label);
      c.Text(QRectF(cx + room - pad - valueWidth, cy, valueWidth, line),
             Qt::AlignRight | Qt::AlignVCenter, figures[i].value);
    }
  }
  return rows * line + 4 * kMm;
}

// Time per band, with its share, and the total: the valid time, to the second.
double NightPages::Bands(Canvas& c, double y0, bool draw) {
  const BandTimes bands = TimePerBand(night_);
  // Lays out one table, from title to total, and returns the y below it. Both tables start at y0
  // and differ in place, data and labels; `seconds` must point to `count` entries.
  const auto one = [&](double x, double width, const QString& title, const std::int64_t* seconds,
                       std::size_t count, QString (*label)(int), bool spo2) {
    double y = y0;
    c.p.setFont(PointFont(9.5, true));
    y = c.Paragraph(x, y, width, title, Qt::AlignLeft, draw) + 1 * kMm;
    c.p.setFont(PointFont(8.5));
    const double fh = c.LineHeight(1.0);
    const double line = fh * 1.3;
    std::int64_t total = 0;
    for (std::size_t b = 0; b < count; ++b) total += seconds[b];
    // Measured from sample texts, not from the actual rows, so the bars of a table start and end
    // at the same places whatever the values are.
    const double labelWidth = c.TextWidth(QStringLiteral("95-100")) + fh;
    const double valueWidth = c.TextWidth(QStringLiteral("00:00:00 (100.0 %)")) + fh;
    const double barWidth = width - labelWidth - valueWidth;
    const auto row = [&](const QString& name, std::int64_t s, std::optional<QColor> colour) {
      if (draw) {
        // The share is of this table's own total: 5400 s of 21600 s fills a quarter of the bar and
        // reads 25.0 %. A total of zero gives empty bars and the no-value text, not a division by
        // zero.
        const double share = total > 0 ? static_cast<double>(s) / static_cast<double>(total) : 0;
        c.Text(QRectF(x, y, labelWidth - fh * 0.5, line), Qt::AlignRight | Qt::AlignVCenter, name);
        // The total row passes no colour and so gets no bar.
        if (colour) {
          c.p.fillRect(QRectF(x + labelWidth, y + line * 0.15, barWidth, line * 0.7),
                       QColor(0xee, 0xee, 0xee));
          c.p.fillRect(QRectF(x + labelWidth, y + line * 0.15, barWidth * share, line * 0.7),
                       *colour);
        }
        const QString value = total > 0 ? QStringLiteral("%1 (%2 %)")
                                              .arg(DurationText(static_cast<double>(s)))
                                              .arg(share * 100, 0, 'f', 1)
                                        : NoValue(texts_);
        c.Text(QRectF(x + labelWidth + barWidth + fh * 0.5, y, valueWidth, line),
               Qt::AlignLeft | Qt::AlignVCenter, value);
      }
      y += line;
    };
    // Runs from the highest band down to 0. The test comes before the decrement, so the unsigned
    // index ends the loop correctly and a count of 0 draws no bands.
    for (std::size_t b = count; b-- > 0;) {
      // For SpO2 a band is low when its lower bound is under the T90 threshold. For the pulse the
      // first and the last band are marked, being the two extremes.
      const bool low = spo2 ? dovra::kSpo2BandLow[b] < kT90Threshold : (b == 0 || b + 1 == count);
      row(label(static_cast<int>(b)), seconds[b], low ? kLowBarColour : kBarColour);
    }
    if (draw) {
      c.p.setPen(QPen(kRuleColour, 0.2 * kMm));
      c.p.drawLine(QLineF(x + labelWidth, y, x + width, y));
      c.p.setPen(Qt::black);
    }
    row(view::Text(texts_, TextId::kViewReportBandTotal), total, std::nullopt);
    return y;
  };
  const double w = Width();
  // Each table stops 3 mm short of the middle, which leaves 6 mm between them.
  const double column = w / 2 - 3 * kMm;
  const double spo2End = one(Left(), column, view::Text(texts_, TextId::kViewReportHistogram),
                             bands.spo2, dovra::kSpo2Bands, Spo2BandLabel, true);
  const double pulseEnd =
      one(Left() + w / 2 + 3 * kMm, column, view::Text(texts_, TextId::kViewReportPulseBands),
          bands.pulse, dovra::kPulseBands, PulseBandLabel, false);
  // The taller table decides where the next part begins.
  return std::max(spo2End, pulseEnd) - y0 + 3 * kMm;
}

// One hour of the night on one row, at the report's one SpO2 scale, each event that starts in
// it numbered above the SpO2 plot on the first of the levels where its number is free.
double NightPages::Trace(Canvas& c, double y, std::size_t index, bool draw,
                         std::vector<TraceRow>* rows) {
  const double height = kTraceRowMm * kMm;
  // The height is fixed, so planning ends here without building the chart or adding to `rows`.
  if (!draw) return height;
  // Built for the first row drawn and kept for the others: it covers the whole period, and each
  // row shows only its own window of it.
  if (!chart_) chart_ = ChartOfPeriod(night_.pieces, night_.summary);
  const Row& row = rows_[index];
  c.p.setFont(PointFont(6.5));
  ChartMetrics metrics = MetricsFor(c.p, kPdfResolution / 96.0);
  // Reserves rows above the SpO2 plot for the levels of event numbers; with fewer, the upper
  // levels would lie outside the space kept for them.
  metrics.legendRows = 1 + kNumberLevels;
  // Only the single row of a night without hours has a length of 0, and it shows everything.
  const TimeSpan window = row.lengthSeconds > 0
                              ? TimeSpan{static_cast<double>(row.beginSeconds),
                                         static_cast<double>(row.beginSeconds) + row.lengthSeconds}
                              : WholeRecording(*chart_);
  TraceRow drawn;
  drawn.chart = LayOutChart(texts_, *chart_, window, QRectF(Left(), y, Width(), height - 2 * kMm),
                            metrics, spo2Floor_);
  drawn.hour = row.hour;
  PaintChart(texts_, c.p, *chart_, drawn.chart, metrics);

  c.p.setFont(PointFont(6, true));
  c.p.setPen(kNumberColour);
  const double step = metrics.textHeight * kLegendRowStep;
  const double lineHeight = c.LineHeight(1.0);
  const QRectF& plot = drawn.chart.spo2Plot;
  // Holds for each level the right end of its last number; the large negative start makes each
  // level free at first.
  std::vector<double> levelRight(kNumberLevels, -1e9);
  for (std::size_t e : row.events) {
    // The number is the event's place in the whole night, so counting goes on from row to row and
    // doesn't restart at 1.
    const QString number = QString::number(e + 1);
    const double w = c.TextWidth(number) + 0.6 * kMm;
    // Centred on the event's start, but kept inside the plot so that a number at the very edge
    // isn't cut off.
    const double x = std::clamp(
        drawn.chart.XOf(static_cast<double>(night_.summary.events[e].startSeconds)) - w / 2,
        plot.left(), plot.right() - w);
    // A level is free when its last number ends at or before x. With ends at 120, 95 and 80, a
    // number at x = 100 goes to level 1. At x = 70 none is free, so it takes level 2, which ends
    // first, and is drawn from 80.
    std::size_t level = 0;
    while (level < levelRight.size() && levelRight[level] > x) ++level;
    double left = x;
    if (level == levelRight.size()) {
      // Every level is taken here: the number moves right of the level that ends first.
      level = static_cast<std::size_t>(std::min_element(levelRight.begin(), levelRight.end()) -
                                       levelRight.begin());
      left = levelRight[level];
    }
    // Level 0 lies closest to the plot, and each further level is one legend row higher.
    const double centre = plot.top() - metrics.textHeight * 0.8 - step * static_cast<double>(level);
    const QRectF box(left, centre - lineHeight / 2, w, lineHeight);
    c.Text(box, Qt::AlignCenter, number);
    levelRight[level] = left + w;
    // Number and box are added together, so the same index in both lists means the same event.
    drawn.events.push_back(static_cast<int>(e + 1));
    drawn.eventLabels.push_back(box);
  }
  c.p.setPen(Qt::black);
  // `drawn` is moved from here and must not be used afterwards.
  if (rows) rows->push_back(std::move(drawn));
  return height;
}

}  // namespace dovra::view::report
