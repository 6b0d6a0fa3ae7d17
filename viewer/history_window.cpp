// SPDX-License-Identifier: MIT
// The history window's widgets, its list and trend from the store, import, remove and drops.
#include "dovra/history_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dovra/chart_view.h"
#include "dovra/history_report.h"
#include "dovra/night_view.h"
#include "dovra/person_dialog.h"
#include "dovra/qt_history_setting.h"
#include "dovra/qt_window_place.h"
#include "dovra/replacing_file.h"
#include "dovra/store_location.h"
#include "dovra/store_place_dialog.h"
#include "dovra/store_report.h"
#include "dovra/trend_view.h"
#include "dovra/viewer_texts.h"
#include "dovra/viewer_window.h"
#include "window_parts.h"

namespace dovra::view {

namespace {

// The order is shared: the header labels in the constructor, both RowOf functions and
// FigureColumns list their texts in this sequence. A new column needs its place in all of them,
// and kHistColumns, the count, must stay last.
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

// The suffix goes with a number only: 3.14159 to two places is 3.14, while a missing value gets
// the text for no value alone.
QString Decimal(const Texts& texts, const std::optional<double>& value, int places,
                const QString& suffix = {}) {
  return value ? QString::number(*value, 'f', places) + suffix : Text(texts, TextId::kViewNoValue);
}

// The id of a row's recording, or of its period; a period's row also holds the ids of its
// recordings, a piece's row says that it is one.
constexpr int kIdRole = Qt::UserRole;
constexpr int kPiecesRole = Qt::UserRole + 1;
// Set by Reload on the rows of pieces only; on a period's row the role is empty and reads as
// false.
constexpr int kIsPieceRole = Qt::UserRole + 2;

QString DateText(const Texts& texts, const std::optional<std::chrono::year_month_day>& date) {
  return date ? QString::fromStdString(FormatIsoDate(*date)) : Text(texts, TextId::kViewNoValue);
}

QString StartText(const Texts& texts, const std::optional<ClockTime>& start) {
  if (!start) return Text(texts, TextId::kViewNoValue);
  return QString::fromStdString(FormatIsoTime(*start)).replace(QLatin1Char('T'), QLatin1Char(' '));
}

// The list names the night's date; its start needs only the time of day.
QString StartTimeText(const Texts& texts, const std::optional<ClockTime>& start) {
  // Characters 11 to 15 of "2025-03-01 22:41:07" are 22:41. The text for a missing start is
  // returned whole, as cutting it would leave nothing useful.
  const QString text = StartText(texts, start);
  return start ? text.mid(11, 5) : text;
}

// What a night's figures can say, from its valid time and interval (a sleep period's over all
// its recordings).
Assessment AssessmentOf(std::string_view figures, std::optional<unsigned> interval) {
  const std::optional<double> valid = FigureOf(figures, "valid_spo2_s");
  // A missing valid time is passed on as missing, not as zero seconds. Fractions are dropped, so
  // 3599.9 counts as 3599 and does not reach the hour.
  return AssessFigures(valid ? std::optional(static_cast<std::int64_t>(*valid)) : std::nullopt,
                       interval);
}

// A figure, or none where it cannot be judged: an ODI under an hour of valid SpO2, any SpO2
// figure without it.
std::optional<double> JudgedFigure(std::string_view figures, std::optional<unsigned> interval,
                                   std::string_view key, bool odi) {
  const Assessment a = AssessmentOf(figures, interval);
  // The same test as in FigureColumns, so that the trend leaves out the figures the list calls not
  // assessable. Keep the two in step.
  if (!a.spo2 || (odi && !a.odi)) return std::nullopt;
  return FigureOf(figures, key);
}

// Gives the texts from kHistOdi3 to the last column, in that order. Two blanks are told apart: a
// figure that cannot be judged gets the short "not assessable" text, one that may be judged but is
// not stored gets the text for no value.
QStringList FigureColumns(const Texts& texts, std::string_view figures,
                          std::optional<unsigned> interval) {
  const Assessment a = AssessmentOf(figures, interval);
  const QString notAssessable = Text(texts, TextId::kViewNotAssessableShort);
  const auto figure = [&](std::string_view key, int places, bool odi, const QString& suffix) {
    if (!a.spo2 || (odi && !a.odi)) return notAssessable;
    return Decimal(texts, FigureOf(figures, key), places, suffix);
  };
  return {figure("odi3", 2, true, {}), figure("odi4", 2, true, {}),
          figure("t90_pct", 1, false, QStringLiteral("%")), figure("spo2_mean", 1, false, {}),
          figure("spo2_min", 0, false, {})};
}

QString IntervalText(const Texts& texts, const std::optional<unsigned>& interval) {
  return interval ? QStringLiteral("%1 s").arg(*interval) : Text(texts, TextId::kViewNoValue);
}

// A recording's row: as a piece of a period, or a period of its own.
QStringList RowOf(const Texts& texts, const NightEntry& e) {
  QString length = Text(texts, TextId::kViewNoValue);
  // The length is records times interval, so 7200 records at 4 seconds make 28800 seconds, or
  // eight hours. Without an interval it cannot be told and the text for no value stays.
  if (e.intervalSeconds) {
    length = DurationText(static_cast<double>(e.records) * *e.intervalSeconds);
  }
  return QStringList{DateText(texts, e.night), StartTimeText(texts, e.start), length,
                     IntervalText(texts, e.intervalSeconds)} +
         FigureColumns(texts, e.figures, e.intervalSeconds);
}

// A period's row: its date, first start, span and figures over all its recordings.
QStringList RowOf(const Texts& texts, const PeriodEntry& p) {
  // A period of one recording shows that recording's own row, so its length comes from the records
  // and not from start and end. Only the date is the period's, since the two may differ.
  if (p.recordings.size() == 1) {
    QStringList row = RowOf(texts, p.recordings.front());
    row[kHistNight] = DateText(texts, p.night);
    return row;
  }
  // From first start to last end, so the pauses between the recordings count too. This column can
  // therefore show more than the sum of the pieces' lengths.
  const QString span = p.start && p.end
                           ? DurationText(static_cast<double>((*p.end - *p.start).count()))
                           : Text(texts, TextId::kViewNoValue);
  // The first recording's interval stands for the whole period, in the column and in judging the
  // figures. The period must hold at least one recording, or front() has nothing to refer to.
  const std::optional<unsigned> interval = p.recordings.front().intervalSeconds;
  return QStringList{DateText(texts, p.night), StartTimeText(texts, p.start), span,
                     IntervalText(texts, interval)} +
         FigureColumns(texts, p.figures, interval);
}

// Makes a trend point from the period's figures, with those that cannot be judged left empty. The
// id is the period's, so that a click on the point finds the period's row through ChooseNight.
TrendNight TrendOf(const PeriodEntry& p) {
  const std::optional<unsigned> interval = p.recordings.front().intervalSeconds;
  const auto judged = [&](std::string_view key, bool odi) {
    return JudgedFigure(p.figures, interval, key, odi);
  };
  TrendNight n;
  n.id = p.id;
  // A period without a date gets the all-zero date, which is not a valid calendar day.
  n.night = p.night.value_or(std::chrono::year_month_day{});
  n.odi3 = judged("odi3", true);
  n.odi4 = judged("odi4", true);
  n.t90Percent = judged("t90_pct", false);
  n.spo2Mean = judged("spo2_mean", false);
  n.spo2Min = judged("spo2_min", false);
  return n;
}

}  // namespace

// Builds the widgets first and reads the store last. FillPeople needs the box made by
// BuildPersonBar, and Reload needs the list, trend, stack and the actions made by BuildMenus, so
// those calls cannot move up. A store that cannot be read does not stop the window from opening.
HistoryWindow::HistoryWindow(Texts texts, Store store, ReportInfo info, QWidget* parent)
    : QMainWindow(parent), texts_(texts), store_(std::move(store)), info_(std::move(info)) {
  setObjectName(QStringLiteral("history"));
  setAcceptDrops(true);

  auto* empty = new QLabel(Text(texts_, TextId::kViewNoNights));
  empty->setObjectName(QStringLiteral("noNights"));
  empty->setAlignment(Qt::AlignCenter);

  list_ = new QTreeWidget;
  list_->setObjectName(QStringLiteral("nights"));
  // A night in several recordings opens to show them.
  list_->setRootIsDecorated(true);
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
  // The current item is null when the list is emptied; the chart is then left as it is.
  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item) ShowRow(item);
  });

  trend_ = new TrendView(texts_);
  trend_->setObjectName(QStringLiteral("trend"));
  // A clicked point takes the same way as a choice in the list, so list, trend and chart follow
  // one another.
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

  // Page 0 is the text for no nights and page 1 the list with its charts. Reload switches by these
  // numbers, so the order of the two addWidget calls matters.
  stack_ = new QStackedWidget;
  stack_->addWidget(empty);
  stack_->addWidget(splitter);
  auto* central = new QWidget;
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(BuildPersonBar());
  column->addWidget(stack_, 1);
  setCentralWidget(central);
  BuildMenus();

  // If the store names no person, person_ keeps the value it was initialised with.
  if (Result<std::int64_t> chosen = store_.ChosenPerson()) person_ = *chosen;
  statusBar()->showMessage(QString::fromStdString(store_.Name()));
  // Reload runs only if the people could be read, so the status bar shows the first failure and
  // not a later one.
  Status shown = FillPeople();
  if (shown) shown = Reload();
  if (!shown) statusBar()->showMessage(QString::fromStdString(shown.message()));
  if (!periods_.empty()) ChooseNight(periods_.back().id);  // the newest
}

