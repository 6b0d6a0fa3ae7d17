// SPDX-License-Identifier: MIT
// The chart pictures: a PNG of the chart as the screen shows it, named by its recording.
#include <QBuffer>
#include <QPainter>

#include "dovra/chart_painter.h"
#include "dovra/replacing_file.h"
#include "dovra/report.h"
#include "dovra/viewer_output.h"
#include "dovra/viewer_texts.h"
#include "report_parts.h"

namespace dovra::view {

// Draws a chart into an image in memory and writes it to disk as a PNG. SaveChartPicture has
// RenderChartPicture paint the image, encodes it into a byte array and only then hands the bytes
// to WriteFileReplacing, so a failed encoding never reaches the target. The caption is made apart
// by PictureCaption and comes in as a plain string, which may be empty.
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
  painter.setFont(report::PointFont(9));
  ChartMetrics metrics = MetricsFor(painter, 1.0);
  QRectF area = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(6, 6, -6, -6);
  // The caption's box is 1.4 text heights high and the chart starts 1.6 below the old top: a text
  // height of 10 gives a box of 14 and a gap of 2.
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
  // An empty `size` ends here too: its image is null and cannot be saved.
  if (!RenderChartPicture(texts, chart, window, size, caption).save(&buffer, "PNG")) {
    return Error{PathText(target) + ": the picture could not be made"};
  }
  return WriteFileReplacing(target, bytes);
}

}  // namespace dovra::view
