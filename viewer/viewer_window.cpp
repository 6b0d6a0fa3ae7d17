// SPDX-License-Identifier: MIT
// The main window's widgets, menus, file handling and drag and drop.
#include "dovra/viewer_window.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dovra/chart_view.h"
#include "dovra/qt_text.h"
#include "dovra/replacing_file.h"
#include "dovra/report_dialog.h"
#include "dovra/viewer_export.h"
#include "dovra/viewer_texts.h"

namespace dovra::view {

namespace fs = std::filesystem;

namespace {

std::filesystem::path PathOf(const QString& text) {
  return std::filesystem::path(text.toStdU16String());
}

QString TextOf(const std::filesystem::path& path) {
  return QString::fromStdU16String(path.u16string());
}

}  // namespace

ViewerWindow::ViewerWindow(ReportInfo info, QWidget* parent)
    : QMainWindow(parent), info_(std::move(info)) {
  setWindowTitle(Text(TextId::kViewProgramName));
  setAcceptDrops(true);

  auto* hint = new QLabel(Text(TextId::kViewDropHint));
  hint->setAlignment(Qt::AlignCenter);
  hint->setWordWrap(true);

  list_ = new QTreeWidget;
  list_->setObjectName(QStringLiteral("recordings"));
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setHeaderLabels({Text(TextId::kViewColumnRecording), Text(TextId::kViewColumnStart),
                          Text(TextId::kViewColumnLength), Text(TextId::kViewColumnInterval),
                          Text(TextId::kViewColumnOdi3), Text(TextId::kViewColumnT90),
                          Text(TextId::kViewColumnSpo2Min)});
  list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  list_->header()->setStretchLastSection(false);
  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item) ShowRecording(static_cast<std::size_t>(list_->indexOfTopLevelItem(item)));
  });

  chart_ = new ChartView;
  chart_->setObjectName(QStringLiteral("chart"));
  note_ = new QLabel;
  note_->setObjectName(QStringLiteral("note"));
  note_->setWordWrap(true);
  note_->setStyleSheet(QStringLiteral("color: #a04000;"));
  auto* chart_column = new QWidget;
  auto* chart_layout = new QVBoxLayout(chart_column);
  chart_layout->setContentsMargins(0, 0, 0, 0);
  chart_layout->addWidget(note_);
  chart_layout->addWidget(chart_, 1);

  figures_panel_ = new QWidget;
  figures_panel_->setObjectName(QStringLiteral("figures"));
  figures_ = new QFormLayout(figures_panel_);
  figures_->setLabelAlignment(Qt::AlignLeft);

  splitter_ = new QSplitter;
  auto* splitter = splitter_;
  splitter->addWidget(list_);
  splitter->addWidget(chart_column);
  splitter->addWidget(figures_panel_);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setStretchFactor(2, 0);
  splitter->setChildrenCollapsible(false);

  stack_ = new QStackedWidget;
  stack_->addWidget(hint);
  stack_->addWidget(splitter);
  setCentralWidget(stack_);
  BuildMenus();
  UpdateActions();
}

void ViewerWindow::showEvent(QShowEvent* event) {
  // Fitted once, when it first appears: with what it shows by then, before the screen has it.
  if (!fitted_) {
    fitted_ = true;
    FitToScreen();
  }
  QMainWindow::showEvent(event);
}

void ViewerWindow::FitToScreen() {
  if (layout()) layout()->activate();
  const QRect available = screen()->availableGeometry();
  // A screen too small for that gets the window at its smallest, still within the screen.
  const QSize size = QSize(kPreferredWidth, kPreferredHeight)
                         .boundedTo(QSize(available.width() * kScreenShare / 100,
                                          available.height() * kScreenShare / 100))
                         .expandedTo(minimumSizeHint())
                         .expandedTo(minimumSize())
                         .boundedTo(available.size());
  resize(size);
  move(available.center() - QPoint(size.width() / 2, size.height() / 2));
}

void ViewerWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(Text(TextId::kViewMenuFile));
  file->addAction(Text(TextId::kViewOpen), QKeySequence::Open, this, [this] { ChooseAndOpen(); });
  file->addSeparator();
  file_actions_.push_back(file->addAction(Text(TextId::kViewSaveReport), QKeySequence::Print, this,
                                          [this] { ChooseAndSaveReport(); }));
  file_actions_.push_back(
      file->addAction(Text(TextId::kViewSavePicture), this, [this] { ChooseAndSavePicture(); }));
  file->addSeparator();
  file_actions_.push_back(
      file->addAction(Text(TextId::kViewExportEdf), this, [this] { ChooseAndExport(kExportEdf); }));
  file_actions_.push_back(file->addAction(Text(TextId::kViewExportOscar), this,
                                          [this] { ChooseAndExport(kExportOscar); }));
  file_actions_.push_back(file->addAction(Text(TextId::kViewExportTimeline), this,
                                          [this] { ChooseAndExport(kExportTimeline); }));
  file->addSeparator();
  file->addAction(Text(TextId::kViewQuit), QKeySequence::Quit, this, [this] { close(); });
  // Names for the tests, in the order added above.
  const char* names[] = {"saveReport", "savePicture", "exportEdf", "exportOscar", "exportTimeline"};
  for (std::size_t i = 0; i < std::size(names); ++i) file_actions_[i]->setObjectName(names[i]);

  QMenu* view = menuBar()->addMenu(Text(TextId::kViewMenuView));
  file_actions_.push_back(
      view->addAction(Text(TextId::kViewZoomIn), QKeySequence::ZoomIn, chart_, &ChartView::ZoomIn));
  file_actions_.push_back(view->addAction(Text(TextId::kViewZoomOut), QKeySequence::ZoomOut, chart_,
                                          &ChartView::ZoomOut));
  file_actions_.push_back(view->addAction(Text(TextId::kViewZoomAll), QKeySequence(Qt::Key_Home),
                                          chart_, &ChartView::ShowAll));

  QMenu* help = menuBar()->addMenu(Text(TextId::kViewMenuHelp));
  help->addAction(Text(TextId::kViewAbout), this, [this] {
    QMessageBox::about(this, Text(TextId::kViewAbout).remove(QLatin1Char('&')),
                       QStringLiteral("<b>%1</b><p>%2</p><p>%3</p>")
                           .arg(Text(TextId::kViewReportVersion).arg(info_.version),
                                Text(TextId::kViewUsageDescription), info_.method.toHtmlEscaped()));
  });
}

void ViewerWindow::UpdateActions() {
  const bool open = night_ && !night_->recordings.empty();
  for (QAction* action : file_actions_) action->setEnabled(open);
}

Status ViewerWindow::OpenFile(const std::filesystem::path& path) {
  Result<NightView> night = OpenNightFile(path);
  if (!night) return night.error();
  night_ = std::move(night.value());
  path_ = path;
  list_->clear();
  for (const RecordingView& rec : night_->recordings) {
    auto* item = new QTreeWidgetItem;
    for (int c = 0; c < kColumnCount; ++c) {
      item->setText(c, rec.row[static_cast<std::size_t>(c)]);
      if (c != kColStart) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
    list_->addTopLevelItem(item);
  }
  stack_->setCurrentIndex(1);
  setWindowTitle(QStringLiteral("%1 - %2").arg(QFileInfo(TextOf(path)).fileName(),
                                               Text(TextId::kViewProgramName)));
  statusBar()->showMessage(night_->source);
  UpdateActions();
  if (!night_->recordings.empty()) SelectRecording(0);
  FitListToItsColumns();
  // The keys zoom and pan the chart at once; Tab goes to the list.
  chart_->setFocus(Qt::OtherFocusReason);
  return {};
}

void ViewerWindow::FitListToItsColumns() {
  // Wide enough for every column, so that no figure of the list hides behind a scroll bar.
  const QFontMetrics fm(list_->font());
  const int padding = fm.horizontalAdvance(QLatin1Char('0'));
  int columns = 0;
  int first_columns = 0;  // the number and the start
  for (int c = 0; c < kColumnCount; ++c) {
    int width =
        QFontMetrics(list_->header()->font()).horizontalAdvance(list_->headerItem()->text(c));
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
      width = std::max(width, fm.horizontalAdvance(list_->topLevelItem(row)->text(c)));
    }
    columns += width + padding;
    if (c <= kColStart) first_columns = columns;
  }
  const int list_width =
      columns + 2 * list_->frameWidth() + list_->verticalScrollBar()->sizeHint().width();
  // In a narrow window the list keeps at least its number and start columns whole.
  list_->setMinimumWidth(std::min(list_width, first_columns + 2 * list_->frameWidth() +
                                                  list_->verticalScrollBar()->sizeHint().width()));
  const int figures_width = figures_panel_->sizeHint().width();
  const int chart_width =
      std::max(chart_->minimumWidth(), splitter_->width() - list_width - figures_width);
  splitter_->setSizes({list_width, chart_width, figures_width});
}

