// SPDX-License-Identifier: MIT
// Plans and draws the report's pages and the chart pictures; the chart itself is PaintChart's.
#include "dovra/report.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextOption>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "dovra/chart_painter.h"
#include "dovra/replacing_file.h"
#include "dovra/viewer_output.h"
#include "dovra/viewer_texts.h"

namespace dovra::view {

namespace {

constexpr int kPdfResolution = 300;  // dots per inch
constexpr double kMm = kPdfResolution / 25.4;
// The page in millimetres: A4 with 15 mm margins, the header and footer on every page.
constexpr double kPageWidthMm = 210;
constexpr double kMarginMm = 15;
// The header's rule at least this far down, the body this far below it; a name or referrer that
// wraps moves both down on every page of the report.
constexpr double kHeaderBottomMm = 47;
constexpr double kBodyGapMm = 4;
constexpr double kFooterTopMm = 274;
constexpr double kBodyBottomMm = 270;
constexpr double kTrendHeightMm = 52;
constexpr double kInterpretationHeightMm = 42;
constexpr double kTailTextMm = 30;  // the signature line and the screening note

const QColor kRuleColour(0xa0, 0xa0, 0xa0);
const QColor kStripeColour(0xf2, 0xf4, 0xf8);
const QColor kBarColour(0x1f, 0x5f, 0xbf);
const QColor kLowBarColour(0xd0, 0x60, 0x00);
const QColor kOdi4Colour(0xd0, 0x60, 0x00);

QFont PointFont(double points, bool bold = false) {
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
  return Text(texts, TextId::kViewNoValue);
}

double Left() {
  return kMarginMm * kMm;
}
double Width() {
  return (kPageWidthMm - 2 * kMarginMm) * kMm;
}

// Draws text into the remaining page from `y` down, wrapped to `width`; returns the new y.
double DrawParagraph(QPainter& p, double x, double y, double width, const QString& text,
                     int flags = Qt::AlignLeft) {
  const QRectF bounds = p.boundingRect(QRectF(x, y, width, 1e6), flags | Qt::TextWordWrap, text);
  p.drawText(QRectF(x, y, width, bounds.height()), flags | Qt::TextWordWrap, text);
  return y + bounds.height();
}

double LineHeight(const QPainter& p, double factor) {
  return QFontMetricsF(p.font(), p.device()).height() * factor;
}

// One event of the appendix.
struct EventRow {
  std::size_t night;
  const dovra::Desaturation* event;
};

std::vector<EventRow> EventRows(const ReportInput& input) {
  std::vector<EventRow> rows;
  for (std::size_t n = 0; n < input.nights.size(); ++n) {
    for (const auto& e : input.nights[n].summary.events) rows.push_back({n, &e});
  }
  return rows;
}

QString KindText(const Texts& texts, dovra::EventKind kind) {
  if (kind == dovra::EventKind::kProlonged) return Text(texts, TextId::kViewEventProlonged);
  return QString::fromLatin1(dovra::EventKindName(kind));
}

// What a night's figures can say: by its own valid time and interval.
Assessment AssessmentOf(const ReportNight& night) {
  return AssessFigures(night.summary.validSpo2Seconds, night.summary.intervalSeconds);
}

// Which rows of a table go on which page: `first` rows fit on a page with the table's tail,
// `full` on one without; the tail goes with the last rows.
std::vector<std::pair<std::size_t, std::size_t>> SplitRows(std::size_t rows, std::size_t first,
                                                           std::size_t full) {
  std::vector<std::pair<std::size_t, std::size_t>> pages;
  std::size_t at = 0;
  full = std::max<std::size_t>(full, 1);
  while (rows - at > first) {
    const std::size_t n = std::min(full, rows - at);
    pages.emplace_back(at, n);
    at += n;
  }
  if (at < rows || pages.empty() || first == 0) pages.emplace_back(at, rows - at);
  return pages;
}

struct PlannedPage {
  ReportPageKind kind;
  std::size_t first = 0;  // a night's index, or the first row of a table
  std::size_t count = 0;  // rows of a table
  bool last = false;      // the last page of its kind: the overview's tail goes there
};

QString DateText(const Texts& texts, const std::optional<std::chrono::year_month_day>& date) {
  return date ? ReportDateText(texts, *date) : QString();
}

QString ClockText(const Texts& texts, std::optional<ClockTime> time, const QString& format) {
  if (!time) return NoValue(texts);
  return QDateTime::fromSecsSinceEpoch(time->time_since_epoch().count(), QTimeZone::utc())
      .toString(format);
}

QString Seconds(const Texts& texts, const std::optional<std::int64_t>& seconds) {
  return seconds ? DurationText(static_cast<double>(*seconds)) : NoValue(texts);
}

QString Decimal(const Texts& texts, const std::optional<double>& value, int places) {
  return value ? QString::number(*value, 'f', places) : NoValue(texts);
}

// The short name of a night in tables: its night date, or its start, or its recording number.
QString ShortName(const Texts& texts, const ReportNight& night) {
  if (night.kind == PeriodKind::kNight && night.nightDate) {
    return FromUtf8(FormatIsoDate(*night.nightDate));
  }
  if (night.summary.start)
    return ClockText(texts, night.summary.start, QStringLiteral("yyyy-MM-dd HH:mm"));
  return QStringLiteral("#%1").arg(night.First().index);
}

// "3" or "3, 4": the numbers of a period's recordings at their source.
QString PieceNumbers(const ReportNight& night) {
  QStringList numbers;
  for (const Recording& r : night.pieces) numbers.push_back(QString::number(r.index));
  return numbers.join(QStringLiteral(", "));
}

QString Models(const ReportInput& input) {
  QStringList models;
  for (const ReportNight& n : input.nights) {
    const QString model = FromUtf8(n.model);
    if (!model.isEmpty() && !models.contains(model)) models.push_back(model);
  }
  return models.join(QStringLiteral(", "));
}

class ReportPainter {
 public:
  ReportPainter(const Texts& texts, QPainter& p, const ReportInput& input, const ReportInfo& info)
      : texts_(texts),
        p_(p),
        input_(input),
        info_(info),
        events_(EventRows(input)),
        spo2Floor_(ReportSpo2Floor(input.nights)) {
    // The tallest page's header, so that every page's body starts at one place.
    double bottom = LayOutHeader(nullptr, false);
    for (const ReportNight& n : input_.nights) bottom = std::max(bottom, LayOutHeader(&n, false));
    headerBottom_ = std::max(kHeaderBottomMm * kMm, bottom + 1.5 * kMm);
    bodyTop_ = headerBottom_ + kBodyGapMm * kMm;
  }