void HistoryWindow::showEvent(QShowEvent* event) {
  // Placed once, when it first appears, with the list it shows by then.
  if (!placed_) {
    // Set before placing, so that showing the window again after it was hidden leaves it where the
    // user put it.
    placed_ = true;
    PlaceOnScreen(*this, QSize(kPreferredWidth, kPreferredHeight), SettingsProgram(),
                  QStringLiteral("history"));
    // After the placing, because the split is worked out from the window's width.
    FitListToItsColumns();
  }
  QMainWindow::showEvent(event);
}

void HistoryWindow::closeEvent(QCloseEvent* event) {
  RememberPlace(*this, SettingsProgram(), QStringLiteral("history"));
  QMainWindow::closeEvent(event);
}

QWidget* HistoryWindow::BuildPersonBar() {
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("personBar"));
  auto* row = new QHBoxLayout(bar);
  auto* label = new QLabel(Text(texts_, TextId::kViewPersonLabel));
  people_ = new QComboBox;
  people_->setObjectName(QStringLiteral("people"));
  people_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  people_->setMinimumContentsLength(24);
  label->setBuddy(people_);
  // `activated` comes from the user's choice only, not from setCurrentIndex, so FillPeople can set
  // the box without starting another change of person.
  connect(people_, &QComboBox::activated, this, [this](int index) {
    if (Status chosen = ChoosePerson(people_->itemData(index).toLongLong()); !chosen) {
      Tell(QString::fromStdString(chosen.message()), true);
    }
  });
  auto* edit = new QPushButton(Text(texts_, TextId::kViewPersonEdit));
  edit->setObjectName(QStringLiteral("editPersonButton"));
  connect(edit, &QPushButton::clicked, this, [this] { EditPerson(); });
  auto* add = new QPushButton(Text(texts_, TextId::kViewPersonAdd));
  add->setObjectName(QStringLiteral("addPersonButton"));
  connect(add, &QPushButton::clicked, this, [this] { AddPersonFromEditor(); });
  row->addWidget(label);
  row->addWidget(people_);
  row->addWidget(edit);
  row->addWidget(add);
  row->addStretch(1);
  return bar;
}

