// SPDX-License-Identifier: MIT
// The history window's widgets, its list and trend from the store, import, remove and drops.
#include "dovra/history_window.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTreeWidget>

#include "dovra/chart_view.h"
#include "dovra/history_report.h"
#include "dovra/night_view.h"
#include "dovra/replacing_file.h"
#include "dovra/store_report.h"
#include "dovra/trend_view.h"
#include "dovra/viewer_texts.h"
#include "dovra/viewer_window.h"
#include "window_parts.h"

namespace dovra::view {

namespace {

enum HistoryColumn {
  kHistNight,
  kHistStart,
  kHistLength,
  kHistInterval,
  kHistOdi3,
  kHistOdi4,
  kHistT90,
  kHistSpo2Mean,
  kHistSpo2Min,
  kHistColumns
};

QString Decimal(const Texts& texts, const std::optional<double>& value, int places,
                const QString& suffix = {}) {
  return value ? QString::number(*value, 'f', places) + suffix : Text(texts, TextId::kViewNoValue);
}

QString NightText(const Texts& texts, const NightEntry& e) {
  return e.night ? QString::fromStdString(FormatIsoDate(*e.night))
                 : Text(texts, TextId::kViewNoValue);
}

QString StartText(const Texts& texts, const NightEntry& e) {
  if (!e.start) return Text(texts, TextId::kViewNoValue);
  return QString::fromStdString(FormatIsoTime(*e.start))
      .replace(QLatin1Char('T'), QLatin1Char(' '));
}

// The list names the night's date; its start needs only the time of day.
QString StartTimeText(const Texts& texts, const NightEntry& e) {
  const QString start = StartText(texts, e);
  return e.start ? start.mid(11, 5) : start;
}

// What a stored night's figures can say, from its own valid time and interval.
Assessment AssessmentOf(const NightEntry& e) {
  const std::optional<double> valid = e.Figure("valid_spo2_s");
  return AssessFigures(valid ? std::optional(static_cast<std::int64_t>(*valid)) : std::nullopt,
                       e.intervalSeconds);
}

// A figure of the night, or none where it cannot be judged: an ODI under an hour of valid SpO2,
// any SpO2 figure without it.
std::optional<double> JudgedFigure(const NightEntry& e, std::string_view key, bool odi) {
  const Assessment a = AssessmentOf(e);
  if (!a.spo2 || (odi && !a.odi)) return std::nullopt;
  return e.Figure(key);
}

QStringList RowOf(const Texts& texts, const NightEntry& e) {
  const QString none = Text(texts, TextId::kViewNoValue);
  QString length = none;
  if (e.intervalSeconds) {
    length = DurationText(static_cast<double>(e.records) * *e.intervalSeconds);
  }
  const Assessment a = AssessmentOf(e);
  const QString notAssessable = Text(texts, TextId::kViewNotAssessableShort);
  const auto figure = [&](std::string_view key, int places, bool odi, const QString& suffix) {
    if (!a.spo2 || (odi && !a.odi)) return notAssessable;
    return Decimal(texts, e.Figure(key), places, suffix);
  };
  return {NightText(texts, e),
          StartTimeText(texts, e),
          length,
          e.intervalSeconds ? QStringLiteral("%1 s").arg(*e.intervalSeconds) : none,
          figure("odi3", 2, true, {}),
          figure("odi4", 2, true, {}),
          figure("t90_pct", 1, false, QStringLiteral("%")),
          figure("spo2_mean", 1, false, {}),
          figure("spo2_min", 0, false, {})};
}

TrendNight TrendOf(const NightEntry& e) {
  TrendNight n;
  n.id = e.id;
  n.night = e.night.value_or(std::chrono::year_month_day{});
  n.odi3 = JudgedFigure(e, "odi3", true);
  n.odi4 = JudgedFigure(e, "odi4", true);
  n.t90Percent = JudgedFigure(e, "t90_pct", false);
  n.spo2Mean = JudgedFigure(e, "spo2_mean", false);
  n.spo2Min = JudgedFigure(e, "spo2_min", false);
  return n;
}

}  // namespace

HistoryWindow::HistoryWindow(Texts texts, Store store, ReportInfo info, QWidget* parent)
    : QMainWindow(parent), texts_(texts), store_(std::move(store)), info_(std::move(info)) {
  setObjectName(QStringLiteral("history"));
  setAcceptDrops(true);

  auto* empty = new QLabel(Text(texts_, TextId::kViewNoNights));
  empty->setObjectName(QStringLiteral("noNights"));
  empty->setAlignment(Qt::AlignCenter);

  list_ = new QTreeWidget;
  list_->setObjectName(QStringLiteral("nights"));
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  // Several nights may be chosen for a report; the current one is the one charted.
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setHeaderLabels(
      {Text(texts_, TextId::kViewColumnNight), Text(texts_, TextId::kViewColumnStart),
       Text(texts_, TextId::kViewColumnLength), Text(texts_, TextId::kViewColumnInterval),
       Text(texts_, TextId::kViewColumnOdi3), Text(texts_, TextId::kViewColumnOdi4),
       Text(texts_, TextId::kViewColumnT90), Text(texts_, TextId::kViewColumnSpo2Mean),
       Text(texts_, TextId::kViewColumnSpo2Min)});
  // Sized to their contents once a list is read (FitListToItsColumns), not at every row.
  list_->header()->setStretchLastSection(false);
  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item) ShowNight(item->data(0, Qt::UserRole).toLongLong());
  });

  trend_ = new TrendView(texts_);
  trend_->setObjectName(QStringLiteral("trend"));
  connect(trend_, &TrendView::NightClicked, this, [this](std::int64_t id) { ChooseNight(id); });
  pane_ = new ChartPane(texts_);
  pane_->Note()->hide();

  auto* right = new QSplitter(Qt::Vertical);
  right->addWidget(trend_);
  right->addWidget(pane_);
  right->setChildrenCollapsible(false);

  splitter_ = new QSplitter;
  auto* splitter = splitter_;
  splitter->addWidget(list_);
  splitter->addWidget(right);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setChildrenCollapsible(false);

  stack_ = new QStackedWidget;
  stack_->addWidget(empty);
  stack_->addWidget(splitter);
  setCentralWidget(stack_);
  BuildMenus();

  Result<std::optional<Person>> person = store_.GetPerson();
  if (person && *person) reportChoices_.patient = PatientOf(**person);
  if (person && *person && !(*person)->name.empty()) {
    setWindowTitle(QStringLiteral("%1 - %2").arg(
        Text(texts_, TextId::kViewHistoryOf).arg(QString::fromStdString((*person)->name)),
        Text(texts_, TextId::kViewProgramName)));
  } else {
    setWindowTitle(QStringLiteral("%1 - %2").arg(Text(texts_, TextId::kViewHistoryTitle),
                                                 Text(texts_, TextId::kViewProgramName)));
  }
  statusBar()->showMessage(QString::fromStdString(PathText(store_.Path())));
  resize(1480, 900);
  if (Status loaded = Reload(); !loaded) {
    statusBar()->showMessage(QString::fromStdString(loaded.message()));
  }
  if (!entries_.empty()) ChooseNight(entries_.back().id);  // the newest night
}

void HistoryWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(Text(texts_, TextId::kViewMenuFile));
  QAction* import =
      file->addAction(Text(texts_, TextId::kViewImport), QKeySequence(Qt::CTRL | Qt::Key_I), this,
                      [this] { ChooseAndImport(); });
  import->setObjectName(QStringLiteral("import"));
  remove_ = file->addAction(Text(texts_, TextId::kViewRemoveNight), QKeySequence::Delete, this,
                            [this] { AskAndRemove(); });
  remove_->setObjectName(QStringLiteral("removeNight"));
  file->addSeparator();
  report_ = file->addAction(Text(texts_, TextId::kViewSaveReport), QKeySequence::Print, this,
                            [this] { ChooseAndSaveReport(); });
  report_->setObjectName(QStringLiteral("saveReport"));
  file->addSeparator();
  file->addAction(Text(texts_, TextId::kViewOpen), QKeySequence::Open, this,
                  [this] { ChooseAndOpenFile(); });
  file->addSeparator();
  file->addAction(Text(texts_, TextId::kViewQuit), QKeySequence::Quit, this, [this] { close(); });
}

Status HistoryWindow::Reload() {
  Result<std::vector<NightEntry>> entries = store_.List();
  if (!entries) return entries.error();
  const std::optional<std::int64_t> chosen = ChosenNight();
  entries_ = std::move(*entries);
  const QSignalBlocker quiet(list_);
  list_->clear();
  std::vector<TrendNight> trend;
  QList<QTreeWidgetItem*> items;
  for (const NightEntry& e : entries_) {
    auto* item = new QTreeWidgetItem(RowOf(texts_, e));
    item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(e.id));
    for (int c = kHistLength; c < kHistColumns; ++c) {
      item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
    // A copy that disagrees with a stored one is shown, and says which.
    if (e.conflictsWith) {
      QString other;
      for (const NightEntry& o : entries_) {
        if (o.id == *e.conflictsWith) other = StartText(texts_, o);
      }
      item->setText(kHistNight, item->text(kHistNight) + QStringLiteral(" !"));
      for (int c = 0; c < kHistColumns; ++c) {
        item->setForeground(c, QColor(0xa0, 0x40, 0x00));
        item->setToolTip(c, Text(texts_, TextId::kViewConflictNote).arg(other));
      }
    }
    items.append(item);
    trend.push_back(TrendOf(e));
  }
  list_->addTopLevelItems(items);
  trend_->SetNights(std::move(trend));
  stack_->setCurrentIndex(entries_.empty() ? 0 : 1);
  remove_->setEnabled(!entries_.empty());
  report_->setEnabled(!entries_.empty());
  if (chosen) ChooseNight(*chosen);
  FitListToItsColumns();
  return {};
}

