// SPDX-License-Identifier: MIT
// The parts the viewer's two windows share.
#include "window_parts.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QVBoxLayout>

#include "dovra/chart_view.h"
#include "dovra/viewer_texts.h"

namespace dovra::view {

// Passes paths and Qt strings through UTF-16 both ways, so non-ASCII file names don't depend on
// the locale's narrow encoding, and builds the chart pane and the modal boxes, which block their
// caller until closed.
std::filesystem::path PathOf(const QString& text) {
  return std::filesystem::path(text.toStdU16String());
}

QString TextOf(const std::filesystem::path& path) {
  return QString::fromStdU16String(path.u16string());
}

ChartPane::ChartPane(Texts texts, QWidget* parent)
    : QWidget(parent), note_(new QLabel), chart_(new ChartView(texts)) {
  chart_->setObjectName(QStringLiteral("chart"));
  note_->setObjectName(QStringLiteral("note"));
  note_->setWordWrap(true);
  note_->setStyleSheet(QStringLiteral("color: #a04000;"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The labels and chart are created without a parent; adding them to this pane's layout makes the
  // pane their owner, so it deletes them.
  layout->addWidget(note_);
  // Stretch 1 against the note's 0 gives the chart the spare height.
  layout->addWidget(chart_, 1);
}

void ChartPane::Show(const RecordingView& recording) {
  chart_->SetData(recording.chart);
  note_->setText(recording.note);
  // A hidden widget takes no room in the layout, so without a note the chart fills the pane.
  note_->setVisible(!recording.note.isEmpty());
}

void TellUser(const Texts& texts, QWidget* parent, const QString& text, bool failure) {
  QMessageBox box(failure ? QMessageBox::Warning : QMessageBox::Information,
                  Text(texts, TextId::kViewProgramName), text, QMessageBox::Ok, parent);
  box.exec();
}

bool AskUser(const Texts& texts, QWidget* parent, const QString& question, const QString& name) {
  QMessageBox box(QMessageBox::Question, Text(texts, TextId::kViewProgramName), question,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setObjectName(name);
  box.setDefaultButton(QMessageBox::No);
  // Escape or closing the box counts as No, so only an explicit Yes returns true.
  return box.exec() == QMessageBox::Yes;
}

void AcceptFileDrag(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // The emptiness test must come first, as front() needs an element. Only the first URL counts: a
  // web link followed by a local file is not accepted.
  if (!urls.isEmpty() && urls.front().isLocalFile()) event->acceptProposedAction();
}

}  // namespace dovra::view