// Brings the box, the window title and the report's patient in line with person_. It is called
// after each change of person or of a person's fields; the nights are Reload's part.
Status HistoryWindow::FillPeople() {
  Result<std::vector<Person>> people = store_.People();
  if (!people) return people.error();
  // Clearing and refilling move the box's index several times, and none of that should be
  // signalled.
  const QSignalBlocker quiet(people_);
  people_->clear();
  QString name;
  for (const Person& p : *people) {
    const QString number = QString::number(p.number);
    people_->addItem(
        p.name.empty()
            ? Text(texts_, TextId::kViewPersonUnnamed).arg(number)
            : Text(texts_, TextId::kViewPersonItem).arg(number, QString::fromStdString(p.name)),
        QVariant::fromValue<qlonglong>(p.number));
    if (p.number == person_) {
      name = QString::fromStdString(p.name);
      // The report dialog is filled from these choices, so the patient in it is the person shown.
      reportChoices_.patient = PatientOf(p);
    }
  }
  // findData gives -1 for a number that is not in the list, which leaves the box without a choice.
  people_->setCurrentIndex(people_->findData(QVariant::fromValue<qlonglong>(person_)));
  const QString title = name.isEmpty() ? Text(texts_, TextId::kViewHistoryTitle)
                                       : Text(texts_, TextId::kViewHistoryOf).arg(name);
  setWindowTitle(QStringLiteral("%1 - %2").arg(title, Text(texts_, TextId::kViewProgramName)));
  return {};
}

// Checks the number, switches, stores the choice and then redraws people and nights. Nothing has
// changed when the check fails. An error from FillPeople or Reload further down comes after the
// switch, with person_ already the new one.
Status HistoryWindow::ChoosePerson(std::int64_t number) {
  if (Result<Person> known = store_.PersonByNumber(number); !known) {
    // The user has already moved the box by now; refilling it sets it to person_ again before the
    // error is returned.
    if (Status shown = FillPeople(); !shown) return shown;  // back to the one shown
    return known.error();
  }
  // Choosing the person already shown does nothing, not even a reload. AddPerson has to work
  // around this.
  if (number == person_) return {};
  person_ = number;
  // Kept for the next import and the command line; a store that cannot be written is still
  // shown.
  if (Status kept = store_.ChoosePerson(number); !kept) {
    statusBar()->showMessage(QString::fromStdString(kept.message()));
  }
  if (Status filled = FillPeople(); !filled) return filled;
  list_->clear();  // no night of the one before stays chosen
  if (Status loaded = Reload(); !loaded) return loaded;
  if (!periods_.empty()) ChooseNight(periods_.back().id);
  return {};
}