void HistoryWindow::FitListToItsColumns() {
  // Wide enough for every column, so that no figure hides behind a scroll bar.
  for (int c = 0; c < kHistColumns; ++c) list_->resizeColumnToContents(c);
  const int listWidth = list_->header()->length() + 2 * list_->frameWidth() +
                        list_->verticalScrollBar()->sizeHint().width();
  splitter_->setSizes({listWidth, std::max(640, width() - listWidth)});
}

void HistoryWindow::ChooseNight(std::int64_t id) {
  for (int row = 0; row < list_->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    if (item->data(0, Qt::UserRole).toLongLong() == id) {
      if (list_->currentItem() == item) {
        ShowNight(id);
      } else {
        list_->setCurrentItem(item);  // shows it
      }
      list_->scrollToItem(item);
      return;
    }
  }
}

std::optional<std::int64_t> HistoryWindow::ChosenNight() const {
  const QTreeWidgetItem* item = list_->currentItem();
  if (!item) return std::nullopt;
  return item->data(0, Qt::UserRole).toLongLong();
}

void HistoryWindow::ShowNight(std::int64_t id) {
  trend_->SetChosen(id);
  Result<StoredNight> night = store_.Night(id);
  if (!night) {
    statusBar()->showMessage(QString::fromStdString(night.message()));
    return;
  }
  pane_->Show(ViewOfRecording(texts_, night->recording));
}

QString HistoryWindow::ImportFiles(const std::vector<std::filesystem::path>& files) {
  QString text;
  std::optional<std::int64_t> newest;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  for (const std::filesystem::path& file : files) {
    const QString name = QString::fromStdString(PathText(file));
    Result<ImportReport> report = store_.ImportFile(file);
    if (!report) {
      text += QString::fromStdString(report.message()) + QLatin1Char('\n');
      continue;
    }
    text += Text(texts_, TextId::kViewImportLine)
                .arg(name)
                .arg(report->Count(ImportOutcome::kNew))
                .arg(report->Count(ImportOutcome::kExtended))
                .arg(report->Count(ImportOutcome::kKnown))
                .arg(report->Count(ImportOutcome::kConflicting)) +
            QLatin1Char('\n');
    for (const ImportReport::Item& item : report->items) newest = item.id;
  }
  QApplication::restoreOverrideCursor();
  if (Status loaded = Reload(); !loaded) text += QString::fromStdString(loaded.message());
  if (newest) ChooseNight(*newest);
  return text.trimmed();
}

Status HistoryWindow::RemoveNight(std::int64_t id) {
  if (Status removed = store_.Forget({id}); !removed) return removed;
  return Reload();
}

std::vector<std::int64_t> HistoryWindow::SelectedNights() const {
  std::vector<std::int64_t> ids;
  for (int row = 0; row < list_->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = list_->topLevelItem(row);
    if (item->isSelected()) ids.push_back(item->data(0, Qt::UserRole).toLongLong());
  }
  return ids;
}

Result<ReportInput> HistoryWindow::ReportInputFor(const ReportChoices& choices) {
  std::vector<StoredNight> nights;
  if (choices.all) {
    Result<std::vector<StoredNight>> all = store_.Nights();
    if (!all) return all.error();
    nights = std::move(*all);
  } else {
    for (std::int64_t id : SelectedNights()) {
      Result<StoredNight> night = store_.Night(id);
      if (!night) return night.error();
      nights.push_back(std::move(*night));
    }
  }
  ReportInput input;
  input.patient = choices.patient;
  input.referrer = choices.referrer.toStdString();
  input.reportDate = Today();
  input.events = choices.events;
  input.nights = ReportNightsOf(std::move(nights), store_.Path());
  return input;
}

