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
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTreeWidget>

#include "dovra/chart_view.h"
#include "dovra/qt_text.h"
#include "dovra/qt_window_place.h"
#include "dovra/replacing_file.h"
#include "dovra/report_dialog.h"
#include "dovra/viewer_export.h"
#include "dovra/viewer_texts.h"
#include "window_parts.h"

namespace dovra::view {

namespace fs = std::filesystem;

// Shows one night file: a list of recordings, a chart and figures, behind a hint page until a file
// has been opened. OpenFile fills night_ and the list, and the list's current row drives the rest:
// a new row reaches ShowRecording, which fills the chart and the figures, and SelectedRecording
// reads the row back for reports and pictures. The menu and a drop both open through OpenAndTell.
// The saves ask for a target first, then write and tell the outcome. The chart pane must exist
// before BuildMenus connects actions to it, and UpdateActions comes last, to disable the actions
// that need a night.
ViewerWindow::ViewerWindow(Texts texts, ReportInfo info, QWidget* parent)
    : QMainWindow(parent), texts_(texts), info_(std::move(info)) {
  setWindowTitle(Text(texts_, TextId::kViewProgramName));
  setAcceptDrops(true);

  auto* hint = new QLabel(Text(texts_, TextId::kViewDropHint));
  hint->setAlignment(Qt::AlignCenter);
  hint->setWordWrap(true);

  list_ = new QTreeWidget;
  list_->setObjectName(QStringLiteral("recordings"));
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setHeaderLabels(
      {Text(texts_, TextId::kViewColumnRecording), Text(texts_, TextId::kViewColumnStart),
       Text(texts_, TextId::kViewColumnLength), Text(texts_, TextId::kViewColumnInterval),
       Text(texts_, TextId::kViewColumnOdi3), Text(texts_, TextId::kViewColumnT90),
       Text(texts_, TextId::kViewColumnSpo2Min)});
  list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  list_->header()->setStretchLastSection(false);
  // Clearing the list can leave no current item, hence the check. The row serves as the index into
  // the night's recordings because OpenFile adds the rows in that order.
  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item) ShowRecording(static_cast<std::size_t>(list_->indexOfTopLevelItem(item)));
  });

  pane_ = new ChartPane(texts_);

  figuresPanel_ = new QWidget;
  figuresPanel_->setObjectName(QStringLiteral("figures"));
  figures_ = new QFormLayout(figuresPanel_);
  figures_->setLabelAlignment(Qt::AlignLeft);

  splitter_ = new QSplitter;
  auto* splitter = splitter_;
  splitter->addWidget(list_);
  splitter->addWidget(pane_);
  splitter->addWidget(figuresPanel_);
  // Only the chart has a stretch factor, so it takes the width gained when the window grows, while
  // the list and the figures keep theirs.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setStretchFactor(2, 0);
  splitter->setChildrenCollapsible(false);

  // Pages go by index: 0 is the hint, shown at first, and 1 the splitter, which OpenFile switches
  // to.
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
    // A window hidden and shown again gets another show event; the flag keeps that one from
    // undoing a size the user has set since.
    fitted_ = true;
    FitToScreen();
  }
  QMainWindow::showEvent(event);
}

void ViewerWindow::FitToScreen() {
  PlaceOnScreen(*this, QSize(kPreferredWidth, kPreferredHeight), SettingsProgram(),
                QStringLiteral("file"));
}

void ViewerWindow::closeEvent(QCloseEvent* event) {
  // The program and the key must match those in FitToScreen, so that both speak of the same stored
  // place.
  RememberPlace(*this, SettingsProgram(), QStringLiteral("file"));
  QMainWindow::closeEvent(event);
}