  std::vector<PlannedPage> Plan() {
    std::vector<PlannedPage> plan;
    // The overview: the table, and after its last rows the trend, the box and the signature.
    p_.setFont(TableFont());
    const double row = LineHeight(p_, 1.45);
    const double tableTop = OverviewHeadingHeight() + row * 2.2;
    const double body = kBodyBottomMm * kMm - bodyTop_;
    const double tail = (input_.nights.size() > 1 ? kTrendHeightMm * kMm : 0) +
                        (kInterpretationHeightMm + kTailTextMm) * kMm + row * 2;
    const auto rowsWithTail =
        static_cast<std::size_t>(std::max(0.0, (body - tableTop - tail) / row));
    const auto rowsAlone = static_cast<std::size_t>(std::max(1.0, (body - tableTop) / row));
    const auto overview = SplitRows(input_.nights.size(), rowsWithTail, rowsAlone);
    for (std::size_t i = 0; i < overview.size(); ++i) {
      plan.push_back({ReportPageKind::kOverview, overview[i].first, overview[i].second,
                      i + 1 == overview.size()});
    }
    for (std::size_t n = 0; n < input_.nights.size(); ++n) {
      plan.push_back({ReportPageKind::kNight, n, 0, n + 1 == input_.nights.size()});
    }
    if (input_.events) {
      const auto perPage = static_cast<std::size_t>(std::max(1.0, (body - tableTop) / row));
      const auto events = SplitRows(events_.size(), perPage, perPage);
      for (std::size_t i = 0; i < events.size(); ++i) {
        plan.push_back(
            {ReportPageKind::kEvents, events[i].first, events[i].second, i + 1 == events.size()});
      }
    }
    return plan;
  }

  ReportPage Draw(const PlannedPage& page, int number, int pages) {
    DrawHeader(number, pages,
               page.kind == ReportPageKind::kNight ? &input_.nights[page.first] : nullptr);
    ReportPage drawn{page.kind, page.kind == ReportPageKind::kNight ? page.first : 0, {}};
    switch (page.kind) {
      case ReportPageKind::kOverview:
        DrawOverview(page);
        break;
      case ReportPageKind::kNight:
        drawn.chart = DrawNight(input_.nights[page.first]);
        break;
      case ReportPageKind::kEvents:
        DrawEvents(page);
        break;
    }
    DrawFooter(page.kind == ReportPageKind::kNight ? &input_.nights[page.first] : nullptr);
    return drawn;
  }

 private:
  static QFont TableFont() { return PointFont(8.5); }

  double OverviewHeadingHeight() {
    p_.save();
    p_.setFont(PointFont(13, true));
    const double h = LineHeight(p_, 1.5);
    p_.restore();
    return h;
  }

  // A field of the header: a label and its value; an unknown value is a line to write on. A
  // wide one (a name, a referrer) has its line to itself and wraps; the others follow each
  // other on a line while they fit, and the next starts a line of its own.
  struct HeaderField {
    QString label;
    QString value;
    bool wide = false;
  };

