// SPDX-License-Identifier: MIT
// Where a program's window opens: at the size and place the user left it on this screen, or at
// its preferred size within 90% of the screen's free area, centred; never beyond the screen.
// A menu entry's text as a window title, without its access key.
#pragma once

#include <QSize>
#include <QString>

class QWidget;

namespace dovra {

// The share of the screen's available area that a window opens within at most.
inline constexpr int kScreenSharePercent = 90;

// The size a window opens at on a screen of `available` size: `preferred` within
// kScreenSharePercent of it, at least `minimum`, and never more than the screen.
QSize FittedSize(QSize preferred, QSize minimum, QSize available);

// Places `window` on its screen: where it was last left on a screen of this name and size
// (`program`'s settings, key `name`), when that still fits the screen; else FittedSize, centred.
void PlaceOnScreen(QWidget& window, QSize preferred, const QString& program, const QString& name);
// Keeps the window's size and place for the next PlaceOnScreen on this screen.
void RememberPlace(const QWidget& window, const QString& program, const QString& name);
// Forgets every kept place of `program` (the tests start from the program's own sizes).
void ForgetPlaces(const QString& program);

// "Save &report (PDF)..." and "レポートを保存 (PDF)(&R)..." as titles: "Save report (PDF)",
// "レポートを保存 (PDF)".
QString TitleOf(const QString& menuText);

}  // namespace dovra
