// SPDX-License-Identifier: MIT
// Plans and draws the report's pages: the header and footer of every page, the overview, the
// nights (report_night.cpp) and the list of events.
#include "dovra/report.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "dovra/viewer_output.h"
#include "dovra/viewer_texts.h"
#include "report_parts.h"

namespace dovra::view {

namespace {

using namespace report;

constexpr double kTrendHeightMm = 56;
constexpr double kInterpretationHeightMm = 42;
constexpr double kTailTextMm = 30;  // the signature line and the screening note

const QColor kRuleColour(0xa0, 0xa0, 0xa0);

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

// One event of the list: its night and its index in the night's events.
struct EventRow {
  std::size_t night;
  std::size_t index;
};

std::vector<EventRow> EventRows(const ReportInput& input) {
  std::vector<EventRow> rows;
  for (std::size_t n = 0; n < input.nights.size(); ++n) {
    for (std::size_t e = 0; e < input.nights[n].summary.events.size(); ++e) rows.push_back({n, e});
  }
  return rows;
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
  std::size_t first = 0;         // a night's index, or the first row of a table
  std::size_t count = 0;         // rows of a table
  bool last = false;             // the last page of its kind: the overview's tail goes there
  std::vector<NightPart> parts;  // a night's page: what it holds
};

QString DateText(const Texts& texts, const std::optional<std::chrono::year_month_day>& date) {
  return date ? ReportDateText(texts, *date) : QString();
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

// The overview's columns and the list of events', as shares of the width.
const std::vector<double> kOverviewColumns = {0.19, 0.085, 0.065, 0.065, 0.065, 0.06,
                                              0.09, 0.06,  0.085, 0.065, 0.09,  0.08};
const std::vector<double> kEventColumns = {0.05, 0.17, 0.19, 0.09, 0.05, 0.07, 0.07, 0.1, 0.21};

class ReportPainter {
 public:
  ReportPainter(const Texts& texts, QPainter& p, const ReportInput& input, const ReportInfo& info)
      : texts_(texts),
        p_(p),
        input_(input),
        info_(info),
        events_(EventRows(input)),
        spo2Floor_(ReportSpo2Floor(input.nights)) {
    for (const ReportNight& n : input.nights) {
      nights_.push_back(std::make_unique<NightPages>(texts, n, info.method, spo2Floor_));
    }
    // The tallest page's header, so that every page's body starts at one place.
    double bottom = LayOutHeader(nullptr, false);
    for (const ReportNight& n : input_.nights) bottom = std::max(bottom, LayOutHeader(&n, false));
    headerBottom_ = std::max(kHeaderBottomMm * kMm, bottom + 1.5 * kMm);
    bodyTop_ = headerBottom_ + kBodyGapMm * kMm;
  }

  std::vector<PlannedPage> Plan() {
    std::vector<PlannedPage> plan;
    Canvas measure(p_, nullptr);
    // The overview: the table, and after its last rows the trend, the box and the signature.
    p_.setFont(TableFont());
    const double row = LineHeight(p_, 1.45);
    const double tableTop = OverviewHeadingHeight() + TableHeadHeight();
    const double body = kBodyBottomMm * kMm - bodyTop_;
    const double tail = (input_.nights.size() > 1 ? kTrendHeightMm * kMm : 0) +
                        (kInterpretationHeightMm + kTailTextMm) * kMm + row * 3;
    const auto rowsWithTail =
        static_cast<std::size_t>(std::max(0.0, (body - tableTop - tail) / row));
    const auto rowsAlone = static_cast<std::size_t>(std::max(1.0, (body - tableTop) / row));
    const auto overview = SplitRows(input_.nights.size(), rowsWithTail, rowsAlone);
    for (std::size_t i = 0; i < overview.size(); ++i) {
      plan.push_back({ReportPageKind::kOverview,
                      overview[i].first,
                      overview[i].second,
                      i + 1 == overview.size(),
                      {}});
    }
    // Each night on as many pages as its parts need; its trace rows' pages are kept for the
    // list of events.
    rowPages_.assign(input_.nights.size(), {});
    for (std::size_t n = 0; n < input_.nights.size(); ++n) {
      const auto pages = nights_[n]->Plan(measure, body);
      rowPages_[n].assign(nights_[n]->Rows().size(), 0);
      for (std::size_t k = 0; k < pages.size(); ++k) {
        for (const NightPart& part : pages[k]) {
          if (part.kind == NightPartKind::kTrace) {
            rowPages_[n][part.first] = static_cast<int>(plan.size()) + 1;
          }
        }
        plan.push_back({k == 0 ? ReportPageKind::kNight : ReportPageKind::kTrace, n, 0,
                        n + 1 == input_.nights.size() && k + 1 == pages.size(), pages[k]});
      }
    }
    if (input_.events) {
      // A little room above the footer's rule.
      const auto perPage =
          static_cast<std::size_t>(std::max(1.0, (body - tableTop - 2 * kMm) / row));
      const auto events = SplitRows(events_.size(), perPage, perPage);
      for (std::size_t i = 0; i < events.size(); ++i) {
        plan.push_back({ReportPageKind::kEvents,
                        events[i].first,
                        events[i].second,
                        i + 1 == events.size(),
                        {}});
      }
    }
    return plan;
  }

  ReportPage Draw(const PlannedPage& page, int number, int pages) {
    const bool night = page.kind == ReportPageKind::kNight || page.kind == ReportPageKind::kTrace;
    DrawHeader(number, pages, night ? &input_.nights[page.first] : nullptr);
    ReportPage drawn{page.kind, night ? page.first : 0, {}, {}, {}, {}};
    Canvas canvas(p_, &drawn.texts);
    switch (page.kind) {
      case ReportPageKind::kOverview:
        drawn.trend = DrawOverview(canvas, page);
        break;
      case ReportPageKind::kNight:
      case ReportPageKind::kTrace: {
        double y = bodyTop_;
        if (page.kind == ReportPageKind::kTrace) {
          p_.setFont(PointFont(10.5, true));
          y = canvas.Paragraph(Left(), y, Width(),
                               NightTitle(texts_, input_.nights[page.first]) + QLatin1Char(' ') +
                                   Text(texts_, TextId::kViewReportContinued)) +
              2 * kMm;
        }
        nights_[page.first]->Draw(canvas, page.parts, y, drawn.trace);
        break;
      }
      case ReportPageKind::kEvents:
        drawn.events = DrawEvents(canvas, page);
        break;
    }
    DrawFooter(night ? &input_.nights[page.first] : nullptr);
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

  // A table's heading: up to three lines of words and a unit.
  double TableHeadHeight() {
    p_.save();
    p_.setFont(PointFont(8, true));
    const double h = LineHeight(p_, 3.3);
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

  double DrawHeading(Canvas& c, double y, const QString& text) {
    p_.setFont(PointFont(13, true));
    const double h = OverviewHeadingHeight();
    c.Text(QRectF(Left(), y, Width(), h), Qt::AlignLeft | Qt::AlignVCenter, text);
    return y + h;
  }

  // A heading of a part that runs over several pages, marked as continued after its first.
  double DrawPageHeading(Canvas& c, double y, TextId id, const PlannedPage& page) {
    QString heading = Text(texts_, id);
    if (page.first > 0) heading += QLatin1Char(' ') + Text(texts_, TextId::kViewReportContinued);
    return DrawHeading(c, y, heading);
  }

  // The key figures of every night, a row a night, then on the last page the notes, the trend,
  // the box for the interpretation and the signature.
  std::vector<TrendMark> DrawOverview(Canvas& c, const PlannedPage& page) {
    double y = bodyTop_;
    y = DrawPageHeading(c, y, TextId::kViewReportOverview, page);
    bool marked = false;
    y = DrawOverviewTable(c, page, y, marked);
    if (!page.last) return {};
    p_.setFont(PointFont(7.5));
    y += 1 * kMm;
    for (const QString& note : OverviewNotes(marked)) y = c.Paragraph(Left(), y, Width(), note);
    y += 4 * kMm;
    std::vector<TrendMark> trend;
    if (input_.nights.size() > 1) {
      p_.setFont(PointFont(10.5, true));
      const double top =
          c.Paragraph(Left(), y, Width(), Text(texts_, TextId::kViewReportTrend)) + 1 * kMm;
      p_.setFont(PointFont(7.5));
      trend = DrawNightsTrend(c, texts_, input_.nights,
                              QRectF(Left(), top, Width(), y + (kTrendHeightMm - 4) * kMm - top));
      y += kTrendHeightMm * kMm;
    }
    DrawInterpretationAndSignature(c, y);
    return trend;
  }

  // The overview's table from `y` on: its head, then the page's nights; `marked` where a night's
  // T88 carries the mark. Returns the y below it.
  double DrawOverviewTable(Canvas& c, const PlannedPage& page, double y, bool& marked) {
    p_.setFont(TableFont());
    const double row = LineHeight(p_, 1.45);
    const auto text = [&](TextId id) { return Text(texts_, id); };
    const QString perHour = text(TextId::kViewUnitPerHour);
    const QString hms = QStringLiteral("h:mm:ss");
    const QString percent = QStringLiteral("%");
    p_.setFont(PointFont(8, true));
    const double head = TableHeadHeight();
    DrawTableRow(
        c, y, head, kOverviewColumns,
        {ColumnHead(text(TextId::kViewReportColDate)),
         ColumnHead(text(TextId::kViewReportColValid), hms),
         ColumnHead(text(TextId::kViewReportColValid), percent),
         ColumnHead(QStringLiteral("ODI4"), perHour), ColumnHead(QStringLiteral("ODI3"), perHour),
         ColumnHead(QStringLiteral("T90"), percent), ColumnHead(QStringLiteral("T88"), hms),
         ColumnHead(QStringLiteral("T88"), percent),
         ColumnHead(text(TextId::kViewReportColT88Longest), hms),
         ColumnHead(text(TextId::kViewReportColNadir2), percent),
         ColumnHead(text(TextId::kViewReportColNadirAt)),
         ColumnHead(text(TextId::kViewReportColMedian), percent)},
        false);
    y += head;
    p_.setFont(TableFont());
    const QString notAssessable = text(TextId::kViewNotAssessableShort);
    const QString long_ = text(TextId::kViewNotAssessable);
    const auto shortly = [&](const QString& v) { return v == long_ ? notAssessable : v; };
    for (std::size_t i = page.first; i < page.first + page.count; ++i) {
      const ReportNight& n = input_.nights[i];
      const KeyFigures k = KeyFiguresOf(texts_, n, nights_[i]->Hours());
      const QString letters = MarkLetters(AssessmentOf(n));
      marked = marked || k.t88Marked;
      const RecordingSummary& s = n.summary;
      const Assessment a = AssessmentOf(n);
      DrawTableRow(
          c, y, row, kOverviewColumns,
          {ShortName(texts_, n) + (n.conflicting ? QStringLiteral(" !") : QString()) +
               (letters.isEmpty() ? QString() : QLatin1Char(' ') + letters),
           k.valid, k.validPercent, shortly(k.odi4), shortly(k.odi3), shortly(k.t90),
           a.spo2 ? Seconds(texts_, s.t88Seconds) + (k.t88Marked ? QStringLiteral(" *") : QString())
                  : notAssessable,
           a.spo2 ? Decimal(texts_, s.t88Percent, 1) : notAssessable, shortly(k.t88Longest),
           shortly(k.nadir), shortly(k.nadirAt), shortly(k.median)},
          (i - page.first) % 2 == 0);
      y += row;
    }
    return y;
  }

  // The notes below the table: the table's own, and one for each mark that a night carries.
  QStringList OverviewNotes(bool marked) const {
    const auto text = [&](TextId id) { return Text(texts_, id); };
    QStringList notes{text(TextId::kViewReportTableNote)};
    const auto any = [&](auto pred) {
      return std::any_of(input_.nights.begin(), input_.nights.end(), pred);
    };
    if (any([](const ReportNight& n) { return n.conflicting; })) {
      notes.push_back(text(TextId::kViewReportConflictNote));
    }
    if (any([](const ReportNight& n) {
          const Assessment a = AssessmentOf(n);
          return !a.spo2 || !a.odi;
        })) {
      notes.push_back(text(TextId::kViewNotAssessableNote));
    }
    if (any([](const ReportNight& n) { return AssessmentOf(n).shortNight; })) {
      notes.push_back(QStringLiteral("a: ") + text(TextId::kViewShortNightMark) + QLatin1Char('.'));
    }
    if (any([](const ReportNight& n) { return AssessmentOf(n).coarse; })) {
      notes.push_back(QStringLiteral("b: ") + text(TextId::kViewCoarseIntervalMark) +
                      QLatin1Char('.'));
    }
    if (marked) notes.push_back(text(TextId::kViewReportT88Mark));
    return notes;
  }

  // The box for the interpretation, the signature and date lines and the screening note, from
  // `y` on.
  void DrawInterpretationAndSignature(Canvas& c, double y) {
    const auto text = [&](TextId id) { return Text(texts_, id); };
    p_.setFont(PointFont(10.5, true));
    y = c.Paragraph(Left(), y, Width(), text(TextId::kViewReportInterpretation)) + 1 * kMm;
    p_.setPen(QPen(Qt::black, 0.3 * kMm));
    p_.drawRect(QRectF(Left(), y, Width(), (kInterpretationHeightMm - 8) * kMm));
    y += (kInterpretationHeightMm - 8) * kMm + 10 * kMm;
    p_.setFont(PointFont(9));
    const double half = Width() / 2;
    for (const auto& [label, x, width] :
         {std::tuple{text(TextId::kViewReportSignature), Left(), half * 1.2},
          std::tuple{text(TextId::kViewReportSignatureDate), Left() + half * 1.3, half * 0.7}}) {
      const QString t = label + QStringLiteral(": ");
      const double lw = c.TextWidth(t) + 0.5 * kMm;
      p_.setPen(Qt::black);
      c.Text(QRectF(x, y - LineHeight(p_, 1.1), lw, LineHeight(p_, 1.1)),
             Qt::AlignLeft | Qt::AlignBottom, t);
      p_.setPen(QPen(Qt::black, 0.2 * kMm));
      p_.drawLine(QLineF(x + lw, y, x + width, y));
    }
    p_.setPen(Qt::black);
    p_.setFont(PointFont(8.5, true));
    c.Paragraph(Left(), y + 5 * kMm, Width(), text(TextId::kViewReportScreening));
  }

  // One row an event, numbered in its night as on its trace row, with the page and hour of
  // that row.
  std::vector<EventListRow> DrawEvents(Canvas& c, const PlannedPage& page) {
    double y = bodyTop_;
    y = DrawPageHeading(c, y, TextId::kViewReportEvents, page);
    p_.setFont(TableFont());
    const double row = LineHeight(p_, 1.45);
    if (events_.empty()) {
      c.Paragraph(Left(), y, Width(), Text(texts_, TextId::kViewReportNoEvents));
      return {};
    }
    const auto text = [&](TextId id) { return Text(texts_, id); };
    const QString percent = QStringLiteral("%");
    p_.setFont(PointFont(8, true));
    const double head = TableHeadHeight();
    DrawTableRow(
        c, y, head, kEventColumns,
        {ColumnHead(text(TextId::kViewReportColNumber)),
         ColumnHead(text(TextId::kViewReportColNight)), ColumnHead(text(TextId::kViewFigureStart)),
         ColumnHead(text(TextId::kViewColumnLength), QStringLiteral("h:mm:ss")),
         ColumnHead(QStringLiteral("B"), percent),
         ColumnHead(text(TextId::kViewReportColNadir), percent),
         ColumnHead(text(TextId::kViewReportColDepth), percent), ColumnHead(QStringLiteral("4%")),
         ColumnHead(text(TextId::kViewReportColChart))},
        false);
    y += head;
    p_.setFont(TableFont());
    std::vector<EventListRow> listed;
    for (std::size_t i = page.first; i < page.first + page.count; ++i) {
      const EventRow& e = events_[i];
      const ReportNight& n = input_.nights[e.night];
      const Desaturation& event = n.summary.events[e.index];
      const std::optional<ClockTime> start =
          n.summary.start
              ? std::optional(*n.summary.start + std::chrono::seconds{event.startSeconds})
              : std::nullopt;
      const QString startText =
          start ? ClockText(texts_, start, QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                : QStringLiteral("+") + Seconds(texts_, event.startSeconds);
      // The row it is drawn on: the one whose hour holds its start.
      const auto& rows = nights_[e.night]->Rows();
      EventListRow entry{e.night, static_cast<int>(e.index + 1), 0, {}};
      for (std::size_t r = 0; r < rows.size(); ++r) {
        if (std::find(rows[r].events.begin(), rows[r].events.end(), e.index) !=
            rows[r].events.end()) {
          entry.page = rowPages_[e.night][r];
          entry.hour = rows[r].hour;
        }
      }
      const QString mark = event.kind == EventKind::kAt4         ? QStringLiteral("4%")
                           : event.kind == EventKind::kProlonged ? text(TextId::kViewEventProlonged)
                                                                 : QString();
      DrawTableRow(
          c, y, row, kEventColumns,
          {QString::number(entry.number), ShortName(texts_, n), startText,
           Seconds(texts_, event.LengthSeconds()), QString::number(event.baseline),
           QString::number(event.nadir), QString::number(event.baseline - event.nadir), mark,
           entry.page > 0 ? text(TextId::kViewReportDrawnAt).arg(entry.page).arg(entry.hour)
                          : NoValue(texts_)},
          (i - page.first) % 2 == 0);
      listed.push_back(entry);
      y += row;
    }
    return listed;
  }

  const Texts& texts_;
  QPainter& p_;
  const ReportInput& input_;
  const ReportInfo& info_;
  std::vector<EventRow> events_;
  int spo2Floor_;
  double headerBottom_ = 0;  // the rule under the header, in dots
  double bodyTop_ = 0;
  std::vector<std::unique_ptr<NightPages>> nights_;
  std::vector<std::vector<int>> rowPages_;  // each night's trace rows' pages, from 1
};

}  // namespace

int ReportSpo2Floor(const std::vector<ReportNight>& nights) {
  const std::optional<unsigned> lowest = LowestValidSpo2(nights);
  if (!lowest) return 80;
  return std::clamp(static_cast<int>(*lowest) / 10 * 10, static_cast<int>(kLowestValidSpo2), 90);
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

}  // namespace dovra::view