  // Lays the fields out in the column [x, x + width) from y, drawing them when `draw`; the
  // bottom of the last line.
  double FlowFields(double x, double y, double width, const std::vector<HeaderField>& fields,
                    bool draw) {
    const QFont labelFont = PointFont(8.5), valueFont = PointFont(9.5, true);
    const QFontMetricsF labels(labelFont, p_.device()), values(valueFont, p_.device());
    const double pitch = 6.5 * kMm;  // from one line of fields to the next
    const double gap = 4 * kMm;      // between fields on one line
    const double blank = 22 * kMm;   // the line to write an unknown value on
    const double h = values.height();
    QTextOption wrap(Qt::AlignLeft | Qt::AlignTop);
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    double cx = x;
    double lineBottom = y;  // of the line being filled
    for (const HeaderField& f : fields) {
      const QString label = f.label + QStringLiteral(": ");
      const double labelWidth = labels.horizontalAdvance(label);
      const double valueWidth = f.value.isEmpty() ? blank : values.horizontalAdvance(f.value);
      const bool alone = f.wide || labelWidth + valueWidth > width;
      if (cx > x && (alone || cx + labelWidth + valueWidth > x + width)) {
        cx = x;
        y += std::max(pitch, lineBottom - y + 2.5 * kMm);
        lineBottom = y;
      }
      const double boxWidth = alone ? width - labelWidth : valueWidth;
      double textHeight = h;
      if (alone && !f.value.isEmpty()) {
        p_.setFont(valueFont);
        textHeight =
            std::max(h, p_.boundingRect(QRectF(0, 0, boxWidth, 1e6), f.value, wrap).height());
      }
      if (draw) {
        p_.setFont(labelFont);
        p_.setPen(QColor(0x50, 0x50, 0x50));
        p_.drawText(QRectF(cx, y, labelWidth, h), Qt::AlignLeft | Qt::AlignVCenter, label);
        p_.setPen(Qt::black);
        p_.setFont(valueFont);
        const QRectF box(cx + labelWidth, y, boxWidth, textHeight);
        if (f.value.isEmpty()) {
          p_.setPen(QPen(Qt::black, 0.2 * kMm));
          p_.drawLine(QLineF(box.left(), y + h, box.right() - (alone ? 3 * kMm : 0), y + h));
          p_.setPen(Qt::black);
        } else if (alone) {
          p_.drawText(box, f.value, wrap);
        } else {
          p_.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, f.value);
        }
      }
      lineBottom = std::max(lineBottom, y + textHeight);
      cx = alone ? x + width + 1 : cx + labelWidth + valueWidth + gap;
    }
    return lineBottom;
  }

  // "171 cm", "80.5 kg": a measure without a needless ".0".
  static QString Measure(const std::optional<double>& value, const char* unit) {
    if (!value) return {};
    QString number = QString::number(*value, 'f', 1);
    if (number.endsWith(QStringLiteral(".0"))) number.chop(2);
    return number + QLatin1Char(' ') + QLatin1String(unit);
  }

  QString SexText(const std::string& sex) const {
    if (sex == "female") return Text(texts_, TextId::kViewSexFemale);
    if (sex == "male") return Text(texts_, TextId::kViewSexMale);
    return {};
  }

  QString ConditionsText(const std::optional<double>& oxygen) const {
    if (!oxygen) return {};
    if (*oxygen == 0) return Text(texts_, TextId::kViewConditionsRoomAir);
    return Text(texts_, TextId::kViewConditionsOxygen).arg(QString::number(*oxygen, 'g', 3));
  }

  // The age at the night's date, or over the report's nights ("74-75" where a birthday falls
  // between them); empty without a date of birth or a dated night.
  QString AgeText(const ReportNight* night) const {
    std::optional<int> lowest, highest;
    for (const ReportNight& n : input_.nights) {
      if (night && &n != night) continue;
      const std::optional<std::chrono::year_month_day> date =
          n.nightDate       ? n.nightDate
          : n.summary.start ? std::optional(std::chrono::year_month_day{
                                  std::chrono::floor<std::chrono::days>(*n.summary.start)})
                            : std::nullopt;
      if (!date) continue;
      if (const std::optional<int> age = AgeOn(input_.patient, *date)) {
        lowest = std::min(lowest.value_or(*age), *age);
        highest = std::max(highest.value_or(*age), *age);
      }
    }
    if (!lowest) return {};
    const QString years = *lowest == *highest ? QString::number(*lowest)
                                              : QStringLiteral("%1-%2").arg(*lowest).arg(*highest);
    return Text(texts_, TextId::kViewReportAgeValue).arg(years);
  }

  // A night's conditions, or the report's when they are the same for every night.
  QString ConditionsOf(const ReportNight* night) const {
    if (night) return ConditionsText(night->oxygen);
    if (input_.nights.empty()) return {};
    for (const ReportNight& n : input_.nights) {
      if (n.oxygen != input_.nights.front().oxygen) {
        return Text(texts_, TextId::kViewConditionsDiffer);
      }
    }
    return ConditionsText(input_.nights.front().oxygen);
  }

  // The patient's fields and the report's: a night's page has the age and conditions of its
  // night, the other pages those of all nights. The bottom of the taller column.
  double LayOutHeader(const ReportNight* night, bool draw) {
    const double x = Left();
    const double w = Width();
    p_.setFont(PointFont(14, true));
    const double y = kMarginMm * kMm + LineHeight(p_, 1.0) + 2.5 * kMm;
    const double half = w / 2;
    const Patient& patient = input_.patient;
    const std::optional<double> bmi = BodyMassIndex(patient);
    const std::vector<HeaderField> left = {
        {Text(texts_, TextId::kViewReportPatient), FromUtf8(patient.name), true},
        {Text(texts_, TextId::kViewReportBorn), DateText(texts_, patient.born)},
        {Text(texts_, TextId::kViewReportAge), AgeText(night)},
        {Text(texts_, TextId::kViewReportPatientId), FromUtf8(patient.id), true},
        {Text(texts_, TextId::kViewReportSex), SexText(patient.sex)},
        {Text(texts_, TextId::kViewReportHeight), Measure(patient.heightCm, "cm")},
        {Text(texts_, TextId::kViewReportWeight), Measure(patient.weightKg, "kg")},
        {Text(texts_, TextId::kViewReportBmi), bmi ? QString::number(*bmi, 'f', 1) : QString()},
    };
    const std::vector<HeaderField> right = {
        {Text(texts_, TextId::kViewReportDate), ReportDateText(texts_, input_.reportDate)},
        {Text(texts_, TextId::kViewReportReferrer), FromUtf8(input_.referrer), true},
        {Text(texts_, TextId::kViewReportModel), Models(input_), true},
        {Text(texts_, TextId::kViewReportConditions), ConditionsOf(night), true},
    };
    return std::max(FlowFields(x, y, half - 3 * kMm, left, draw),
                    FlowFields(x + half, y, half, right, draw));
  }

