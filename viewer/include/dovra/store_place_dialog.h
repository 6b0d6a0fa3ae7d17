// SPDX-License-Identifier: MIT
// The history window's choice of where the history is kept: the place now (a file's path, or a
// server by host, database and user), a field for a file's path or a server's value, Browse...
// for a file and "Use the default file". A value is checked before the dialog gives it; while
// DOVRA_STORE is set the dialog only says so, since it names the place whatever the setting.
#pragma once

#include <QDialog>
#include <filesystem>

#include "dovra/result.h"
#include "dovra/texts.h"

class QLabel;
class QLineEdit;

namespace dovra::view {

// A typed place checked: a server's value that the store reads (no password in it), or a file's
// full path that is no folder. The reason, in the user's language or the store's message, else.
Result<std::filesystem::path> CheckStorePlace(const Texts& texts, const QString& typed);

// Widgets: "currentPlace", "placeValue", "browseButton", "defaultButton", "problem".
class StorePlaceDialog : public QDialog {
  Q_OBJECT

 public:
  // `current`: where the window's history is; `setting`: the desktop's setting (empty: none);
  // `byEnvironment`: DOVRA_STORE is set.
  StorePlaceDialog(const Texts& texts, const std::filesystem::path& current,
                   const std::filesystem::path& setting, bool byEnvironment,
                   QWidget* parent = nullptr);
  // Once accepted: the setting to keep, empty for the default file.
  const std::filesystem::path& Value() const { return value_; }

  void accept() override;
  // Shows why the place now cannot be used (the history that did not open at the start).
  void ShowProblem(const QString& text);

 private:
  void Browse();

  Texts texts_;
  QLineEdit* field_ = nullptr;
  QLabel* problem_ = nullptr;
  std::filesystem::path value_;
};

}  // namespace dovra::view
