// SPDX-License-Identifier: MIT
// The user guide is Markdown, shown by Qt's own reader: links to a section scroll to its
// heading, other links open in the desktop's programs.
#include "dovra/qt_help.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>

#include "dovra/qt_folder_opener.h"
#include "dovra/qt_window_place.h"

namespace dovra {
namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class GuideWindow : public QTextBrowser {
 public:
  explicit GuideWindow(const Texts& texts) {
    setObjectName(QStringLiteral("userGuide"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(TitleOf(FromUtf8(texts.Get(TextId::kUserGuide))));
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { Follow(url); });
  }

  void Load(const QString& path) {
    setSearchPaths({QFileInfo(path).absolutePath()});
    setSource(QUrl::fromLocalFile(path), QTextDocument::MarkdownResource);
  }

  // Whether the guide has a heading for `anchor`, and scrolls there.
  bool ScrollToSection(const QString& anchor) {
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
      if (block.blockFormat().headingLevel() > 0 && SectionAnchor(block.text()) == anchor) {
        setTextCursor(QTextCursor(block));
        // The heading at the top, as a browser shows a section.
        verticalScrollBar()->setValue(
            static_cast<int>(document()->documentLayout()->blockBoundingRect(block).top()));
        return true;
      }
    }
    return false;
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    RememberPlace(*this, QCoreApplication::applicationName(), QStringLiteral("guide"));
    QTextBrowser::closeEvent(event);
  }

 private:
  void Follow(const QUrl& url) {
    // A link to a section comes resolved against the guide itself.
    const bool here = (url.isRelative() && url.path().isEmpty()) ||
                      QDir::cleanPath(url.toLocalFile()) == QDir::cleanPath(source().toLocalFile());
    if (url.hasFragment() && here) {
      ScrollToSection(url.fragment());
      return;
    }
    QDesktopServices::openUrl(
        url.isRelative() ? QUrl::fromLocalFile(QDir(searchPaths().value(0)).filePath(url.path()))
                         : url);
  }
};

}  // namespace

// Lower case, spaces to dashes, no punctuation (packaging/CMakeLists.txt keeps the same rule).
QString SectionAnchor(const QString& heading) {
  QString anchor;
  for (const QChar c : heading.toLower()) {
    if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) {
      anchor += c;
    } else if (c == QLatin1Char(' ')) {
      anchor += QLatin1Char('-');
    }
  }
  return anchor;
}

QString UserGuidePath() {
  const QString given = qEnvironmentVariable("DOVRA_GUIDE");
  if (!given.isEmpty()) return given;
  return QDir::cleanPath(
      QDir(QCoreApplication::applicationDirPath())
          .filePath(QStringLiteral("../share/dovra-reader/guide/user-guide.md")));
}

bool ShowUserGuide(const Texts& texts) {
  const QString path = UserGuidePath();
  if (!QFileInfo(path).isFile()) return false;
  auto* window = new GuideWindow(texts);
  window->Load(path);
  PlaceOnScreen(*window, QSize(960, 1000), QCoreApplication::applicationName(),
                QStringLiteral("guide"));
  window->show();
  return true;
}

void OpenFolderAndTell(QObject& context, const Texts& texts, const QString& folder, TellUser tell) {
  auto* opener = new FolderOpener;
  opener->setParent(&context);
  opener->Open(QFile::encodeName(folder).toStdString(),
               [opener, texts, folder, tell](std::optional<FolderOpener::Failure> failure) {
                 opener->deleteLater();
                 if (!failure) return;
                 const std::string where = QDir::toNativeSeparators(folder).toStdString();
                 tell(failure->opener.empty() ? texts.Format(TextId::kOpenFolderFailed, {where})
                                              : texts.Format(TextId::kOpenFolderOpenerFailed,
                                                             {where, failure->opener,
                                                              std::to_string(failure->status)}));
               });
}

void AddHelpEntries(QMenu& menu, const Texts& texts, const QString& historyFolder,
                    const AboutText& about, TellUser tell) {
  QAction* guide = menu.addAction(FromUtf8(texts.Get(TextId::kUserGuide)));
  guide->setObjectName(QStringLiteral("userGuideAction"));
  QObject::connect(guide, &QAction::triggered, &menu, [texts, tell] {
    if (!ShowUserGuide(texts)) {
      tell(texts.Format(TextId::kGuideNotFound,
                        {QDir::toNativeSeparators(UserGuidePath()).toStdString()}));
    }
  });
  QAction* folder = menu.addAction(FromUtf8(texts.Get(TextId::kHistoryFolder)));
  folder->setObjectName(QStringLiteral("historyFolderAction"));
  // The history makes its folder with its first night; before that there is nothing to show.
  folder->setEnabled(!historyFolder.isEmpty() && QFileInfo(historyFolder).isDir());
  QObject::connect(folder, &QAction::triggered, &menu, [&menu, texts, historyFolder, tell] {
    OpenFolderAndTell(menu, texts, historyFolder, tell);
  });
  menu.addSeparator();
  QAction* aboutAction = menu.addAction(about.title);
  aboutAction->setObjectName(QStringLiteral("aboutAction"));
  QObject::connect(aboutAction, &QAction::triggered, &menu, [&menu, about] {
    QMessageBox::about(menu.parentWidget() ? menu.parentWidget()->window() : nullptr,
                       TitleOf(about.title), about.text);
  });
}

}  // namespace dovra
