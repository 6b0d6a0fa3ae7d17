// SPDX-License-Identifier: MIT
// The confirmation of a written file. It stays open until the user closes it: each action
// button does its job over it and comes back to it, and a note under the text says what the
// last action changed.
#pragma once

#include <QDialog>
#include <functional>

#include "dovra/texts.h"

class QDialogButtonBox;
class QLabel;
class QMenu;
class QPushButton;

namespace dovra {

class SavedConfirmation : public QDialog {
 public:
  SavedConfirmation(Texts texts, const QString& text, const QString& note, bool warning);

  // A button beside Close that runs `action` and leaves the confirmation open.
  QPushButton* AddAction(TextId label, const char* name, std::function<void()> action);
  // The Help button's menu.
  QMenu* HelpMenu();
  void SetNote(const QString& note, bool warning);
  QString Text() const;
  QString Note() const;
  // An action still waits for something outside the program (the file manager's opener).
  void SetBusy(bool busy);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  Texts texts_;
  QLabel* icon_ = nullptr;
  QLabel* text_ = nullptr;
  QLabel* note_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
  QMenu* help_ = nullptr;
  bool placed_ = false;
};

}  // namespace dovra
