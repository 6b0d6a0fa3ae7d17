// SPDX-License-Identifier: MIT
// What the Save report dialog asks before the file is chosen: the patient, the referrer or
// clinic (kept as a setting for the next report), the study's conditions, which recordings and
// whether to list the events.
#pragma once

#include <QDialog>
#include <optional>

#include "dovra/night_report.h"
#include "dovra/person_dialog.h"
#include "dovra/texts.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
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
  // The study's conditions for every night of the report: none when not stated, 0 for room
  // air, else oxygen at this many L/min; or, with eachNightsOwn, those kept with each night.
  std::optional<double> oxygen;
  bool eachNightsOwn = false;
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
  // The choices as typed; none, with the reason shown in the dialog, while a field of the
  // person is not what it must be. The conditions start from `initial`'s; "as kept for each
  // night" is offered where `initial.eachNightsOwn` (the nights' conditions differ).
  std::optional<ReportChoices> Choices();

  void accept() override;

 private:
  Texts texts_;
  std::optional<PersonFields> person_;
  QLineEdit* referrer_;
  QComboBox* conditions_;  // its items' data: "each", "none", "air", "oxygen"
  QDoubleSpinBox* flow_;
  QRadioButton* all_;
  QRadioButton* selected_;
  QCheckBox* events_;
  QLabel* problem_;
};

}  // namespace dovra::view