// The number comes from person_ and not from the fields, so the person shown is the one changed.
// Filling again brings a new name into box, title and report.
Status HistoryWindow::SetPersonFields(const Patient& fields) {
  if (Status set = store_.SetPerson(PersonOf(fields, person_)); !set) return set;
  return FillPeople();
}

Status HistoryWindow::AddPerson(const Patient& fields) {
  // The number 0 is a placeholder: the one to use is what the store returns, and ChoosePerson is
  // called with that.
  Result<std::int64_t> added = store_.AddPerson(PersonOf(fields, 0));
  if (!added) return added.error();
  person_ = 0;  // so that choosing the new one reads its (empty) list
  return ChoosePerson(*added);
}

void HistoryWindow::EditPerson() {
  // Read again from the store, so the dialog starts from what is stored now and not from the texts
  // in the box.
  Result<Person> person = store_.PersonByNumber(person_);
  if (!person) return Tell(QString::fromStdString(person.message()), true);
  PersonDialog dialog(texts_, Text(texts_, TextId::kViewPersonEditTitle).arg(person_),
                      PatientOf(*person), this);
  if (dialog.exec() != QDialog::Accepted) return;
  if (Status set = SetPersonFields(dialog.Value()); !set) {
    Tell(QString::fromStdString(set.message()), true);
  }
}

void HistoryWindow::AddPersonFromEditor() {
  PersonDialog dialog(texts_, Text(texts_, TextId::kViewPersonAddTitle), Patient{}, this);
  if (dialog.exec() != QDialog::Accepted) return;
  if (Status added = AddPerson(dialog.Value()); !added) {
    Tell(QString::fromStdString(added.message()), true);
  }
}

// remove_ and report_ are kept as members because Reload switches them on and off with the list.
// This must therefore run before the first Reload.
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
  file->addAction(Text(texts_, TextId::kViewStorePlaceMenu), this, [this] { ChooseStorePlace(); })
      ->setObjectName(QStringLiteral("storePlace"));
  file->addSeparator();
  file->addAction(Text(texts_, TextId::kViewQuit), QKeySequence::Quit, this, [this] { close(); });
  QMenu* person = menuBar()->addMenu(Text(texts_, TextId::kViewPersonMenu));
  person->addAction(Text(texts_, TextId::kViewPersonEdit), this, [this] { EditPerson(); })
      ->setObjectName(QStringLiteral("editPerson"));
  person->addAction(Text(texts_, TextId::kViewPersonAdd), this, [this] { AddPersonFromEditor(); })
      ->setObjectName(QStringLiteral("addPerson"));
  // A server has no folder of the user's: the Help menu opens the data folder then.
  const bool server = KindOfStoreValue(PathText(store_.Path())) == StoreKind::kServer;
  AddViewerHelpMenu(
      *this, texts_, info_,
      server ? QString() : QString::fromStdU16String(store_.Path().parent_path().u16string()));
}

void HistoryWindow::ChooseStorePlace() {
  StorePlaceDialog dialog(texts_, store_.Path(), HistoryStoreSetting(), StoreNamedByEnvironment(),
                          this);
  if (dialog.exec() != QDialog::Accepted) return;
  // Nothing is undone here on failure: OpenStorePlace replaces the store only after the new one
  // has been opened and read once.
  if (Status opened = OpenStorePlace(dialog.Value()); !opened) {
    Tell(Text(texts_, TextId::kViewStorePlaceNotOpened)
             .arg(QString::fromStdString(opened.message())),
         true);
  }
}

// Works in two halves. Up to the move into store_, each failure returns with the window still on
// its old history; after it the new one is in use, and an error says only that its people or
// nights could not be shown.
Status HistoryWindow::OpenStorePlace(const std::filesystem::path& setting) {
  // An empty setting means the default place, which is looked up here.
  Result<std::filesystem::path> place = setting.empty() ? DefaultStoreFile() : setting;
  if (!place) return place.error();
  // The window reads the history, as at its start; a file that is not there yet is made, since
  // the user has just named it.
  std::error_code error;
  // Only a file can be looked for on disk. Other kinds go straight to OpenToRead, and so does a
  // file that exists; Open is for a file still to be made.
  const bool file = KindOfStoreValue(PathText(*place)) == StoreKind::kFile;
  Result<Store> opened = file && !std::filesystem::exists(*place, error)
                             ? Store::Open(*place)
                             : Store::OpenToRead(*place);
  if (!opened) return opened.error();
  // Read once before the window leaves the history it has: a store that opens but cannot be
  // read keeps the old one.
  if (Result<std::vector<Person>> people = opened->People(); !people) return people.error();
  store_ = std::move(*opened);
  // The setting is kept as it was given, not as the path found from it, so an empty one goes on
  // meaning the default place.
  SetHistoryStoreSetting(setting);
  // People are numbered per store, so the old person_ says nothing here. Without a chosen person,
  // number 1 is shown.
  Result<std::int64_t> chosen = store_.ChosenPerson();
  person_ = chosen ? *chosen : 1;
  statusBar()->showMessage(QString::fromStdString(store_.Name()));
  Status shown = FillPeople();
  if (shown) shown = Reload();
  if (!shown) return shown;
  if (!periods_.empty()) ChooseNight(periods_.back().id);
  return {};
}