// Actions that need a night go into nightActions_, which UpdateActions enables and disables
// together. Open and Quit stay out of it, since they work without one.
void ViewerWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(Text(texts_, TextId::kViewMenuFile));
  file->addAction(Text(texts_, TextId::kViewOpen), QKeySequence::Open, this,
                  [this] { ChooseAndOpen(); });
  file->addSeparator();
  nightActions_.push_back(file->addAction(Text(texts_, TextId::kViewSaveReport),
                                          QKeySequence::Print, this,
                                          [this] { ChooseAndSaveReport(); }));
  nightActions_.push_back(file->addAction(Text(texts_, TextId::kViewSavePicture), this,
                                          [this] { ChooseAndSavePicture(); }));
  file->addSeparator();
  nightActions_.push_back(file->addAction(Text(texts_, TextId::kViewExportEdf), this,
                                          [this] { ChooseAndExport(kExportEdf); }));
  nightActions_.push_back(file->addAction(Text(texts_, TextId::kViewExportOscar), this,
                                          [this] { ChooseAndExport(kExportOscar); }));
  nightActions_.push_back(file->addAction(Text(texts_, TextId::kViewExportTimeline), this,
                                          [this] { ChooseAndExport(kExportTimeline); }));
  file->addSeparator();
  file->addAction(Text(texts_, TextId::kViewQuit), QKeySequence::Quit, this, [this] { close(); });
  // Names for the tests, in the order added above.
  const char* names[] = {"saveReport", "savePicture", "exportEdf", "exportOscar", "exportTimeline"};
  // The names go by position, so this must run with the five File actions first in nightActions_,
  // and a new one among them needs its name at the same place. The View actions join afterwards
  // and get no name.
  for (std::size_t i = 0; i < std::size(names); ++i) nightActions_[i]->setObjectName(names[i]);

  QMenu* view = menuBar()->addMenu(Text(texts_, TextId::kViewMenuView));
  nightActions_.push_back(view->addAction(Text(texts_, TextId::kViewZoomIn), QKeySequence::ZoomIn,
                                          pane_->Chart(), &ChartView::ZoomIn));
  nightActions_.push_back(view->addAction(Text(texts_, TextId::kViewZoomOut), QKeySequence::ZoomOut,
                                          pane_->Chart(), &ChartView::ZoomOut));
  nightActions_.push_back(view->addAction(Text(texts_, TextId::kViewZoomAll),
                                          QKeySequence(Qt::Key_Home), pane_->Chart(),
                                          &ChartView::ShowAll));

  AddViewerHelpMenu(*this, texts_, info_);
}

void ViewerWindow::UpdateActions() {
  // A file without recordings leaves night_ set but has nothing to draw or save, so it counts as
  // not open here.
  const bool open = night_ && !night_->recordings.empty();
  for (QAction* action : nightActions_) action->setEnabled(open);
}