  void DrawHeader(int number, int pages, const ReportNight* night) {
    const double x = Left();
    const double w = Width();
    const double y = kMarginMm * kMm;
    p_.setPen(Qt::black);
    p_.setFont(PointFont(14, true));
    const double title = LineHeight(p_, 1.0);
    p_.drawText(QRectF(x, y, w * 0.75, title), Qt::AlignLeft | Qt::AlignVCenter,
                Text(texts_, TextId::kViewReportTitle));
    p_.setFont(PointFont(9));
    p_.drawText(QRectF(x, y, w, title), Qt::AlignRight | Qt::AlignVCenter,
                Text(texts_, TextId::kViewReportPage).arg(number).arg(pages));
    LayOutHeader(night, true);
    p_.setPen(QPen(kRuleColour, 0.3 * kMm));
    p_.drawLine(QLineF(x, headerBottom_, x + w, headerBottom_));
    p_.setPen(Qt::black);
  }

  void DrawFooter(const ReportNight* night) {
    const double x = Left();
    const double w = Width();
    const double y = kFooterTopMm * kMm;
    p_.setPen(QPen(kRuleColour, 0.3 * kMm));
    p_.drawLine(QLineF(x, y - 1.5 * kMm, x + w, y - 1.5 * kMm));
    p_.setPen(Qt::black);
    p_.setFont(PointFont(7.5));
    if (night) {
      DrawParagraph(p_, x, y, w * 0.8,
                    QStringLiteral("%1: %2 (%3)")
                        .arg(Text(texts_, TextId::kViewReportSource), FromUtf8(night->source),
                             Text(texts_, TextId::kViewColumnRecording) + PieceNumbers(*night)));
    }
    DrawParagraph(p_, x, y, w, Text(texts_, TextId::kViewReportVersion).arg(info_.version),
                  Qt::AlignRight);
  }