void ViewerWindow::OpenAndTell(const std::filesystem::path& path) {
  const Status opened = OpenFile(path);
  if (!opened) {
    Tell(Text(TextId::kViewCannotOpen) + QStringLiteral("\n\n") +
             QString::fromStdString(opened.message()),
         true);
  } else if (night_->recordings.empty()) {
    Tell(Text(TextId::kViewNoRecordings).arg(TextOf(path)), false);
  }
}

void ViewerWindow::SelectRecording(std::size_t index) {
  if (QTreeWidgetItem* item = list_->topLevelItem(static_cast<int>(index))) {
    list_->setCurrentItem(item);
  }
}

std::optional<std::size_t> ViewerWindow::SelectedRecording() const {
  const int row = list_->indexOfTopLevelItem(list_->currentItem());
  if (row < 0 || !night_) return std::nullopt;
  return static_cast<std::size_t>(row);
}

void ViewerWindow::ShowRecording(std::size_t index) {
  if (!night_ || index >= night_->recordings.size()) return;
  const RecordingView& rec = night_->recordings[index];
  chart_->SetData(rec.chart);
  note_->setText(rec.note);
  note_->setVisible(!rec.note.isEmpty());
  while (figures_->rowCount() > 0) figures_->removeRow(0);
  for (const Figure& figure : rec.figures) {
    auto* value = new QLabel(figure.value);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    figures_->addRow(figure.label, value);
  }
}

std::vector<Figure> ViewerWindow::ShownFigures() const {
  std::vector<Figure> shown;
  for (int row = 0; row < figures_->rowCount(); ++row) {
    auto* label = qobject_cast<QLabel*>(figures_->itemAt(row, QFormLayout::LabelRole)->widget());
    auto* value = qobject_cast<QLabel*>(figures_->itemAt(row, QFormLayout::FieldRole)->widget());
    if (label && value) shown.push_back({label->text(), value->text()});
  }
  return shown;
}

void ViewerWindow::TellFailedSave(const Status& saved) {
  Tell(Text(TextId::kViewCannotSave) + QStringLiteral("\n\n") +
           QString::fromStdString(saved.message()),
       true);
}

void ViewerWindow::Tell(const QString& text, bool failure) {
  QMessageBox box(failure ? QMessageBox::Warning : QMessageBox::Information,
                  Text(TextId::kViewProgramName), WithPathBreaks(text), QMessageBox::Ok, this);
  box.exec();
}

QString ViewerWindow::SuggestedName(const QString& suffix) const {
  const QFileInfo info(TextOf(path_));
  return info.dir().filePath(info.completeBaseName() + suffix);
}

void ViewerWindow::ChooseAndOpen() {
  const QString chosen = QFileDialog::getOpenFileName(
      this, Text(TextId::kViewOpenTitle),
      path_.empty() ? QString() : QFileInfo(TextOf(path_)).path(), Text(TextId::kViewOpenFilter));
  if (!chosen.isEmpty()) OpenAndTell(PathOf(chosen));
}

