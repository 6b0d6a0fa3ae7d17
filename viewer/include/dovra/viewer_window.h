// SPDX-License-Identifier: MIT
// The viewer's main window: the recordings on the left, the chosen one's chart and figures on
// the right; File opens, saves the report and picture, and exports through the night library.
#pragma once

#include <QMainWindow>
#include <filesystem>
#include <optional>

#include "dovra/night_view.h"
#include "dovra/report.h"
#include "dovra/report_dialog.h"
#include "dovra/result.h"
#include "dovra/viewer_export.h"

class QFormLayout;
class QSplitter;
class QStackedWidget;
class QTreeWidget;
class QAction;

namespace dovra::view {

class ChartPane;
class ChartView;

class ViewerWindow : public QMainWindow {
  Q_OBJECT

 public:
  ViewerWindow(Texts texts, ReportInfo info, QWidget* parent = nullptr);

  // Opens the file and shows its first recording; on failure the window keeps what it showed.
  Status OpenFile(const std::filesystem::path& path);
  // As OpenFile, and says what went wrong in a message box.
  void OpenAndTell(const std::filesystem::path& path);

  void SelectRecording(std::size_t index);
  std::optional<std::size_t> SelectedRecording() const;
  const std::optional<NightView>& Night() const { return night_; }
  const std::filesystem::path& OpenedPath() const { return path_; }

  QTreeWidget* RecordingList() const { return list_; }
  ChartView* Chart() const;
  // The figures beside the chart, as label and value texts.
  std::vector<Figure> ShownFigures() const;
  // What File > Save report writes with these choices: all recordings or the selected one.
  ReportInput ReportInputFor(const ReportChoices& choices) const;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;  // keeps its size and place

 private:
  static constexpr int kPreferredWidth = 1480;
  static constexpr int kPreferredHeight = 820;

  void BuildMenus();
  void ChooseAndOpen();
  void ChooseAndSaveReport();
  void ChooseAndSavePicture();
  void ChooseAndExport(ExportKind kind);
  void ShowRecording(std::size_t index);
  void UpdateActions();
  void FitListToItsColumns();
  // Where it was left on this screen, else the preferred size within the screen, centred.
  void FitToScreen();
  void Tell(const QString& text, bool failure);
  void TellFailedSave(const Status& saved);
  // Qt's usual question before files are replaced, naming them; true for Yes.
  bool AskToReplace(const std::vector<std::filesystem::path>& existing);
  QString SuggestedName(const QString& suffix) const;

  Texts texts_;
  ReportInfo info_;
  ReportChoices reportChoices_;  // the last report's, offered again
  std::optional<NightView> night_;
  std::filesystem::path path_;
  QStackedWidget* stack_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QTreeWidget* list_ = nullptr;
  ChartPane* pane_ = nullptr;
  QFormLayout* figures_ = nullptr;
  QWidget* figuresPanel_ = nullptr;
  // Saving, exporting and zooming: enabled only while a night with recordings is open.
  std::vector<QAction*> nightActions_;
  bool fitted_ = false;
};

}  // namespace dovra::view