  // A table: column texts, right-aligned but the first; every other row striped.
  void DrawTableRow(double y, double row, const std::vector<double>& widths,
                    const QStringList& cells, bool header, bool stripe) {
    double x = Left();
    if (stripe) p_.fillRect(QRectF(x, y, Width(), row), kStripeColour);
    for (int c = 0; c < cells.size(); ++c) {
      const double w = widths[static_cast<std::size_t>(c)] * Width();
      const Qt::Alignment align = (c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
      const int flags = static_cast<int>(align) | (header ? Qt::TextWordWrap : 0);
      p_.drawText(QRectF(x + 1 * kMm, y, w - 2 * kMm, row), flags, cells[c]);
      x += w;
    }
  }

  double DrawHeading(double y, const QString& text) {
    p_.setFont(PointFont(13, true));
    const double h = OverviewHeadingHeight();
    p_.drawText(QRectF(Left(), y, Width(), h), Qt::AlignLeft | Qt::AlignVCenter, text);
    return y + h;
  }

  // A heading of a part that runs over several pages, marked as continued after its first.
  double DrawPageHeading(double y, TextId id, const PlannedPage& page) {
    QString heading = Text(texts_, id);
    if (page.first > 0) heading += QLatin1Char(' ') + Text(texts_, TextId::kViewReportContinued);
    return DrawHeading(y, heading);
  }

  void DrawOverview(const PlannedPage& page) {
    double y = bodyTop_;
    y = DrawPageHeading(y, TextId::kViewReportOverview, page);
    p_.setFont(TableFont());
    const double row = LineHeight(p_, 1.45);
    const std::vector<double> widths = {0.16,  0.1,  0.1,   0.07,  0.07,
                                        0.065, 0.09, 0.085, 0.085, 0.175};
    const QString perHour = Text(texts_, TextId::kViewUnitPerHour);
    p_.setFont(PointFont(8.5, true));
    const auto head = [](const QString& name, const QString& unit) {
      return name + QLatin1Char('\n') + unit;
    };
    const QString hms = QStringLiteral("h:mm:ss");
    const QString percent = QStringLiteral("%");
    DrawTableRow(
        y, row * 2.2, widths,
        {Text(texts_, TextId::kViewReportColDate),
         head(Text(texts_, TextId::kViewReportColRecorded), hms),
         head(Text(texts_, TextId::kViewReportColAnalysed), hms),
         head(QStringLiteral("ODI3"), perHour), head(QStringLiteral("ODI4"), perHour),
         head(QStringLiteral("T90"), percent), head(QStringLiteral("T88"), hms),
         head(Text(texts_, TextId::kViewReportColSpo2Min), percent),
         head(Text(texts_, TextId::kViewReportColSpo2Mean), percent),
         head(Text(texts_, TextId::kViewReportColPulseMean), Text(texts_, TextId::kViewUnitPulse))},
        true, false);
    y += row * 2.2;
    p_.setFont(TableFont());
    const QString notAssessable = Text(texts_, TextId::kViewNotAssessableShort);
    for (std::size_t i = page.first; i < page.first + page.count; ++i) {
      const ReportNight& n = input_.nights[i];
      const RecordingSummary& s = n.summary;
      const Assessment a = AssessmentOf(n);
      const auto spo2 = [&](const QString& v) { return a.spo2 ? v : notAssessable; };
      const auto odi = [&](const QString& v) { return a.spo2 && a.odi ? v : notAssessable; };
      DrawTableRow(y, row, widths,
                   {ShortName(texts_, n) + (n.conflicting ? QStringLiteral(" !") : QString()),
                    Seconds(texts_, s.recordingSeconds), Seconds(texts_, s.validSpo2Seconds),
                    odi(Decimal(texts_, s.odi3, 2)), odi(Decimal(texts_, s.odi4, 2)),
                    spo2(Decimal(texts_, s.t90Percent, 1)), spo2(Seconds(texts_, s.t88Seconds)),
                    spo2(s.spo2Min ? QString::number(*s.spo2Min) : NoValue(texts_)),
                    spo2(Decimal(texts_, s.spo2Mean, 1)), Decimal(texts_, s.pulseMean, 1)},
                   false, (i - page.first) % 2 == 0);
      y += row;
    }
    if (!page.last) return;
    p_.setFont(PointFont(7.5));
    QString note = Text(texts_, TextId::kViewReportTableNote);
    const auto flagged = [](const ReportNight& n) { return n.conflicting; };
    if (std::any_of(input_.nights.begin(), input_.nights.end(), flagged)) {
      note += QLatin1Char(' ') + Text(texts_, TextId::kViewReportConflictNote);
    }
    const auto unassessable = [](const ReportNight& n) {
      const Assessment a = AssessmentOf(n);
      return !a.spo2 || !a.odi;
    };
    if (std::any_of(input_.nights.begin(), input_.nights.end(), unassessable)) {
      note += QLatin1Char(' ') + Text(texts_, TextId::kViewNotAssessableNote);
    }
    y = DrawParagraph(p_, Left(), y + 1 * kMm, Width(), note) + 4 * kMm;
    if (input_.nights.size() > 1) {
      DrawTrend(QRectF(Left(), y, Width(), (kTrendHeightMm - 6) * kMm));
      y += kTrendHeightMm * kMm;
    }
    p_.setFont(PointFont(10.5, true));
    y = DrawParagraph(p_, Left(), y, Width(), Text(texts_, TextId::kViewReportInterpretation)) +
        1 * kMm;
    p_.setPen(QPen(Qt::black, 0.3 * kMm));
    p_.drawRect(QRectF(Left(), y, Width(), (kInterpretationHeightMm - 8) * kMm));
    y += (kInterpretationHeightMm - 8) * kMm + 10 * kMm;
    p_.setFont(PointFont(9));
    const double half = Width() / 2;
    for (const auto& [label, x, width] :
         {std::tuple{Text(texts_, TextId::kViewReportSignature), Left(), half * 1.2},
          std::tuple{Text(texts_, TextId::kViewReportSignatureDate), Left() + half * 1.3,
                     half * 0.7}}) {
      const QString text = label + QStringLiteral(": ");
      const double lw = QFontMetricsF(p_.font(), p_.device()).horizontalAdvance(text);
      p_.setPen(Qt::black);
      p_.drawText(QRectF(x, y - LineHeight(p_, 1), lw, LineHeight(p_, 1)),
                  Qt::AlignLeft | Qt::AlignBottom, text);
      p_.setPen(QPen(Qt::black, 0.2 * kMm));
      p_.drawLine(QLineF(x + lw, y, x + width, y));
    }
    p_.setPen(Qt::black);
    p_.setFont(PointFont(8.5, true));
    DrawParagraph(p_, Left(), y + 5 * kMm, Width(), Text(texts_, TextId::kViewReportScreening));
  }

  // ODI3 and ODI4 night by night on the left, T90 on the right.
  void DrawTrend(const QRectF& area) {
    p_.setFont(PointFont(10.5, true));
    const double title = DrawParagraph(p_, area.left(), area.top(), area.width(),
                                       Text(texts_, TextId::kViewReportTrend)) -
                         area.top();
    p_.setFont(PointFont(7.5));
    const QRectF plots = area.adjusted(0, title + 2 * kMm, 0, 0);
    const double gap = 12 * kMm;
    const double w = (plots.width() - gap) / 2;
    // A figure that cannot be judged is no point of the trend.
    const auto values = [&](auto member, bool odi) {
      std::vector<std::optional<double>> v;
      for (const ReportNight& n : input_.nights) {
        const Assessment a = AssessmentOf(n);
        v.push_back(a.spo2 && (a.odi || !odi) ? member(n.summary) : std::nullopt);
      }
      return v;
    };
    DrawTrendPlot(QRectF(plots.left(), plots.top(), w, plots.height()),
                  {QStringLiteral("ODI3"), QStringLiteral("ODI4")},
                  QStringLiteral("(%1)").arg(Text(texts_, TextId::kViewUnitPerHour)),
                  {values([](const RecordingSummary& s) { return s.odi3; }, true),
                   values([](const RecordingSummary& s) { return s.odi4; }, true)},
                  {kBarColour, kOdi4Colour}, 5);
    DrawTrendPlot(QRectF(plots.left() + w + gap, plots.top(), w, plots.height()),
                  {QStringLiteral("T90")}, QStringLiteral("(%)"),
                  {values([](const RecordingSummary& s) { return s.t90Percent; }, false)},
                  {kLowBarColour}, 10);
  }

  // The title names each series in its colour, then the unit.
  void DrawTrendPlot(const QRectF& area, const QStringList& names, const QString& unit,
                     const std::vector<std::vector<std::optional<double>>>& series,
                     const std::vector<QColor>& colours, double step) {
    const double text = LineHeight(p_, 1.0);
    const QFontMetricsF fm(p_.font(), p_.device());
    double titleX = area.left();
    for (int i = 0; i <= names.size(); ++i) {
      const bool isUnit = i == names.size();
      const QString part = (isUnit ? unit : names[i]) + QLatin1Char(' ');
      p_.setPen(isUnit ? QColor(Qt::black) : colours[static_cast<std::size_t>(i)]);
      p_.drawText(QRectF(titleX, area.top(), area.width(), text), Qt::AlignLeft, part);
      titleX += fm.horizontalAdvance(part);
    }
    p_.setPen(Qt::black);
    const QRectF plot = area.adjusted(8 * kMm, text * 1.3, -2 * kMm, -text * 1.4);
    double top = step;
    for (const auto& line : series) {
      for (const auto& v : line) {
        if (v) top = std::max(top, std::ceil(*v / step) * step);
      }
    }
    p_.setPen(QPen(QColor(0xe0, 0xe0, 0xe0), 0.2 * kMm));
    const int ticks = 4;
    for (int t = 0; t <= ticks; ++t) {
      const double y = plot.bottom() - plot.height() * t / ticks;
      p_.drawLine(QLineF(plot.left(), y, plot.right(), y));
      p_.setPen(Qt::black);
      p_.drawText(QRectF(area.left(), y - text / 2, 7 * kMm, text),
                  Qt::AlignRight | Qt::AlignVCenter, QString::number(top * t / ticks, 'g', 3));
      p_.setPen(QPen(QColor(0xe0, 0xe0, 0xe0), 0.2 * kMm));
    }
    const std::size_t n = input_.nights.size();
    const auto xOf = [&](std::size_t i) {
      return plot.left() + plot.width() * (static_cast<double>(i) + 0.5) / static_cast<double>(n);
    };
    p_.setPen(Qt::black);
    // As many dates as fit side by side, evenly spaced.
    const double slot = plot.width() / static_cast<double>(n);
    const double label = p_.fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 2 * kMm;
    const std::size_t labelEvery =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(label / slot)));
    for (std::size_t i = 0; i < n; i += labelEvery) {
      p_.drawText(QRectF(xOf(i) - 12 * kMm, plot.bottom() + 0.5 * kMm, 24 * kMm, text),
                  Qt::AlignHCenter | Qt::AlignTop, ShortName(texts_, input_.nights[i]).left(10));
    }
    p_.setPen(QPen(QColor(0x60, 0x60, 0x60), 0.2 * kMm));
    p_.drawRect(plot);
    p_.setRenderHint(QPainter::Antialiasing, true);
    for (std::size_t s = 0; s < series.size(); ++s) {
      p_.setPen(QPen(colours[s], 0.5 * kMm));
      p_.setBrush(colours[s]);
      std::optional<QPointF> last;
      for (std::size_t i = 0; i < n; ++i) {
        if (!series[s][i]) {
          last.reset();
          continue;
        }
        const QPointF at(xOf(i), plot.bottom() - plot.height() * *series[s][i] / top);
        if (last) p_.drawLine(QLineF(*last, at));
        p_.drawEllipse(at, 0.8 * kMm, 0.8 * kMm);
        last = at;
      }
    }
    p_.setBrush(Qt::NoBrush);
    p_.setPen(Qt::black);
  }