// Rebuilds everything that depends on the person's nights: periods_, the rows, the trend, the page
// shown and the two menu actions. If the store cannot be read it returns before touching any of
// them, so the old list stays whole.
Status HistoryWindow::Reload() {
  Result<std::vector<PeriodEntry>> periods = store_.Periods({{}, {}, person_});
  if (!periods) return periods.error();
  // Taken before the list is cleared, as the current item goes with its row. It is kept as an id
  // because the items themselves are all made anew.
  const std::optional<std::int64_t> chosen = ChosenNight();
  // Replaced before the rows are built: markConflict searches periods_ for the other recording,
  // which may belong to a later period.
  periods_ = std::move(*periods);
  // Rebuilding the rows should not pass for the user moving from night to night, with a chart read
  // from the store for each.
  const QSignalBlocker quiet(list_);
  list_->clear();
  std::vector<TrendNight> trend;
  QList<QTreeWidgetItem*> items;
  const auto align = [](QTreeWidgetItem* item) {
    // Night and start stay on the left; every column from the length on is aligned right.
    for (int c = kHistLength; c < kHistColumns; ++c) {
      item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
  };
  // A copy that disagrees with a stored one is shown, and says which.
  const auto markConflict = [&](QTreeWidgetItem* item, const NightEntry& e) {
    if (!e.conflictsWith) return;
    QString other;
    // The other copy may sit in any period, so all are searched. If it is not among this person's,
    // its start stays empty in the note.
    for (const PeriodEntry& p : periods_) {
      for (const NightEntry& o : p.recordings) {
        if (o.id == *e.conflictsWith) other = StartText(texts_, o.start);
      }
    }
    // Added to the text already there, so the row must have its texts before it is marked.
    item->setText(kHistNight, item->text(kHistNight) + QStringLiteral(" !"));
    for (int c = 0; c < kHistColumns; ++c) {
      item->setForeground(c, QColor(0xa0, 0x40, 0x00));
      item->setToolTip(c, Text(texts_, TextId::kViewConflictNote).arg(other));
    }
  };
  for (const PeriodEntry& p : periods_) {
    auto* item = new QTreeWidgetItem(RowOf(texts_, p));
    item->setData(0, kIdRole, QVariant::fromValue<qlonglong>(p.id));
    QVariantList pieces;
    for (const NightEntry& e : p.recordings) pieces.push_back(QVariant::fromValue<qlonglong>(e.id));
    // Held in the period's row even when there is just one recording, since such a row has no
    // child rows and RecordingsOf reads the ids from here.
    item->setData(0, kPiecesRole, pieces);
    align(item);
    // A period of one recording has no piece below it to carry the mark, so its own row does. With
    // several recordings the mark goes to the piece concerned, not to the period.
    if (p.recordings.size() == 1) markConflict(item, p.recordings.front());
    if (p.recordings.size() > 1) {
      for (const NightEntry& e : p.recordings) {
        // Giving the parent to the constructor attaches the piece to its period's row, which then
        // owns it.
        auto* piece = new QTreeWidgetItem(item, RowOf(texts_, e));
        piece->setData(0, kIdRole, QVariant::fromValue<qlonglong>(e.id));
        piece->setData(0, kIsPieceRole, true);
        align(piece);
        markConflict(piece, e);
      }
    }
    items.append(item);
    // The trend follows the nights; a nap or a recording of days is no point of it.
    if (p.IsNight()) trend.push_back(TrendOf(p));
  }
  // Added in one call, not one by one, which spares the view an update for each row. The list owns
  // the items from here on.
  list_->addTopLevelItems(items);
  trend_->SetNights(std::move(trend));
  stack_->setCurrentIndex(periods_.empty() ? 0 : 1);
  remove_->setEnabled(!periods_.empty());
  report_->setEnabled(!periods_.empty());
  // Comes after the rows exist. If the night is gone, ChooseNight finds nothing and returns.
  if (chosen) ChooseNight(*chosen);
  FitListToItsColumns();
  return {};
}

void HistoryWindow::FitListToItsColumns() {
  // Wide enough for every column, so that no figure hides behind a scroll bar.
  for (int c = 0; c < kHistColumns; ++c) list_->resizeColumnToContents(c);
  // The column widths together, the frame on both sides and room for the vertical scroll bar,
  // whether or not it is showing.
  const int listWidth = list_->header()->length() + 2 * list_->frameWidth() +
                        list_->verticalScrollBar()->sizeHint().width();
  // The charts ask for what is left, but for no less than 640. In a window 1400 wide a list of 500
  // leaves 900; in one 1000 wide the sizes add up to 1140, and the splitter scales both down to
  // fit.
  splitter_->setSizes({listWidth, std::max(640, width() - listWidth)});
}

// Accepts ids of both kinds, from the trend, from an import or from Reload. Since the periods are
// searched first, a number that is both a period's and a recording's leads to the period's row.
void HistoryWindow::ChooseNight(std::int64_t id) {
  // A period by its number first; else the recording, inside its period.
  QTreeWidgetItem* found = nullptr;
  for (int row = 0; row < list_->topLevelItemCount() && !found; ++row) {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    if (item->data(0, kIdRole).toLongLong() == id) found = item;
  }
  for (int row = 0; row < list_->topLevelItemCount() && !found; ++row) {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    for (int c = 0; c < item->childCount() && !found; ++c) {
      if (item->child(c)->data(0, kIdRole).toLongLong() == id) found = item->child(c);
    }
  }
  // An unknown id leaves the current choice as it is.
  if (!found) return;
  // Setting the item that is already current sends no signal, so the row is shown directly. This
  // matters after an import that added to the night on screen.
  if (list_->currentItem() == found) {
    ShowRow(found);
  } else {
    list_->setCurrentItem(found);  // shows it
  }
  list_->scrollToItem(found);
}

// The current row, not the selection, which may hold several. The id is a period's or a
// recording's, depending on the row; kIsPieceRole tells which.
std::optional<std::int64_t> HistoryWindow::ChosenNight() const {
  const QTreeWidgetItem* item = list_->currentItem();
  if (!item) return std::nullopt;
  return item->data(0, kIdRole).toLongLong();
}

// The one place that turns a row into recordings: a piece stands for itself, a period for all it
// holds. Chart and report both go through it.
std::vector<std::int64_t> HistoryWindow::RecordingsOf(const QTreeWidgetItem* item) const {
  std::vector<std::int64_t> ids;
  if (item->data(0, kIsPieceRole).toBool()) {
    ids.push_back(item->data(0, kIdRole).toLongLong());
  } else {
    for (const QVariant& id : item->data(0, kPiecesRole).toList()) ids.push_back(id.toLongLong());
  }
  return ids;
}

// Every recording of the row is read before anything is drawn, so if one fails the pane keeps its
// chart and the status bar tells why. The trend's mark has moved by then.
void HistoryWindow::ShowRow(const QTreeWidgetItem* item) {
  trend_->SetChosen(item->data(0, kIdRole).toLongLong());
  std::vector<Recording> pieces;
  for (std::int64_t id : RecordingsOf(item)) {
    Result<StoredNight> night = store_.Night(id);
    if (!night) {
      statusBar()->showMessage(QString::fromStdString(night.message()));
      return;
    }
    // The index is replaced by the store's id before the view is built from the recording.
    night->recording.index = static_cast<int>(id);
    pieces.push_back(std::move(night->recording));
  }
  if (pieces.empty()) return;
  // A single recording and a period of several are turned into a view by different functions, the
  // second one joining the pieces.
  pane_->Show(pieces.size() == 1 ? ViewOfRecording(texts_, pieces.front())
                                 : ViewOfPeriod(texts_, pieces));
}

// Each file stands alone: a failed one adds its message as a line and the next is tried. The list
// is read again once, after the last file, and the text returned holds one result per file.
QString HistoryWindow::ImportFiles(const std::vector<std::filesystem::path>& files) {
  QString text;
  std::optional<std::int64_t> newest;
  // Override cursors are stacked, so each needs its restore. A return added between here and
  // restoreOverrideCursor would leave the waiting cursor on.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  for (const std::filesystem::path& file : files) {
    const QString name = QString::fromStdString(PathText(file));
    Result<ImportReport> report = store_.ImportFile(file, person_);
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
    // Ends as the last item of the last file that could be read, by order of import and not by
    // date. A file with no items leaves the earlier value.
    for (const ImportReport::Item& item : report->items) newest = item.id;
  }
  QApplication::restoreOverrideCursor();
  if (Status loaded = Reload(); !loaded) text += QString::fromStdString(loaded.message());
  // Only after Reload, as a newly imported night has no row before it.
  if (newest) ChooseNight(*newest);
  return text.trimmed();
}

