// SPDX-License-Identifier: MIT
// The Help menu of both desktop programs: the user guide (in a window of its own, with its
// pictures and its links between sections), the folder of the history, and About.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "dovra/texts.h"

class QMenu;
class QObject;
class QWidget;

namespace dovra {

// Where the user guide is: DOVRA_GUIDE, else share/dovra-reader/guide/user-guide.md beside the
// program's bin/ folder (the build tree makes the same folder as the package installs).
QString UserGuidePath();

// The anchor a heading of the guide has, as on the web: "The history of nights" is
// "the-history-of-nights"; a link "#the-history-of-nights" scrolls to it.
QString SectionAnchor(const QString& heading);

// Opens the user guide in a window; false when it is not there.
bool ShowUserGuide(const Texts& texts);

using TellUser = std::function<void(const std::string& text)>;

struct AboutText {
  QString title;  // the window's
  QString text;   // rich text
};

// Adds the three entries to `menu`: the user guide, the history's folder (`historyFolder`; none
// when it is empty), and About. A failure is said through `tell`.
void AddHelpEntries(QMenu& menu, const Texts& texts, const QString& historyFolder,
                    const AboutText& about, TellUser tell);

// Opens `folder` in the file manager and says through `tell` when that fails; `context` owns
// the wait (the answer comes only while it exists).
void OpenFolderAndTell(QObject& context, const Texts& texts, const QString& folder, TellUser tell);

}  // namespace dovra