  // The summary figures in two columns of label and value.
  double DrawFigures(double y, const std::vector<Figure>& figures) {
    p_.setFont(PointFont(8.5));
    const QFontMetricsF fm(p_.font(), p_.device());
    const double line = fm.height() * 1.25;
    const auto rows = static_cast<int>((figures.size() + 1) / 2);
    const double column = Width() / 2;
    for (std::size_t i = 0; i < figures.size(); ++i) {
      const auto col = static_cast<double>(static_cast<int>(i) / rows);
      const auto row = static_cast<double>(static_cast<int>(i) % rows);
      const double cx = Left() + col * column;
      const double cy = y + row * line;
      if (static_cast<int>(row) % 2 == 0) {
        p_.fillRect(QRectF(cx, cy, column - fm.height() * 0.5, line), kStripeColour);
      }
      const double pad = fm.height() * 0.3;
      const double valueRight = cx + column - fm.height() * 0.5 - pad;
      p_.drawText(QRectF(cx + pad, cy, column, line), Qt::AlignLeft | Qt::AlignVCenter,
                  figures[i].label);
      p_.drawText(QRectF(valueRight - column, cy, column, line), Qt::AlignRight | Qt::AlignVCenter,
                  figures[i].value);
    }
    return y + rows * line;
  }

