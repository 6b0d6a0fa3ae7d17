// SPDX-License-Identifier: MIT
// The parts the viewer's two windows share.
#include "window_parts.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QVBoxLayout>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "dovra/chart_view.h"
#include "dovra/qt_help.h"
#include "dovra/qt_history_setting.h"
#include "dovra/replacing_file.h"
#include "dovra/store.h"
#include "dovra/store_location.h"
#include "dovra/viewer_texts.h"

namespace dovra::view {

namespace {

// Each argument as given, and after its first '=' (--pdf=FILE), with the text Qt reads in it.
std::vector<std::pair<QString, std::string>>& ArgumentBytes() {
  // Built on the first call and handed out by reference, so KeepArgumentBytes fills the same list
  // that PathOf searches. Nothing locks it.
  static std::vector<std::pair<QString, std::string>> bytes;
  return bytes;
}

// A path's bytes (POSIX) or UTF-16 (Windows) as text.
template <typename Native>
QString FromNative(const Native& native) {
  // Only the branch that fits Native is compiled; fromStdWString would not accept a std::string.
  if constexpr (std::is_same_v<typename Native::value_type, char>) {
    return QString::fromLocal8Bit(native.data(), static_cast<qsizetype>(native.size()));
  } else {
    return QString::fromStdWString(native);
  }
}

}  // namespace

bool KeepArgumentBytes(int argc, char** argv) {
  auto& kept = ArgumentBytes();
  kept.clear();
  for (int i = 1; i < argc; ++i) {
    const std::string whole = argv[i];
    // With --pdf=a=b the forms are the whole argument and "a=b", since only the first '=' splits.
    std::vector<std::string> forms{whole};
    if (const std::size_t equals = whole.find('='); equals != std::string::npos) {
      forms.push_back(whole.substr(equals + 1));
    }
    for (const std::string& bytes : forms) {
      const QString text =
          QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
      // Text without U+FFFD needs no entry, because PathOf converts it directly.
      if (!text.contains(QChar::ReplacementCharacter)) continue;
      for (const auto& [otherText, otherBytes] : kept) {
        // In a UTF-8 locale the single bytes FF and FE both read as one U+FFFD, so the text could
        // not say which file is meant. The same argument given twice passes and is merely listed
        // twice.
        if (otherText == text && otherBytes != bytes) return false;
      }
      kept.emplace_back(text, bytes);
    }
  }
  return true;
}

std::filesystem::path PathOf(const QString& text) {
  if (text.contains(QChar::ReplacementCharacter)) {
    // The match is on the entire text. One with U+FFFD that equals no kept argument falls through
    // and names a file with that character in it.
    for (const auto& [argument, bytes] : ArgumentBytes()) {
      if (argument == text) return std::filesystem::path(bytes);
    }
  }
  return std::filesystem::path(text.toStdU16String());
}

QLabel* ProblemLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("problem"));
  label->setStyleSheet(QStringLiteral("color: #a00000;"));
  label->setWordWrap(true);
  // An explicitly hidden child stays hidden when its dialog is shown, so the dialog must show the
  // label itself.
  label->hide();
  return label;
}

QString TextOf(const std::filesystem::path& path) {
  // The system's own form: a POSIX name that is not UTF-8 would make u16string() throw.
  return FromNative(path.native());
}

ChartPane::ChartPane(Texts texts, QWidget* parent)
    : QWidget(parent), note_(new QLabel), chart_(new ChartView(texts)) {
  chart_->setObjectName(QStringLiteral("chart"));
  note_->setObjectName(QStringLiteral("note"));
  note_->setWordWrap(true);
  note_->setStyleSheet(QStringLiteral("color: #a04000;"));
  // Installing the layout on this pane makes the pane the parent, and so the owner, of the note
  // and chart added below.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(note_);
  // The stretch of 1 gives the chart the spare height; the note has none.
  layout->addWidget(chart_, 1);
}

void ChartPane::Show(const RecordingView& recording) {
  chart_->SetData(recording.chart);
  // Set even when empty, so the previous recording's note does not linger.
  note_->setText(recording.note);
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
  // Esc or closing the box counts as No, so only a press of Yes returns true.
  return box.exec() == QMessageBox::Yes;
}

void AddViewerHelpMenu(QMainWindow& window, const Texts& texts, const ReportInfo& info,
                       const QString& historyFolder) {
  QString folder = historyFolder;
  if (folder.isEmpty()) {
    // The history's folder; the data folder where the history is on a server.
    Result<std::filesystem::path> store = StorePathFor(HistoryStoreSetting());
    // The result is tested before it is dereferenced. A server has no local folder to open, hence
    // the switch to the default file.
    if (store && KindOfStoreValue(PathText(*store)) == StoreKind::kServer) {
      store = DefaultStoreFile();
    }
    // If no store path could be had, the folder stays empty and is passed on so.
    if (store) {
      folder = TextOf(store->parent_path());
    }
  }
  QMenu* help = window.menuBar()->addMenu(Text(texts, TextId::kViewMenuHelp));
  help->setObjectName(QStringLiteral("helpMenu"));
  // The parts are escaped because the box text is HTML: a "<" in the version must show as itself.
  // The three go in by one arg() call, so a "%2" inside one of them is not taken for a
  // placeholder.
  const QString about =
      QStringLiteral("<b>%1</b><p>%2</p><p>%3</p>")
          .arg(Text(texts, TextId::kViewReportVersion).arg(info.version).toHtmlEscaped(),
               Text(texts, TextId::kViewAboutText).toHtmlEscaped(), info.method.toHtmlEscaped());
  // The callback can run after this function has returned, so it holds its own copy of texts; the
  // window is held by reference and must outlive the menu's use of it.
  AddHelpEntries(*help, texts, folder, {Text(texts, TextId::kViewAbout), about},
                 [&window, texts](const std::string& text) {
                   TellUser(texts, &window, QString::fromStdString(text), true);
                 });
}

void AcceptFileDrag(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // The empty check must come before front(). Only the first URL counts: a web link followed by a
  // local file is not accepted.
  if (!urls.isEmpty() && urls.front().isLocalFile()) event->acceptProposedAction();
}

}  // namespace dovra::view
