// SPDX-License-Identifier: MIT
// The history of nights: every stored night in a list, their trend over the dates, and the
// chosen night's chart; File > Import (or a drop) brings files in, Remove takes a night out
// after a confirmation.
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

class QSplitter;
class QStackedWidget;
class QTreeWidget;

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
  void ChooseNight(std::int64_t id);
  std::optional<std::int64_t> ChosenNight() const;
  // Imports the files, each in one transaction; the text says what each brought.
  QString ImportFiles(const std::vector<std::filesystem::path>& files);
  // Removes the night (the caller has asked the user).
  Status RemoveNight(std::int64_t id);
  // The nights selected in the list (in the list's order).
  std::vector<std::int64_t> SelectedNights() const;
  // What Save report writes for these choices: every night in the list, or the selected ones;
  // the patient as the dialog was prefilled from the store's person, or as typed.
  Result<ReportInput> ReportInputFor(const ReportChoices& choices);
  // The choices the Save report dialog starts from.
  const ReportChoices& InitialReportChoices() const { return reportChoices_; }

  QTreeWidget* NightList() const { return list_; }
  TrendView* Trend() const { return trend_; }
  ChartView* Chart() const;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildMenus();
  void ChooseAndImport();
  void AskAndRemove();
  void ChooseAndOpenFile();
  void ChooseAndSaveReport();
  QString SuggestedReportName() const;
  void ShowNight(std::int64_t id);
  void FitListToItsColumns();
  void Tell(const QString& text, bool failure);

  Texts texts_;
  Store store_;
  ReportInfo info_;
  std::vector<NightEntry> entries_;
  QStackedWidget* stack_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QTreeWidget* list_ = nullptr;
  TrendView* trend_ = nullptr;
  ChartPane* pane_ = nullptr;
  QAction* remove_ = nullptr;
  QAction* report_ = nullptr;
  ReportChoices reportChoices_;
};

}  // namespace dovra::view