  // Time per band, with its share, and the total: the valid time, to the second.
  double DrawBands(double x, double y, double width, const QString& title,
                   const std::int64_t* seconds, std::size_t count, QString (*label)(int),
                   bool spo2) {
    p_.setFont(PointFont(9.5, true));
    y = DrawParagraph(p_, x, y, width, title) + 1 * kMm;
    p_.setFont(PointFont(8.5));
    const QFontMetricsF fm(p_.font(), p_.device());
    const double line = fm.height() * 1.3;
    std::int64_t total = 0;
    for (std::size_t b = 0; b < count; ++b) total += seconds[b];
    const double labelWidth = fm.horizontalAdvance(QStringLiteral("95-100")) + fm.height();
    const double valueWidth =
        fm.horizontalAdvance(QStringLiteral("00:00:00 (100.0 %)")) + fm.height();
    const double barWidth = width - labelWidth - valueWidth;
    const auto row = [&](const QString& name, std::int64_t s, std::optional<QColor> colour) {
      const double share = total > 0 ? static_cast<double>(s) / static_cast<double>(total) : 0;
      p_.drawText(QRectF(x, y, labelWidth - fm.height() * 0.5, line),
                  Qt::AlignRight | Qt::AlignVCenter, name);
      if (colour) {
        p_.fillRect(QRectF(x + labelWidth, y + line * 0.15, barWidth, line * 0.7),
                    QColor(0xee, 0xee, 0xee));
        p_.fillRect(QRectF(x + labelWidth, y + line * 0.15, barWidth * share, line * 0.7), *colour);
      }
      const QString value = total > 0 ? QStringLiteral("%1 (%2 %)")
                                            .arg(DurationText(static_cast<double>(s)))
                                            .arg(share * 100, 0, 'f', 1)
                                      : NoValue(texts_);
      p_.drawText(QRectF(x + labelWidth + barWidth + fm.height() * 0.5, y, valueWidth, line),
                  Qt::AlignLeft | Qt::AlignVCenter, value);
      y += line;
    };
    for (std::size_t b = count; b-- > 0;) {
      const bool low = spo2 ? dovra::kSpo2BandLow[b] < kT90Threshold : (b == 0 || b + 1 == count);
      row(label(static_cast<int>(b)), seconds[b], low ? kLowBarColour : kBarColour);
    }
    p_.setPen(QPen(kRuleColour, 0.2 * kMm));
    p_.drawLine(QLineF(x + labelWidth, y, x + width, y));
    p_.setPen(Qt::black);
    row(Text(texts_, TextId::kViewReportBandTotal), total, std::nullopt);
    return y;
  }

  ChartLayout DrawNight(const ReportNight& night) {
    const double x = Left();
    const double w = Width();
    double y = bodyTop_;
    p_.setPen(Qt::black);
    p_.setFont(PointFont(14, true));
    y = DrawParagraph(p_, x, y, w, NightTitle(texts_, night));
    p_.setFont(PointFont(9));
    const RecordingSummary& s = night.summary;

    if (!night.First().intervalSeconds) {
      y = DrawParagraph(p_, x, y + 1 * kMm, w, Text(texts_, TextId::kViewNoIntervalNote));
    } else if (!night.First().HasClockTimes()) {
      y = DrawParagraph(p_, x, y + 1 * kMm, w, Text(texts_, TextId::kViewNoClockNote));
    }
    const Assessment assessment = AssessmentOf(night);
    const QStringList marks = QualityMarks(texts_, assessment);
    if (!marks.isEmpty()) {
      p_.setFont(PointFont(9, true));
      p_.setPen(kLowBarColour);
      y = DrawParagraph(p_, x, y + 1 * kMm, w, marks.join(QStringLiteral("; ")));
      p_.setPen(Qt::black);
      p_.setFont(PointFont(9));
    }
    y += 2.5 * kMm;
    y = DrawFigures(y, FiguresOf(texts_, s, assessment)) + 4 * kMm;

    p_.setFont(PointFont(7.5));
    const double chartHeight = 72 * kMm;
    const ChartData chart = ChartOfPeriod(night.pieces, s);
    ChartMetrics metrics = MetricsFor(p_, kPdfResolution / 96.0);
    const ChartLayout layout =
        LayOutChartAndLegend(texts_, p_, chart, WholeRecording(chart), QRectF(x, y, w, chartHeight),
                             metrics, spo2Floor_);
    PaintChart(texts_, p_, chart, layout, metrics);
    y += chartHeight + 3 * kMm;

    const BandTimes bands = TimePerBand(night);
    const double column = w / 2 - 3 * kMm;
    const double spo2End = DrawBands(x, y, column, Text(texts_, TextId::kViewReportHistogram),
                                     bands.spo2, dovra::kSpo2Bands, Spo2BandLabel, true);
    const double pulseEnd =
        DrawBands(x + w / 2 + 3 * kMm, y, column, Text(texts_, TextId::kViewReportPulseBands),
                  bands.pulse, dovra::kPulseBands, PulseBandLabel, false);
    y = std::max(spo2End, pulseEnd) + 3 * kMm;
    p_.setFont(PointFont(7));
    DrawParagraph(p_, x, y, w, info_.method);
    return layout;
  }

