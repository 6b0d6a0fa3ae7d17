// SPDX-License-Identifier: MIT
// A person's fields as rows of a form (name, date of birth, patient ID, sex, height, weight),
// shared by the history window's person editor and the Save report dialog, and that editor.
#pragma once

#include <QDialog>
#include <optional>

#include "dovra/night_report.h"
#include "dovra/texts.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;

namespace dovra::view {

// The fields' widgets are named "patient", "born", "patientId", "sex", "height" and "weight".
class PersonFields {
 public:
  PersonFields(const Texts& texts, QWidget* parent, QFormLayout* form, const Patient& initial);
  // The fields as typed; none, with the reason in `problem` and the field focused, while one is
  // not what it must be (a date of birth that is no date, a height or weight out of range).
  std::optional<Patient> Read(QLabel* problem) const;

 private:
  Texts texts_;
  QLineEdit* name_;
  QLineEdit* born_;
  QLineEdit* id_;
  QComboBox* sex_;
  QLineEdit* height_;
  QLineEdit* weight_;
};

// The editor of one person's fields (or of a new person's): OK keeps them only once each field
// is right.
class PersonDialog : public QDialog {
  Q_OBJECT

 public:
  PersonDialog(const Texts& texts, const QString& title, const Patient& initial,
               QWidget* parent = nullptr);
  // The fields as typed, once accepted.
  const Patient& Value() const { return value_; }

  void accept() override;

 private:
  QFormLayout* form_;
  PersonFields fields_;
  QLabel* problem_;
  Patient value_;
};

}  // namespace dovra::view
