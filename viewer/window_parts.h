// SPDX-License-Identifier: MIT
// What the file window and the history window build alike: the chart with its note, the message
// box, the files a drag brings; and paths to and from Qt's strings for every part of the viewer.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QWidget>
#include <filesystem>

#include "dovra/night_view.h"
#include "dovra/report.h"
#include "dovra/texts.h"

class QDragEnterEvent;
class QLabel;

namespace dovra::view {

class ChartView;

// The name the viewer's settings are kept under (window places, the report's referrer).
inline QString SettingsProgram() {
  return QStringLiteral("dovra-view");
}

// The file a text names. A command-line argument whose bytes are not UTF-8 reaches Qt with
// U+FFFD in their place, which would name another file: such a text is the argument's own bytes
// (kept by KeepArgumentBytes).
std::filesystem::path PathOf(const QString& text);
QString TextOf(const std::filesystem::path& path);

// Where a dialog says why it cannot take what was typed: red, wrapped, hidden until it has a
// reason; object name "problem".
QLabel* ProblemLabel(QWidget* parent = nullptr);
// Keeps the bytes of the program's arguments for PathOf, before Qt reads them; false when two
// arguments that differ in their bytes read as one text (then neither can be told apart).
bool KeepArgumentBytes(int argc, char** argv);

// A recording's chart with the note above it that says why it is not on clock time.
class ChartPane : public QWidget {
 public:
  explicit ChartPane(Texts texts, QWidget* parent = nullptr);

  ChartView* Chart() const { return chart_; }
  QLabel* Note() const { return note_; }
  // The recording's chart, and its note where it has one.
  void Show(const RecordingView& recording);

 private:
  QLabel* note_;
  ChartView* chart_;
};

// A message box over `parent`, captioned with the viewer's name; returns once it is dismissed.
void TellUser(const Texts& texts, QWidget* parent, const QString& text, bool failure);

// A Yes/No question over `parent`, No by default; true when the user chose Yes. `name` names the
// box for the tests.
bool AskUser(const Texts& texts, QWidget* parent, const QString& question, const QString& name);

// The Help menu of either window: the user guide, the history's folder (the default history's
// unless `historyFolder` names the one shown), About.
void AddViewerHelpMenu(QMainWindow& window, const Texts& texts, const ReportInfo& info,
                       const QString& historyFolder = {});

// Accepts a drag that brings a local file first.
void AcceptFileDrag(QDragEnterEvent* event);

}  // namespace dovra::view