Status ViewerWindow::OpenFile(const std::filesystem::path& path) {
  Result<NightView> night = OpenNightFile(texts_, path);
  // Nothing has been changed yet, so after a failure the night opened before stays on show and
  // usable.
  if (!night) return night.error();
  // Set before the list is filled, because selecting a row leads to ShowRecording, which reads
  // night_.
  night_ = std::move(night.value());
  path_ = path;
  list_->clear();
  for (const RecordingView& rec : night_->recordings) {
    auto* item = new QTreeWidgetItem;
    for (int c = 0; c < kColumnCount; ++c) {
      item->setText(c, rec.row[static_cast<std::size_t>(c)]);
      // Figures line up at the right edge; the start is left at the default alignment.
      if (c != kColStart) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
    list_->addTopLevelItem(item);
  }
  stack_->setCurrentIndex(1);
  setWindowTitle(QStringLiteral("%1 - %2").arg(QFileInfo(TextOf(path)).fileName(),
                                               Text(texts_, TextId::kViewProgramName)));
  statusBar()->showMessage(night_->source);
  UpdateActions();
  // Making the first row current sends the list's signal, and that fills the chart and the
  // figures.
  if (!night_->recordings.empty()) SelectRecording(0);
  // Comes after the rows and the figures are in place, since it measures both.
  FitListToItsColumns();
  // The keys zoom and pan the chart at once; Tab goes to the list.
  pane_->Chart()->setFocus(Qt::OtherFocusReason);
  return {};
}

void ViewerWindow::FitListToItsColumns() {
  // Wide enough for every column, so that no figure of the list hides behind a scroll bar.
  const QFontMetrics fm(list_->font());
  // One digit's width stands for the space around a cell's text.
  const int padding = fm.horizontalAdvance(QLatin1Char('0'));
  int columns = 0;
  int firstColumns = 0;  // the number and the start
  for (int c = 0; c < kColumnCount; ++c) {
    // The header has a font of its own, so its labels are measured with that one and the cells
    // with the list's.
    int width =
        QFontMetrics(list_->header()->font()).horizontalAdvance(list_->headerItem()->text(c));
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
      width = std::max(width, fm.horizontalAdvance(list_->topLevelItem(row)->text(c)));
    }
    columns += width + padding;
    // Keeps the running sum as it stood at the start column: with text widths of 30, 120 and 60
    // and a padding of 8, columns goes 38, 166, 234 and firstColumns ends at 166.
    if (c <= kColStart) firstColumns = columns;
  }
  // The vertical scroll bar's width is counted even while the bar is hidden, so that its appearing
  // covers no column.
  const int listWidth =
      columns + 2 * list_->frameWidth() + list_->verticalScrollBar()->sizeHint().width();
  // In a narrow window the list keeps at least its number and start columns whole.
  list_->setMinimumWidth(std::min(listWidth, firstColumns + 2 * list_->frameWidth() +
                                                 list_->verticalScrollBar()->sizeHint().width()));
  const int figuresWidth = figuresPanel_->sizeHint().width();
  // The chart gets what the other two leave, but not less than its minimum: a splitter of 1200
  // with a list of 420 and figures of 220 leaves 560.
  const int chartWidth =
      std::max(pane_->Chart()->minimumWidth(), splitter_->width() - listWidth - figuresWidth);
  // The sizes follow the order in which the constructor added the widgets.
  splitter_->setSizes({listWidth, chartWidth, figuresWidth});
}

void ViewerWindow::OpenAndTell(const std::filesystem::path& path) {
  // Two outcomes need a message: a file that cannot be opened is told as a failure, one that opens
  // but holds no recordings as plain information.
  const Status opened = OpenFile(path);
  if (!opened) {
    Tell(Text(texts_, TextId::kViewCannotOpen) + QStringLiteral("\n\n") +
             QString::fromStdString(opened.message()),
         true);
  } else if (night_->recordings.empty()) {
    Tell(Text(texts_, TextId::kViewNoRecordings).arg(TextOf(path)), false);
  }
}

void ViewerWindow::SelectRecording(std::size_t index) {
  // An index past the end finds no item and leaves the selection as it is.
  if (QTreeWidgetItem* item = list_->topLevelItem(static_cast<int>(index))) {
    list_->setCurrentItem(item);
  }
}

std::optional<std::size_t> ViewerWindow::SelectedRecording() const {
  // Without a current item the index is -1, so there is no selection. Rows count from 0, while the
  // report dialog, ReportNights and picture names count from 1; their callers add the 1.
  const int row = list_->indexOfTopLevelItem(list_->currentItem());
  if (row < 0 || !night_) return std::nullopt;
  return static_cast<std::size_t>(row);
}

void ViewerWindow::ShowRecording(std::size_t index) {
  if (!night_ || index >= night_->recordings.size()) return;
  const RecordingView& rec = night_->recordings[index];
  pane_->Show(rec);
  while (figures_->rowCount() > 0) figures_->removeRow(0);
  // removeRow has deleted the earlier labels along with their rows, so the panel holds this
  // recording's figures alone.
  for (const Figure& figure : rec.figures) {
    auto* value = new QLabel(figure.value);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    figures_->addRow(figure.label, value);
  }
}

std::vector<Figure> ViewerWindow::ShownFigures() const {
  std::vector<Figure> shown;
  for (int row = 0; row < figures_->rowCount(); ++row) {
    // Read back from the widgets and not from night_, so the result is what the panel really
    // shows. The label half is a QLabel too, since addRow makes one from its text.
    auto* label = qobject_cast<QLabel*>(figures_->itemAt(row, QFormLayout::LabelRole)->widget());
    auto* value = qobject_cast<QLabel*>(figures_->itemAt(row, QFormLayout::FieldRole)->widget());
    if (label && value) shown.push_back({label->text(), value->text()});
  }
  return shown;
}

