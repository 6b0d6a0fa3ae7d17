// SPDX-License-Identifier: MIT
// What the Save report dialog asks before the file is chosen: the patient, the referrer or
// clinic (kept as a setting for the next report), which recordings and whether to list the
// events.
#pragma once

#include <QDialog>
#include <optional>

#include "dovra/night_report.h"
#include "dovra/texts.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace dovra::view {

// The referrer or clinic kept in the viewer's settings, and keeping a new one.
QString StoredReferrer();
void StoreReferrer(const QString& referrer);

struct ReportChoices {
  Patient patient;
  QString referrer;
  bool all = true;  // every recording, or only the selected one
  bool events = false;
};

class ReportDialog : public QDialog {
  Q_OBJECT

 public:
  // `selected`: the recording shown in the window (counted from 1), offered beside all `count`.
  ReportDialog(Texts texts, const ReportChoices& initial, std::size_t count,
               std::optional<int> selected, QWidget* parent = nullptr);
  // The same over other things than a file's recordings (a history's nights): `all` and
  // `selected` name the two choices; the second can be chosen only when `canSelect`.
  ReportDialog(Texts texts, const ReportChoices& initial, const QString& all,
               const QString& selected, bool canSelect, QWidget* parent = nullptr);
  // The choices as typed; none, with the reason shown in the dialog, while the date of birth is
  // not a date.
  std::optional<ReportChoices> Choices();

  void accept() override;

 private:
  Texts texts_;
  QLineEdit* name_;
  QLineEdit* born_;
  QLineEdit* id_;
  QLineEdit* referrer_;
  QRadioButton* all_;
  QRadioButton* selected_;
  QCheckBox* events_;
  QLabel* problem_;
};

}  // namespace dovra::view