// "report 2025-03-01 to 2025-03-07.pdf" over the nights chosen, in the user's documents.
QString HistoryWindow::SuggestedReportName() const {
  const std::vector<std::int64_t> selected = SelectedNights();
  const bool some = !reportChoices_.all && !selected.empty();
  QString first, last;
  for (const NightEntry& e : entries_) {
    if (!e.night || (some && std::find(selected.begin(), selected.end(), e.id) == selected.end())) {
      continue;
    }
    const QString date = NightText(texts_, e);
    if (first.isEmpty() || date < first) first = date;
    if (last.isEmpty() || date > last) last = date;
  }
  QString name = QStringLiteral("report");
  if (!first.isEmpty()) name += QLatin1Char(' ') + first;
  if (last != first) name += QStringLiteral(" to ") + last;
  return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
      .filePath(name + QStringLiteral(".pdf"));
}

void HistoryWindow::ChooseAndSaveReport() {
  if (entries_.empty()) return;
  reportChoices_.referrer = StoredReferrer();
  const std::size_t selected = SelectedNights().size();
  reportChoices_.all = selected < 2;  // a single night is merely the one charted
  ReportDialog dialog(
      texts_, reportChoices_, Text(texts_, TextId::kViewReportAllNights).arg(entries_.size()),
      Text(texts_, TextId::kViewReportSelectedNights).arg(selected), selected > 0, this);
  if (dialog.exec() != QDialog::Accepted) return;
  reportChoices_ = *dialog.Choices();
  StoreReferrer(reportChoices_.referrer);
  const QString chosen = QFileDialog::getSaveFileName(
      this, Text(texts_, TextId::kViewSaveReport).remove(QLatin1Char('&')), SuggestedReportName(),
      Text(texts_, TextId::kViewPdfFilter));
  if (chosen.isEmpty()) return;
  if (IsPartOfStore(PathOf(chosen), store_.Path())) {
    return Tell(Text(texts_, TextId::kViewCannotSave) + QStringLiteral("\n\n") + chosen, true);
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Result<ReportInput> input = ReportInputFor(reportChoices_);
  const Status saved =
      input ? SaveReport(texts_, *input, info_, PathOf(chosen)) : Status(input.error());
  QApplication::restoreOverrideCursor();
  if (!saved) {
    return Tell(Text(texts_, TextId::kViewCannotSave) + QStringLiteral("\n\n") +
                    QString::fromStdString(saved.message()),
                true);
  }
  statusBar()->showMessage(Text(texts_, TextId::kViewSaved).arg(chosen));
}

void HistoryWindow::ChooseAndImport() {
  const QStringList chosen =
      QFileDialog::getOpenFileNames(this, Text(texts_, TextId::kViewImportTitle), QString(),
                                    Text(texts_, TextId::kViewOpenFilter));
  if (chosen.isEmpty()) return;
  std::vector<std::filesystem::path> files;
  for (const QString& file : chosen) files.push_back(PathOf(file));
  const QString text = ImportFiles(files);
  Tell(text, false);
}

void HistoryWindow::AskAndRemove() {
  const std::optional<std::int64_t> id = ChosenNight();
  if (!id) return;
  QString night;
  for (const NightEntry& e : entries_) {
    if (e.id == *id) night = e.night ? NightText(texts_, e) : StartText(texts_, e);
  }
  if (!AskUser(texts_, this, Text(texts_, TextId::kViewRemoveQuestion).arg(night),
               QStringLiteral("removeQuestion"))) {
    return;
  }
  if (Status removed = RemoveNight(*id); !removed) {
    Tell(QString::fromStdString(removed.message()), true);
  }
}

void HistoryWindow::ChooseAndOpenFile() {
  const QString chosen = QFileDialog::getOpenFileName(
      this, Text(texts_, TextId::kViewOpenTitle), QString(), Text(texts_, TextId::kViewOpenFilter));
  if (chosen.isEmpty()) return;
  auto* window = new ViewerWindow(texts_, info_);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  window->OpenAndTell(PathOf(chosen));
}

void HistoryWindow::Tell(const QString& text, bool failure) {
  TellUser(texts_, this, text, failure);
}

void HistoryWindow::dragEnterEvent(QDragEnterEvent* event) {
  AcceptFileDrag(event);
}

void HistoryWindow::dropEvent(QDropEvent* event) {
  std::vector<std::filesystem::path> files;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) files.push_back(PathOf(url.toLocalFile()));
  }
  if (files.empty()) return;
  event->acceptProposedAction();
  // Imported after the drop has finished, so a message box does not hold the drag source.
  QMetaObject::invokeMethod(
      this, [this, files] { Tell(ImportFiles(files), false); }, Qt::QueuedConnection);
}

ChartView* HistoryWindow::Chart() const {
  return pane_->Chart();
}

}  // namespace dovra::view