Status HistoryWindow::RemoveNight(std::int64_t id) {
  // A period's number takes all its recordings; any other id just that recording.
  std::vector<std::int64_t> ids{id};
  for (const PeriodEntry& p : periods_) {
    // Period 7 with recordings 7, 8 and 9 turns the list from {7} into {7, 8, 9}. If no period has
    // the number, the id stays as the only one.
    if (p.id != id) continue;
    ids.clear();
    for (const NightEntry& e : p.recordings) ids.push_back(e.id);
  }
  // The list is read again only if the store did forget the recordings; on a failure it still
  // matches the store.
  if (Status removed = store_.Forget(ids, person_); !removed) return removed;
  return Reload();
}

// One id per selected row, whether period or piece, so this counts rows. SelectedRecordings gives
// the recordings behind them.
std::vector<std::int64_t> HistoryWindow::SelectedNights() const {
  std::vector<std::int64_t> ids;
  for (const QTreeWidgetItem* item : list_->selectedItems()) {
    ids.push_back(item->data(0, kIdRole).toLongLong());
  }
  return ids;
}

// Walks the rows from top to bottom, so the ids come in the list's order and not in the order they
// were clicked.
std::vector<std::int64_t> HistoryWindow::SelectedRecordings() const {
  std::vector<std::int64_t> ids;
  const auto add = [&](const QTreeWidgetItem* item) {
    if (!item->isSelected()) return;
    for (std::int64_t id : RecordingsOf(item)) {
      // With a period and one of its pieces both selected, the piece would come twice, and its
      // night would be in the report twice.
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  };
  for (int row = 0; row < list_->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = list_->topLevelItem(row);
    add(item);
    for (int c = 0; c < item->childCount(); ++c) add(item->child(c));
  }
  return ids;
}

// Everything of this person, or the selected recordings one at a time. The first that cannot be
// read ends it, so that a report is not made with a night silently left out.
Result<std::vector<StoredNight>> HistoryWindow::ReportNightsFor(const ReportChoices& choices) {
  if (choices.all) return store_.Nights({{}, {}, person_});
  std::vector<StoredNight> nights;
  for (std::int64_t id : SelectedRecordings()) {
    Result<StoredNight> night = store_.Night(id);
    if (!night) return night.error();
    nights.push_back(std::move(*night));
  }
  return nights;
}

// Writes the oxygen condition chosen in the dialog to the nights of the report. With each night's
// own condition kept there is nothing to write, and the store is left alone.
Status HistoryWindow::KeepConditions(const ReportChoices& choices) {
  if (choices.eachNightsOwn) return {};
  Result<std::vector<StoredNight>> nights = ReportNightsFor(choices);
  if (!nights) return nights.error();
  std::vector<std::int64_t> ids;
  bool same = true;
  for (const StoredNight& n : *nights) {
    ids.push_back(n.entry.id);
    // One night that differs is enough for all to be written; the ids are collected either way.
    same = same && n.entry.oxygen == choices.oxygen;
  }
  if (same) return {};  // nothing to write: a store that cannot be written still reports
  if (Status kept = store_.SetConditions(ids, choices.oxygen, person_); !kept) return kept;
  return Reload();
}

// Puts the dialog's choices and the nights together into what SaveReport takes. It reads the
// nights itself and does not depend on KeepConditions having succeeded.
Result<ReportInput> HistoryWindow::ReportInputFor(const ReportChoices& choices) {
  Result<std::vector<StoredNight>> chosen = ReportNightsFor(choices);
  if (!chosen) return chosen.error();
  std::vector<StoredNight> nights = std::move(*chosen);
  if (!choices.eachNightsOwn) {
    // Changes the copies in memory only, so the report carries the chosen condition even when the
    // store could not be written.
    for (StoredNight& n : nights) n.entry.oxygen = choices.oxygen;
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
  // The selection counts only if the report is not over all nights and something is selected;
  // otherwise every dated period is looked at.
  const bool some = !reportChoices_.all && !selected.empty();
  QString first, last;
  for (const PeriodEntry& p : periods_) {
    // A period without a date cannot add to the name and is passed over.
    if (!p.night || (some && std::find(selected.begin(), selected.end(), p.id) == selected.end())) {
      continue;
    }
    const QString date = DateText(texts_, p.night);
    // Dates in ISO form sort as text in the order of time, so comparing the strings is enough.
    if (first.isEmpty() || date < first) first = date;
    if (last.isEmpty() || date > last) last = date;
  }
  QString name = QStringLiteral("report");
  if (!first.isEmpty()) name += QLatin1Char(' ') + first;
  // Dates that are equal are named once, as in "report 2025-03-01.pdf". With no date at all both
  // are empty and the name is "report.pdf".
  if (last != first) name += QStringLiteral(" to ") + last;
  return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
      .filePath(name + QStringLiteral(".pdf"));
}

// Sets up the choices, asks for them, keeps them, then asks for the file and writes it. Choices,
// referrer and conditions are kept before the file is named, so closing the file dialog drops only
// the report.
void HistoryWindow::ChooseAndSaveReport() {
  if (periods_.empty()) return;
  reportChoices_.referrer = StoredReferrer();
  const std::size_t selected = SelectedNights().size();
  // From two selected rows on, the dialog starts with the selected nights; with fewer, it starts
  // with all of them.
  reportChoices_.all = selected < 2;  // a single night is merely the one charted
  // The conditions as kept with the nights: the same for all, or each night's own.
  reportChoices_.oxygen.reset();
  reportChoices_.eachNightsOwn = false;
  // The nights are read here only to fill in the dialog. If that fails, it opens with no condition
  // set, and the error comes up when the report is made.
  if (Result<std::vector<StoredNight>> nights = ReportNightsFor(reportChoices_);
      nights && !nights->empty()) {
    reportChoices_.oxygen = nights->front().entry.oxygen;
    for (const StoredNight& n : *nights) {
      // The first night sets the common value, and a single one that differs switches to each
      // night's own.
      if (n.entry.oxygen != reportChoices_.oxygen) reportChoices_.eachNightsOwn = true;
    }
  }
  ReportDialog dialog(
      texts_, reportChoices_, Text(texts_, TextId::kViewReportAllNights).arg(periods_.size()),
      Text(texts_, TextId::kViewReportSelectedNights).arg(selected), selected > 0, this);
  if (dialog.exec() != QDialog::Accepted) return;
  reportChoices_ = *dialog.Choices();
  StoreReferrer(reportChoices_.referrer);
  // Not being able to keep the conditions does not stop the report, since ReportInputFor applies
  // them itself; the status bar is enough.
  if (Status kept = KeepConditions(reportChoices_); !kept) {
    statusBar()->showMessage(QString::fromStdString(kept.message()));
  }
  const QString chosen =
      QFileDialog::getSaveFileName(this, TitleOf(Text(texts_, TextId::kViewSaveReport)),
                                   SuggestedReportName(), Text(texts_, TextId::kViewPdfFilter));
  if (chosen.isEmpty()) return;
  // The file dialog may well name the history's own file, so this is asked before anything is
  // written.
  if (IsPartOfStore(PathOf(chosen), store_.Path())) {
    return Tell(Text(texts_, TextId::kViewCannotSave) + QStringLiteral("\n\n") + chosen, true);
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Result<ReportInput> input = ReportInputFor(reportChoices_);
  // An input that could not be made becomes a failed status of the same type, so one check below
  // covers reading and writing alike.
  const Status saved =
      input ? SaveReport(texts_, *input, info_, PathOf(chosen)) : Status(input.error());
  // Restored before the result is looked at, so a message box does not appear under the waiting
  // cursor.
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
  // Told as information even if some files failed, because the text holds the good and the bad
  // results together, line by line.
  Tell(text, false);
}

// Asks with the night's date or start, then removes what the current row stands for: a whole
// period or one piece of it.
void HistoryWindow::AskAndRemove() {
  const std::optional<std::int64_t> id = ChosenNight();
  if (!id) return;
  QString night;
  for (const PeriodEntry& p : periods_) {
    // A period is named by its date, or by its start where it has none.
    if (p.id == *id) night = p.night ? DateText(texts_, p.night) : StartText(texts_, p.start);
    for (const NightEntry& e : p.recordings) {
      // A piece shares its date with the others of its period, so it is named by its start. For a
      // period of one recording the date above is kept.
      if (e.id == *id && p.recordings.size() > 1) night = StartText(texts_, e.start);
    }
  }
  if (!AskUser(texts_, this, Text(texts_, TextId::kViewRemoveQuestion).arg(night),
               QStringLiteral("removeQuestion"))) {
    return;
  }
  const QTreeWidgetItem* item = list_->currentItem();
  const bool piece = item != nullptr && item->data(0, kIsPieceRole).toBool();
  // A piece goes straight to the store. Through RemoveNight, an id that is also a period's number
  // would take all the recordings of that period.
  Status removed = piece ? store_.Forget({*id}) : RemoveNight(*id);
  // RemoveNight reads the list again by itself; the direct way has to do it here.
  if (piece && removed) removed = Reload();
  if (!removed) {
    Tell(QString::fromStdString(removed.message()), true);
  }
}

void HistoryWindow::ChooseAndOpenFile() {
  const QString chosen = QFileDialog::getOpenFileName(
      this, Text(texts_, TextId::kViewOpenTitle), QString(), Text(texts_, TextId::kViewOpenFilter));
  if (chosen.isEmpty()) return;
  // Created without a parent and deleted on closing, so it stands on its own beside the history
  // and frees itself. The file is only viewed, not imported.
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

// Takes the local files and passes over other URLs; a drop with none is not accepted. The paths
// are copied into the queued call, because the event and its data are gone by the time it runs.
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
