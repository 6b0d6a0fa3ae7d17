// SPDX-License-Identifier: MIT
// The report's words: dates, titles, figures as text, and the canvas that draws and keeps them.
#include <QDate>
#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <QTimeZone>

#include "dovra/viewer_output.h"
#include "dovra/viewer_texts.h"
#include "report_parts.h"

namespace dovra::view {

namespace report {

// Turns a night's values into the report's words and puts them on the page. The formatting
// functions share NoValue for a figure or time that is missing. Canvas draws a text and records
// the room it was given beside the rectangle Qt reports, so that the two can be compared; it works
// with the painter's current font, which must be set before measuring or drawing. ReportDateText
// and NightTitle build headings in the language of the texts.
QFont PointFont(double points, bool bold) {
  QFont font(QStringLiteral("Sans Serif"));
  font.setPointSizeF(points);
  font.setBold(bold);
  // No ligatures, so that the PDF's text holds "fi" as two letters when it is searched or copied.
  font.setStyleStrategy(QFont::PreferNoShaping);
  return font;
}

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString NoValue(const Texts& texts) {
  return view::Text(texts, TextId::kViewNoValue);
}

// The seconds are read as UTC, so the clock time comes out as it was stored and this machine's
// time zone never shifts it.
QString ClockText(const Texts& texts, std::optional<ClockTime> time, const QString& format) {
  if (!time) return NoValue(texts);
  return QDateTime::fromSecsSinceEpoch(time->time_since_epoch().count(), QTimeZone::utc())
      .toString(format);
}

QString Seconds(const Texts& texts, const std::optional<std::int64_t>& seconds) {
  return seconds ? DurationText(static_cast<double>(*seconds)) : NoValue(texts);
}

// With `places` 1, 12.34 becomes "12.3"; the decimal sign is a point in every language.
QString Decimal(const Texts& texts, const std::optional<double>& value, int places) {
  return value ? QString::number(*value, 'f', places) : NoValue(texts);
}

// Tries the night date, then the start, then the number. A period of another kind goes by its
// start even if it has a night date; with no start and a first recording of index 3 the name is
// "#3".
QString ShortName(const Texts& texts, const ReportNight& night) {
  if (night.kind == PeriodKind::kNight && night.nightDate) {
    return FromUtf8(FormatIsoDate(*night.nightDate));
  }
  if (night.summary.start)
    return ClockText(texts, night.summary.start, QStringLiteral("yyyy-MM-dd HH:mm"));
  return QStringLiteral("#%1").arg(night.First().index);
}

// "Longest T88" with the unit "min" stands on three lines. The unit is added after the replacing,
// so its own spaces stay.
QString ColumnHead(const QString& name, const QString& unit) {
  QString head = name;
  head.replace(QLatin1Char(' '), QLatin1Char('\n'));
  if (!unit.isEmpty()) head += QLatin1Char('\n') + unit;
  return head;
}

void Canvas::Text(const QRectF& room, int flags, const QString& text) {
  QRectF drawn;
  p.drawText(room, flags, text, &drawn);
  if (texts_ && !text.isEmpty()) texts_->push_back({text, room, drawn, false});
}

// Measures in a rectangle 1e6 high, so that height is no limit, then draws in the measured height.
// Both steps must keep the same flags and font, or the returned y no longer matches what is on the
// page.
double Canvas::Paragraph(double x, double y, double width, const QString& text, int flags,
                         bool draw) {
  const QRectF bounds = p.boundingRect(QRectF(x, y, width, 1e6), flags | Qt::TextWordWrap, text);
  const QRectF room(x, y, width, bounds.height());
  if (draw) {
    QRectF drawn;
    p.drawText(room, flags | Qt::TextWordWrap, text, &drawn);
    if (texts_ && !text.isEmpty()) texts_->push_back({text, room, drawn, true});
  }
  return y + bounds.height();
}

double Canvas::LineHeight(double factor) const {
  // Measured for the painter's own device, since the same point size takes more dots at a higher
  // resolution.
  return QFontMetricsF(p.font(), p.device()).height() * factor;
}

double Canvas::TextWidth(const QString& text) const {
  return QFontMetricsF(p.font(), p.device()).horizontalAdvance(text);
}

}  // namespace report

std::chrono::year_month_day Today() {
  const QDate today = QDate::currentDate();
  return std::chrono::year_month_day{std::chrono::year{today.year()},
                                     std::chrono::month{static_cast<unsigned>(today.month())},
                                     std::chrono::day{static_cast<unsigned>(today.day())}};
}

QString ReportDateText(const Texts& texts, std::chrono::year_month_day date) {
  const QLocale locale(texts.language() == Language::kJapanese ? QLocale::Japanese
                                                               : QLocale::English);
  const QDate day(static_cast<int>(date.year()),
                  static_cast<int>(static_cast<unsigned>(date.month())),
                  static_cast<int>(static_cast<unsigned>(date.day())));
  return locale.toString(day, Text(texts, TextId::kViewReportDateFormat));
}

QString NightTitle(const Texts& texts, const ReportNight& night) {
  const std::optional<ClockTime> start = night.First().Start();
  if (!start || night.kind == PeriodKind::kNoClock) {
    return Text(texts, TextId::kViewReportRecordingNoClock).arg(night.First().index);
  }
  // Rounding down, not towards zero, keeps the time of day from going negative before 1970: one
  // second before the epoch is 23:59 of the day before.
  const auto day = std::chrono::floor<std::chrono::days>(*start);
  const std::chrono::hh_mm_ss clock{*start - day};
  const QString time = QStringLiteral("%1:%2")
                           .arg(clock.hours().count(), 2, 10, QLatin1Char('0'))
                           .arg(clock.minutes().count(), 2, 10, QLatin1Char('0'));
  const QString date = ReportDateText(texts, std::chrono::year_month_day{day});
  switch (night.kind) {
    case PeriodKind::kNight:
      // Without a night date, the day on which the first recording started stands in.
      return Text(texts, TextId::kViewReportNightOf)
          .arg(ReportDateText(texts, night.nightDate.value_or(std::chrono::year_month_day{day})));
    case PeriodKind::kDaySleep:
      return Text(texts, TextId::kViewReportSleepOf).arg(date, time);
    default:
      return Text(texts, TextId::kViewReportRecordingOf).arg(date, time);
  }
}

}  // namespace dovra::view
