// SPDX-License-Identifier: MIT
// Window places kept per screen in the program's settings, and titles from menu texts.
#include "dovra/qt_window_place.h"

#include <QGuiApplication>
#include <QLayout>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace dovra {
namespace {

QSettings SettingsOf(const QString& program) {
  return QSettings(QStringLiteral("dovra"), program);
}

QScreen* ScreenOf(const QWidget& window) {
  QScreen* screen = window.screen();
  return screen ? screen : QGuiApplication::primaryScreen();
}

// One place a screen: its name and free area's size, so a laptop's own screen and the clinic's
// monitor each keep theirs.
QString KeyOf(const QString& name, const QScreen& screen) {
  const QRect free = screen.availableGeometry();
  return QStringLiteral("windows/%1/%2-%3x%4")
      .arg(name, screen.name().isEmpty() ? QStringLiteral("screen") : screen.name())
      .arg(free.width())
      .arg(free.height());
}

}  // namespace

QSize FittedSize(QSize preferred, QSize minimum, QSize available) {
  return preferred
      .boundedTo(QSize(available.width() * kScreenSharePercent / 100,
                       available.height() * kScreenSharePercent / 100))
      .expandedTo(minimum)
      .boundedTo(available);
}

void PlaceOnScreen(QWidget& window, QSize preferred, const QString& program, const QString& name) {
  QScreen* screen = ScreenOf(window);
  if (!screen) return;
  if (window.layout()) window.layout()->activate();
  const QRect free = screen->availableGeometry();
  const QSize minimum = window.minimumSizeHint().expandedTo(window.minimumSize());
  const QRect kept = SettingsOf(program).value(KeyOf(name, *screen)).toRect();
  // The frame adds a title bar and borders: what was kept must leave room for them.
  const QSize frame = window.frameGeometry().size() - window.geometry().size();
  if (kept.isValid() && free.contains(QRect(kept.topLeft(), kept.size() + frame)) &&
      kept.width() >= minimum.width() && kept.height() >= minimum.height()) {
    window.resize(kept.size());
    window.move(kept.topLeft());  // where its frame was
    return;
  }
  const QSize size = FittedSize(preferred, minimum, free.size() - frame);
  window.resize(size);
  window.move(free.center() -
              QPoint((size.width() + frame.width()) / 2, (size.height() + frame.height()) / 2));
}

void RememberPlace(const QWidget& window, const QString& program, const QString& name) {
  const QScreen* screen = ScreenOf(window);
  if (!screen || window.isMinimized()) return;
  QSettings settings = SettingsOf(program);
  // The frame's place and the inside's size, as move() and resize() take them; a maximised
  // window keeps the size it had before.
  const QRect normal =
      window.isMaximized() || window.isFullScreen() ? window.normalGeometry() : window.geometry();
  const QPoint frameOffset = window.geometry().topLeft() - window.frameGeometry().topLeft();
  settings.setValue(KeyOf(name, *screen), QRect(normal.topLeft() - frameOffset, normal.size()));
}

void ForgetPlaces(const QString& program) {
  QSettings settings = SettingsOf(program);
  settings.remove(QStringLiteral("windows"));
}

QString TitleOf(const QString& menuText) {
  static const QRegularExpression key(QStringLiteral("\\(&.\\)|&(?=.)|\\.\\.\\.$|…$"));
  return QString(menuText).remove(key).trimmed();
}

}  // namespace dovra
