// SPDX-License-Identifier: MIT
// The history of nights: a chooser of the person (a clinic's patients) with an editor of their
// fields, every sleep period of theirs in a list (a night in several recordings opens to show
// them), the nights' trend over the dates, and the chosen night's chart; File > Import (or a
// drop) brings files in as the chosen person's, Remove takes a night out after a confirmation.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "dovra/report.h"
#include "dovra/report_dialog.h"
#include "dovra/store.h"
#include "dovra/texts.h"

class QComboBox;
class QSplitter;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace dovra::view {

class ChartPane;
class ChartView;
class TrendView;

class HistoryWindow : public QMainWindow {
  Q_OBJECT

 public:
  HistoryWindow(Texts texts, Store store, ReportInfo info, QWidget* parent = nullptr);

  // Reads the list again; keeps the chosen night where it is still there.
  Status Reload();
  // Shows person `number`'s nights (and keeps them as the person chosen last, where the store
  // may be written); refused for a number the store does not hold.
  Status ChoosePerson(std::int64_t number);
  std::int64_t ChosenPerson() const { return person_; }
  // Keeps the chosen person's fields as given (the editor's OK), or adds a person with them and
  // chooses them.
  Status SetPersonFields(const Patient& fields);
  Status AddPerson(const Patient& fields);
  // The study's conditions of the choices kept with the report's nights (unless they are each
  // night's own).
  Status KeepConditions(const ReportChoices& choices);
  void ChooseNight(std::int64_t id);
  std::optional<std::int64_t> ChosenNight() const;
  // Imports the files, each in one transaction; the text says what each brought.
  QString ImportFiles(const std::vector<std::filesystem::path>& files);
  // Removes the period with this number, all its recordings, or else the recording with this
  // id (the caller has asked the user).
  Status RemoveNight(std::int64_t id);
  // Opens the history where `setting` names it (empty: the default file; a file not there yet
  // is made), shows it and keeps `setting` as the desktop's setting; where it cannot be opened,
  // the window stays on the history it had and the setting is left as it was.
  Status OpenStorePlace(const std::filesystem::path& setting);
  const Store& CurrentStore() const { return store_; }
  // The rows selected in the list: periods by their number, a period's recordings by their id.
  std::vector<std::int64_t> SelectedNights() const;
  // What Save report writes for these choices: every night in the list, or the selected ones;
  // the patient as the dialog was prefilled from the store's person, or as typed.
  Result<ReportInput> ReportInputFor(const ReportChoices& choices);
  // The choices the Save report dialog starts from.
  const ReportChoices& InitialReportChoices() const { return reportChoices_; }

  QTreeWidget* NightList() const { return list_; }
  QComboBox* PersonChooser() const { return people_; }
  TrendView* Trend() const { return trend_; }
  ChartView* Chart() const;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;    // where it was left, else fitted to the screen
  void closeEvent(QCloseEvent* event) override;  // keeps its size and place

 private:
  static constexpr int kPreferredWidth = 1480;
  static constexpr int kPreferredHeight = 900;

  void BuildMenus();
  QWidget* BuildPersonBar();
  // The chooser's items from the store, the chosen person's shown; the window's title.
  Status FillPeople();
  void EditPerson();
  void AddPersonFromEditor();
  // The nights the report of `choices` is about.
  Result<std::vector<StoredNight>> ReportNightsFor(const ReportChoices& choices);
  void ChooseAndImport();
  void AskAndRemove();
  void ChooseAndOpenFile();
  void ChooseStorePlace();
  void ChooseAndSaveReport();
  QString SuggestedReportName() const;
  void ShowRow(const QTreeWidgetItem* item);
  // The recordings a row stands for: a period's, or the one piece.
  std::vector<std::int64_t> RecordingsOf(const QTreeWidgetItem* item) const;
  std::vector<std::int64_t> SelectedRecordings() const;
  void FitListToItsColumns();
  void Tell(const QString& text, bool failure);

  Texts texts_;
  Store store_;
  ReportInfo info_;
  std::vector<PeriodEntry> periods_;
  QStackedWidget* stack_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QTreeWidget* list_ = nullptr;
  TrendView* trend_ = nullptr;
  ChartPane* pane_ = nullptr;
  QAction* remove_ = nullptr;
  QAction* report_ = nullptr;
  ReportChoices reportChoices_;
  bool placed_ = false;
  std::int64_t person_ = 1;  // whose nights are shown
  QComboBox* people_ = nullptr;
};

}  // namespace dovra::view