  void DrawEvents(const PlannedPage& page) {
    double y = bodyTop_;
    y = DrawPageHeading(y, TextId::kViewReportEvents, page);
    p_.setFont(TableFont());
    const double row = LineHeight(p_, 1.45);
    if (events_.empty()) {
      DrawParagraph(p_, Left(), y, Width(), Text(texts_, TextId::kViewReportNoEvents));
      return;
    }
    const std::vector<double> widths = {0.24, 0.1, 0.2, 0.12, 0.1, 0.08, 0.08, 0.08};
    p_.setFont(PointFont(8.5, true));
    DrawTableRow(
        y, row * 2.2, widths,
        {Text(texts_, TextId::kViewReportColDate), QStringLiteral("d\n%"),
         Text(texts_, TextId::kViewFigureStart),
         Text(texts_, TextId::kViewColumnLength) + QStringLiteral("\nh:mm:ss"),
         QStringLiteral("B\n%"), Text(texts_, TextId::kViewReportColNadir) + QStringLiteral("\n%"),
         Text(texts_, TextId::kViewReportColDepth) + QStringLiteral("\n%"), QString()},
        true, false);
    y += row * 2.2;
    p_.setFont(TableFont());
    for (std::size_t i = page.first; i < page.first + page.count; ++i) {
      const EventRow& e = events_[i];
      const ReportNight& n = input_.nights[e.night];
      const std::optional<ClockTime> start =
          n.summary.start
              ? std::optional(*n.summary.start + std::chrono::seconds{e.event->startSeconds})
              : std::nullopt;
      const QString startText =
          start ? ClockText(texts_, start, QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                : QStringLiteral("+") + Seconds(texts_, e.event->startSeconds);
      DrawTableRow(y, row, widths,
                   {ShortName(texts_, n), KindText(texts_, e.event->kind), startText,
                    Seconds(texts_, e.event->LengthSeconds()), QString::number(e.event->baseline),
                    QString::number(e.event->nadir),
                    QString::number(e.event->baseline - e.event->nadir), QString()},
                   false, (i - page.first) % 2 == 0);
      y += row;
    }
  }

  const Texts& texts_;
  QPainter& p_;
  const ReportInput& input_;
  const ReportInfo& info_;
  std::vector<EventRow> events_;
  int spo2Floor_;
  double headerBottom_ = 0;  // the rule under the header, in dots
  double bodyTop_ = 0;
};

}  // namespace

int ReportSpo2Floor(const std::vector<ReportNight>& nights) {
  const std::optional<unsigned> lowest = LowestValidSpo2(nights);
  if (!lowest) return 80;
  return std::clamp(static_cast<int>(*lowest) / 10 * 10, static_cast<int>(kLowestValidSpo2), 90);
}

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
  const auto day = std::chrono::floor<std::chrono::days>(*start);
  const std::chrono::hh_mm_ss clock{*start - day};
  const QString time = QStringLiteral("%1:%2")
                           .arg(clock.hours().count(), 2, 10, QLatin1Char('0'))
                           .arg(clock.minutes().count(), 2, 10, QLatin1Char('0'));
  const QString date = ReportDateText(texts, std::chrono::year_month_day{day});
  switch (night.kind) {
    case PeriodKind::kNight:
      return Text(texts, TextId::kViewReportNightOf)
          .arg(ReportDateText(texts, night.nightDate.value_or(std::chrono::year_month_day{day})));
    case PeriodKind::kDaySleep:
      return Text(texts, TextId::kViewReportSleepOf).arg(date, time);
    default:
      return Text(texts, TextId::kViewReportRecordingOf).arg(date, time);
  }
}

QByteArray RenderReport(const Texts& texts, const ReportInput& input, const ReportInfo& info,
                        std::vector<ReportPage>* pages) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(kPdfResolution);
    writer.setTitle(Text(texts, TextId::kViewReportTitle) +
                    (input.patient.name.empty()
                         ? QString()
                         : QStringLiteral(" - ") + FromUtf8(input.patient.name)));
    writer.setCreator(Text(texts, TextId::kViewReportVersion).arg(info.version));
    QPainter painter(&writer);
    ReportPainter report(texts, painter, input, info);
    const std::vector<PlannedPage> plan = report.Plan();
    const int count = static_cast<int>(plan.size());
    for (int page = 0; page < count; ++page) {
      if (page > 0) writer.newPage();
      ReportPage drawn = report.Draw(plan[static_cast<std::size_t>(page)], page + 1, count);
      if (pages) pages->push_back(std::move(drawn));
    }
  }
  return bytes;
}

Status SaveReport(const Texts& texts, const ReportInput& input, const ReportInfo& info,
                  const std::filesystem::path& target) {
  return WriteFileReplacing(target, RenderReport(texts, input, info));
}

QString PictureCaption(const Texts& texts, const NightView& night, std::size_t recording) {
  const RecordingView& rec = night.recordings.at(recording);
  return Text(texts, TextId::kViewPictureCaption)
      .arg(rec.index)
      .arg(night.recordings.size())
      .arg(rec.start);
}

QImage RenderChartPicture(const Texts& texts, const ChartData& chart, TimeSpan window, QSize size,
                          const QString& caption) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(PointFont(9));
  ChartMetrics metrics = MetricsFor(painter, 1.0);
  QRectF area = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(6, 6, -6, -6);
  if (!caption.isEmpty()) {
    QFont bold = painter.font();
    bold.setBold(true);
    painter.save();
    painter.setFont(bold);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(area.left(), area.top(), area.width(), metrics.textHeight * 1.4),
                     Qt::AlignLeft | Qt::AlignVCenter, caption);
    painter.restore();
    area.setTop(area.top() + metrics.textHeight * 1.6);
  }
  const ChartLayout layout = LayOutChartAndLegend(texts, painter, chart, window, area, metrics);
  PaintChart(texts, painter, chart, layout, metrics);
  return image;
}

Status SaveChartPicture(const Texts& texts, const ChartData& chart, TimeSpan window, QSize size,
                        const std::filesystem::path& target, const QString& caption) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!RenderChartPicture(texts, chart, window, size, caption).save(&buffer, "PNG")) {
    return Error{PathText(target) + ": the picture could not be made"};
  }
  return WriteFileReplacing(target, bytes);
}

}  // namespace dovra::view
