// SPDX-License-Identifier: MIT
// Lays out the report pages and the chart pictures; the chart itself is PaintChart's.
#include "dovra/report.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

#include "dovra/chart_painter.h"
#include "dovra/output_file.h"
#include "dovra/viewer_output.h"
#include "dovra/viewer_texts.h"

namespace dovra::view {

namespace {

constexpr int kPdfResolution = 300;  // dots per inch
constexpr double kMarginMm = 15;

const QColor kRuleColour(0xa0, 0xa0, 0xa0);
const QColor kBarColour(0x1f, 0x5f, 0xbf);
const QColor kLowBarColour(0xd0, 0x60, 0x00);

QFont PointFont(double points, bool bold = false) {
  QFont font(QStringLiteral("Sans Serif"));
  font.setPointSizeF(points);
  font.setBold(bold);
  // No ligatures, so that the PDF's text holds "fi" as two letters when it is searched or copied.
  font.setStyleStrategy(QFont::PreferNoShaping);
  return font;
}

// Draws text into the remaining page from `y` down, wrapped to `width`; returns the new y.
double DrawParagraph(QPainter& p, double x, double y, double width, const QString& text,
                     int flags = Qt::AlignLeft) {
  const QRectF bounds = p.boundingRect(QRectF(x, y, width, 1e6), flags | Qt::TextWordWrap, text);
  p.drawText(QRectF(x, y, width, bounds.height()), flags | Qt::TextWordWrap, text);
  return y + bounds.height();
}

// The summary figures in two columns of label and value.
double DrawFigures(QPainter& p, double x, double y, double width, const RecordingView& rec) {
  const QFontMetricsF fm(p.font(), p.device());
  const double line = fm.height() * 1.25;
  const auto rows = static_cast<int>((rec.figures.size() + 1) / 2);
  const double column = width / 2;
  for (std::size_t i = 0; i < rec.figures.size(); ++i) {
    const auto col = static_cast<double>(static_cast<int>(i) / rows);
    const auto row = static_cast<double>(static_cast<int>(i) % rows);
    const double cx = x + col * column;
    const double cy = y + row * line;
    if (static_cast<int>(row) % 2 == 0) {
      p.fillRect(QRectF(cx, cy, column - fm.height() * 0.5, line), QColor(0xf2, 0xf4, 0xf8));
    }
    const double pad = fm.height() * 0.3;
    const double value_right = cx + column - fm.height() * 0.5 - pad;
    p.drawText(QRectF(cx + pad, cy, column, line), Qt::AlignLeft | Qt::AlignVCenter,
               rec.figures[i].label);
    p.drawText(QRectF(value_right - column, cy, column, line), Qt::AlignRight | Qt::AlignVCenter,
               rec.figures[i].value);
  }
  return y + rows * line;
}

double DrawHistogram(QPainter& p, double x, double y, double width, const RecordingView& rec) {
  const QFontMetricsF fm(p.font(), p.device());
  const double line = fm.height() * 1.3;
  const auto seconds = TimePerSpo2Band(rec.chart);
  double total = 0;
  for (double s : seconds) total += s;
  const double label_width = fm.horizontalAdvance(QStringLiteral("95-100")) + fm.height();
  const double value_width =
      fm.horizontalAdvance(QStringLiteral("00 h 00 min (100.0%)")) + fm.height();
  const double bar_width = width - label_width - value_width;
  for (int band = kSpo2BandCount - 1; band >= 0; --band) {
    const double s = seconds[static_cast<std::size_t>(band)];
    const double share = total > 0 ? s / total : 0;
    p.drawText(QRectF(x, y, label_width - fm.height() * 0.5, line),
               Qt::AlignRight | Qt::AlignVCenter, Spo2BandLabel(band));
    p.fillRect(QRectF(x + label_width, y + line * 0.15, bar_width, line * 0.7),
               QColor(0xee, 0xee, 0xee));
    p.fillRect(QRectF(x + label_width, y + line * 0.15, bar_width * share, line * 0.7),
               kSpo2BandLow[static_cast<std::size_t>(band)] < 90 ? kLowBarColour : kBarColour);
    const QString value =
        total > 0 ? QStringLiteral("%1 (%2%)").arg(DurationText(s)).arg(share * 100, 0, 'f', 1)
                  : Text(TextId::kViewNoValue);
    p.drawText(QRectF(x + label_width + bar_width + fm.height() * 0.5, y, value_width, line),
               Qt::AlignLeft | Qt::AlignVCenter, value);
    y += line;
  }
  return y;
}

void DrawPage(QPainter& p, const NightView& night, const RecordingView& rec, int page, int pages,
              const ReportInfo& info) {
  const double mm = kPdfResolution / 25.4;
  const QRectF area(kMarginMm * mm, kMarginMm * mm, (210 - 2 * kMarginMm) * mm,
                    (297 - 2 * kMarginMm) * mm);
  const double x = area.left();
  const double w = area.width();
  double y = area.top();

  p.setPen(Qt::black);
  p.setFont(PointFont(16, true));
  y = DrawParagraph(p, x, y, w, Text(TextId::kViewReportTitle));
  p.setFont(PointFont(11, true));
  y = DrawParagraph(p, x, y + 1 * mm, w,
                    Text(TextId::kViewReportRecording).arg(rec.index).arg(night.recordings.size()));
  p.setFont(PointFont(10));
  y = DrawParagraph(
      p, x, y + 2 * mm, w,
      QStringLiteral("%1: %2     %3: %4     %5: %6")
          .arg(Text(TextId::kViewReportModel), night.model, Text(TextId::kViewFigureStart),
               rec.start, Text(TextId::kViewFigureEnd), rec.end));
  if (!rec.note.isEmpty()) y = DrawParagraph(p, x, y + 1 * mm, w, rec.note);
  y += 3 * mm;
  p.setPen(QPen(kRuleColour, 0.3 * mm));
  p.drawLine(QLineF(x, y, x + w, y));
  y += 3 * mm;

  p.setPen(Qt::black);
  p.setFont(PointFont(9.5));
  y = DrawFigures(p, x, y, w, rec) + 5 * mm;

  p.setFont(PointFont(8));
  const double chart_height = 100 * mm;
  const QRectF chart_area(x, y, w, chart_height);
  ChartMetrics metrics = MetricsFor(p, kPdfResolution / 96.0);
  const ChartLayout layout =
      LayOutChartAndLegend(p, rec.chart, WholeRecording(rec.chart), chart_area, metrics);
  PaintChart(p, rec.chart, layout, metrics);
  y += chart_height + 5 * mm;

  p.setPen(Qt::black);
  p.setFont(PointFont(10, true));
  y = DrawParagraph(p, x, y, w, Text(TextId::kViewReportHistogram)) + 1.5 * mm;
  p.setFont(PointFont(9));
  y = DrawHistogram(p, x, y, w * 0.8, rec) + 4 * mm;

  p.setFont(PointFont(8));
  y = DrawParagraph(p, x, y, w, info.method);

  // The footer: where the data came from and what made the page.
  const QFontMetricsF fm(p.font(), p.device());
  const double footer = area.bottom() - fm.height() * 2.4;
  p.setPen(QPen(kRuleColour, 0.3 * mm));
  p.drawLine(QLineF(x, footer - 1.5 * mm, x + w, footer - 1.5 * mm));
  p.setPen(Qt::black);
  DrawParagraph(p, x, footer, w * 0.8,
                QStringLiteral("%1: %2").arg(Text(TextId::kViewReportSource), night.source));
  DrawParagraph(p, x, footer + fm.height() * 1.2, w * 0.8,
                Text(TextId::kViewReportVersion).arg(info.version));
  DrawParagraph(p, x, footer + fm.height() * 1.2, w,
                Text(TextId::kViewReportPage).arg(page).arg(pages), Qt::AlignRight);
}

}  // namespace

QByteArray RenderReport(const NightView& night, const std::vector<std::size_t>& recordings,
                        const ReportInfo& info) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(kPdfResolution);
    writer.setTitle(Text(TextId::kViewReportTitle) + QStringLiteral(" - ") + night.source);
    writer.setCreator(Text(TextId::kViewReportVersion).arg(info.version));
    QPainter painter(&writer);
    const int pages = static_cast<int>(recordings.size());
    for (int page = 0; page < pages; ++page) {
      if (page > 0) writer.newPage();
      DrawPage(painter, night, night.recordings.at(recordings[static_cast<std::size_t>(page)]),
               page + 1, pages, info);
    }
  }
  return bytes;
}