void ViewerWindow::ChooseAndSaveReport() {
  if (!night_ || !night_->model_data) return;
  report_choices_.referrer = StoredReferrer();
  const std::optional<std::size_t> selected = SelectedRecording();
  ReportDialog dialog(report_choices_, night_->recordings.size(),
                      selected ? std::optional<int>(static_cast<int>(*selected) + 1) : std::nullopt,
                      this);
  if (dialog.exec() != QDialog::Accepted) return;
  report_choices_ = *dialog.Choices();
  StoreReferrer(report_choices_.referrer);
  const QString chosen = QFileDialog::getSaveFileName(
      this, Text(TextId::kViewSaveReport).remove(QLatin1Char('&')),
      SuggestedName(QStringLiteral(".pdf")), Text(TextId::kViewPdfFilter));
  if (chosen.isEmpty()) return;
  if (Status separate = CheckSeparateFiles({{path_, "the night"}, {PathOf(chosen), "the report"}});
      !separate) {
    return TellFailedSave(separate);
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const Status saved = SaveReport(ReportInputFor(report_choices_), info_, PathOf(chosen));
  QApplication::restoreOverrideCursor();
  if (!saved) return TellFailedSave(saved);
  statusBar()->showMessage(Text(TextId::kViewSaved).arg(chosen));
}

ReportInput ViewerWindow::ReportInputFor(const ReportChoices& choices) const {
  ReportInput input;
  if (!night_ || !night_->model_data) return input;
  input.patient = choices.patient;
  input.referrer = choices.referrer.toStdString();
  input.reportDate = Today();
  input.events = choices.events;
  const std::optional<std::size_t> selected = SelectedRecording();
  input.nights = ReportNights(
      *night_->model_data, night_->source.toStdString(),
      choices.all || !selected ? std::nullopt : std::optional<std::size_t>(*selected + 1));
  return input;
}

void ViewerWindow::ChooseAndSavePicture() {
  const auto index = SelectedRecording();
  if (!index) return Tell(Text(TextId::kViewNoRecordingSelected), true);
  const QString chosen = QFileDialog::getSaveFileName(
      this, Text(TextId::kViewSavePicture).remove(QLatin1Char('&')),
      SuggestedName(QStringLiteral("-%1.png").arg(*index + 1)), Text(TextId::kViewPngFilter));
  if (chosen.isEmpty()) return;
  if (Status separate = CheckSeparateFiles({{path_, "the night"}, {PathOf(chosen), "the picture"}});
      !separate) {
    return TellFailedSave(separate);
  }
  const Status saved = SaveChartPicture(chart_->Data(), chart_->Window(), QSize(1600, 900),
                                        PathOf(chosen), PictureCaption(*night_, *index));
  if (!saved) return TellFailedSave(saved);
  statusBar()->showMessage(Text(TextId::kViewSaved).arg(chosen));
}

void ViewerWindow::ChooseAndExport(ExportKind kind) {
  if (!night_) return;
  QString chosen;
  if (kind == kExportTimeline) {
    chosen = QFileDialog::getSaveFileName(
        this, Text(TextId::kViewExportTimeline).remove(QLatin1Char('&')),
        SuggestedName(QStringLiteral("-timeline.csv")), Text(TextId::kViewCsvFilter));
  } else {
    chosen = QFileDialog::getExistingDirectory(this, Text(TextId::kViewChooseFolder),
                                               QFileInfo(TextOf(path_)).path());
  }
  if (chosen.isEmpty()) return;
  if (kind == kExportTimeline) {
    if (Status separate =
            CheckSeparateFiles({{path_, "the night"}, {PathOf(chosen), "the timeline"}});
        !separate) {
      return TellFailedSave(separate);
    }
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const Result<ExportReport> done =
      ExportNight(*night_, kind, PathOf(chosen),
                  [this](const std::vector<fs::path>& existing) { return AskToReplace(existing); });
  QApplication::restoreOverrideCursor();
  if (!done) return TellFailedSave(done.error());
  if (done->declined) return;  // as the user left it
  QString text;
  for (const std::filesystem::path& file : done->written) {
    text += Text(TextId::kViewExported).arg(TextOf(file)) + QLatin1Char('\n');
  }
  for (const std::string& skipped : done->skipped) {
    text += Text(TextId::kViewSkipped).arg(QString::fromStdString(skipped)) + QLatin1Char('\n');
  }
  Tell(text.trimmed(), false);
}

bool ViewerWindow::AskToReplace(const std::vector<std::filesystem::path>& existing) {
  QStringList names;
  for (const std::filesystem::path& file : existing) names << TextOf(file.filename());
  QApplication::restoreOverrideCursor();  // the question is the user's, not a wait
  QMessageBox box(QMessageBox::Question, Text(TextId::kViewProgramName),
                  Text(TextId::kViewReplacePrompt).arg(names.join(QLatin1Char('\n'))),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName(QStringLiteral("replacePrompt"));
  box.setDefaultButton(QMessageBox::No);
  const bool replace = box.exec() == QMessageBox::Yes;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  return replace;
}

void ViewerWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (!urls.isEmpty() && urls.front().isLocalFile()) event->acceptProposedAction();
}

void ViewerWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.front().isLocalFile()) return;
  event->acceptProposedAction();
  const std::filesystem::path path = PathOf(urls.front().toLocalFile());
  // Opened after the drop has finished, so a message box does not hold the drag source.
  QMetaObject::invokeMethod(
      this, [this, path] { OpenAndTell(path); }, Qt::QueuedConnection);
}

}  // namespace dovra::view