void ViewerWindow::TellFailedSave(const Status& saved) {
  Tell(Text(texts_, TextId::kViewCannotSave) + QStringLiteral("\n\n") +
           QString::fromStdString(saved.message()),
       true);
}

void ViewerWindow::Tell(const QString& text, bool failure) {
  TellUser(texts_, this, WithPathBreaks(text), failure);
}

QString ViewerWindow::SuggestedName(const QString& suffix) const {
  const QFileInfo info(TextOf(path_));
  // Only the last extension is replaced: night.2.csv with the suffix .pdf suggests night.2.pdf, in
  // the night's own folder.
  return info.dir().filePath(info.completeBaseName() + suffix);
}

void ViewerWindow::ChooseAndOpen() {
  const QString chosen =
      QFileDialog::getOpenFileName(this, Text(texts_, TextId::kViewOpenTitle),
                                   path_.empty() ? QString() : QFileInfo(TextOf(path_)).path(),
                                   Text(texts_, TextId::kViewOpenFilter));
  // A cancelled dialog gives an empty name, and the night on show stays.
  if (!chosen.isEmpty()) OpenAndTell(PathOf(chosen));
}

void ViewerWindow::ChooseAndSaveReport() {
  if (!night_ || !night_->night) return;
  // The stored referrer replaces the one in memory each time, while the other choices stay as they
  // were last accepted in this window.
  reportChoices_.referrer = StoredReferrer();
  const std::optional<std::size_t> selected = SelectedRecording();
  // The dialog gets the selected recording counted from 1, so the third row is passed as 3, or
  // nothing when no row is selected.
  ReportDialog dialog(texts_, reportChoices_, night_->recordings.size(),
                      selected ? std::optional<int>(static_cast<int>(*selected) + 1) : std::nullopt,
                      this);
  if (dialog.exec() != QDialog::Accepted) return;
  // Kept before the file name is asked for, so cancelling that next dialog does not lose what was
  // entered.
  reportChoices_ = *dialog.Choices();
  StoreReferrer(reportChoices_.referrer);
  const QString chosen = QFileDialog::getSaveFileName(
      this, TitleOf(Text(texts_, TextId::kViewSaveReport)), SuggestedName(QStringLiteral(".pdf")),
      Text(texts_, TextId::kViewPdfFilter));
  if (chosen.isEmpty()) return;
  // Must come before the write: the report would otherwise replace the very file it is made from.
  if (Status separate = CheckSeparateFiles({{path_, "the night"}, {PathOf(chosen), "the report"}});
      !separate) {
    return TellFailedSave(separate);
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const Status saved = SaveReport(texts_, ReportInputFor(reportChoices_), info_, PathOf(chosen));
  // Taken back before the result is looked at, so a failure message does not appear under a wait
  // cursor.
  QApplication::restoreOverrideCursor();
  if (!saved) return TellFailedSave(saved);
  statusBar()->showMessage(Text(texts_, TextId::kViewSaved).arg(chosen));
}

ReportInput ViewerWindow::ReportInputFor(const ReportChoices& choices) const {
  ReportInput input;
  // Without a night the input comes back with no nights in it.
  if (!night_ || !night_->night) return input;
  input.patient = choices.patient;
  input.referrer = choices.referrer.toStdString();
  input.reportDate = Today();
  input.events = choices.events;
  const std::optional<std::size_t> selected = SelectedRecording();
  // No number asks for the whole file. That is also the fallback when a single recording is wanted
  // but none is selected; otherwise row 0 is passed as recording 1.
  input.nights = ReportNights(
      *night_->night, night_->source.toStdString(),
      choices.all || !selected ? std::nullopt : std::optional<std::size_t>(*selected + 1));
  for (ReportNight& n : input.nights) n.oxygen = choices.oxygen;  // a file keeps none
  return input;
}

void ViewerWindow::ChooseAndSavePicture() {
  const auto index = SelectedRecording();
  if (!index) return Tell(Text(texts_, TextId::kViewNoRecordingSelected), true);
  // The suggested name carries the recording's number, so pictures of several recordings do not
  // propose the same file: the second row of night.csv gives night-2.png.
  const QString chosen =
      QFileDialog::getSaveFileName(this, TitleOf(Text(texts_, TextId::kViewSavePicture)),
                                   SuggestedName(QStringLiteral("-%1.png").arg(*index + 1)),
                                   Text(texts_, TextId::kViewPngFilter));
  if (chosen.isEmpty()) return;
  if (Status separate = CheckSeparateFiles({{path_, "the night"}, {PathOf(chosen), "the picture"}});
      !separate) {
    return TellFailedSave(separate);
  }
  // The chart's present window is used, so a zoomed view is saved as zoomed, at a fixed size that
  // does not depend on the window's.
  const Status saved =
      SaveChartPicture(texts_, pane_->Chart()->Data(), pane_->Chart()->Window(), QSize(1600, 900),
                       PathOf(chosen), PictureCaption(texts_, *night_, *index));
  if (!saved) return TellFailedSave(saved);
  statusBar()->showMessage(Text(texts_, TextId::kViewSaved).arg(chosen));
}

void ViewerWindow::ChooseAndExport(ExportKind kind) {
  if (!night_) return;
  QString chosen;
  // The timeline is one file with a name to choose; the other kinds are given a folder to write
  // into.
  if (kind == kExportTimeline) {
    chosen = QFileDialog::getSaveFileName(this, TitleOf(Text(texts_, TextId::kViewExportTimeline)),
                                          SuggestedName(QStringLiteral("-timeline.csv")),
                                          Text(texts_, TextId::kViewCsvFilter));
  } else {
    chosen = QFileDialog::getExistingDirectory(this, Text(texts_, TextId::kViewChooseFolder),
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
  // The question about existing files is asked from inside the export, while the wait cursor is
  // set; AskToReplace lifts it for that time.
  const Result<ExportReport> done =
      ExportNight(*night_, kind, PathOf(chosen),
                  [this](const std::vector<fs::path>& existing) { return AskToReplace(existing); });
  QApplication::restoreOverrideCursor();
  if (!done) return TellFailedSave(done.error());
  if (done->declined) return;  // as the user left it
  QString text;
  // One line for each file written, then one for each thing skipped, so a partly finished export
  // tells both.
  for (const std::filesystem::path& file : done->written) {
    text += Text(texts_, TextId::kViewExported).arg(TextOf(file)) + QLatin1Char('\n');
  }
  for (const std::string& skipped : done->skipped) {
    text +=
        Text(texts_, TextId::kViewSkipped).arg(QString::fromStdString(skipped)) + QLatin1Char('\n');
  }
  Tell(text.trimmed(), false);
}

bool ViewerWindow::AskToReplace(const std::vector<std::filesystem::path>& existing) {
  QStringList names;
  // File names alone, without their folder, one to a line in the question.
  for (const std::filesystem::path& file : existing) names << TextOf(file.filename());
  QApplication::restoreOverrideCursor();  // the question is the user's, not a wait
  const bool replace = AskUser(
      texts_, this, Text(texts_, TextId::kViewReplacePrompt).arg(names.join(QLatin1Char('\n'))),
      QStringLiteral("replacePrompt"));
  // Sets the cursor again for the rest of the export. It must be exactly one, because
  // ChooseAndExport takes one back at the end.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  return replace;
}

void ViewerWindow::dragEnterEvent(QDragEnterEvent* event) {
  AcceptFileDrag(event);
}

void ViewerWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // Only the first of several dropped items counts, and a link that is not a local file is
  // ignored.
  if (urls.isEmpty() || !urls.front().isLocalFile()) return;
  event->acceptProposedAction();
  // Copied out now, since the event and its data are gone by the time the queued call runs.
  const std::filesystem::path path = PathOf(urls.front().toLocalFile());
  // Opened after the drop has finished, so a message box does not hold the drag source.
  QMetaObject::invokeMethod(
      this, [this, path] { OpenAndTell(path); }, Qt::QueuedConnection);
}

ChartView* ViewerWindow::Chart() const {
  return pane_->Chart();
}

}  // namespace dovra::view