Status SaveReport(const NightView& night, const std::vector<std::size_t>& recordings,
                  const ReportInfo& info, const std::filesystem::path& target) {
  return WriteFileReplacing(target, RenderReport(night, recordings, info));
}

QString PictureCaption(const NightView& night, std::size_t recording) {
  const RecordingView& rec = night.recordings.at(recording);
  return Text(TextId::kViewPictureCaption)
      .arg(rec.index)
      .arg(night.recordings.size())
      .arg(rec.start);
}

QImage RenderChartPicture(const ChartData& chart, TimeSpan window, QSize size,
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
    painter.drawText(QRectF(area.left(), area.top(), area.width(), metrics.text_height * 1.4),
                     Qt::AlignLeft | Qt::AlignVCenter, caption);
    painter.restore();
    area.setTop(area.top() + metrics.text_height * 1.6);
  }
  const ChartLayout layout = LayOutChartAndLegend(painter, chart, window, area, metrics);
  PaintChart(painter, chart, layout, metrics);
  return image;
}

Status SaveChartPicture(const ChartData& chart, TimeSpan window, QSize size,
                        const std::filesystem::path& target, const QString& caption) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!RenderChartPicture(chart, window, size, caption).save(&buffer, "PNG")) {
    return Error{PathText(target) + ": the picture could not be made"};
  }
  return WriteFileReplacing(target, bytes);
}

}  // namespace dovra::view
