// SPDX-License-Identifier: MIT
// The person's fields and their editor.
#include "dovra/person_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <tuple>

#include "dovra/store.h"
#include "dovra/viewer_texts.h"
#include "window_parts.h"

namespace dovra::view {

namespace {

// Four significant digits: 80.5 stays "80.5", 171.26 shows as "171.3". An absent value gives an
// empty field, which Read() leaves unset.
QString Number(const std::optional<double>& value) {
  return value ? QString::number(*value, 'g', 4) : QString();
}

}  // namespace

// The editors are children of `parent`, which deletes them; the form gets them as rows in reading
// order.
PersonFields::PersonFields(const Texts& texts, QWidget* parent, QFormLayout* form,
                           const Patient& initial)
    : texts_(texts) {
  const auto field = [parent](const char* name, const QString& text) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    // Wide enough for a clinic's name and for the date field's hint.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 36);
    return edit;
  };
  name_ = field("patient", QString::fromStdString(initial.name));
  // Written in ISO form, so that Read() can parse an unchanged date again.
  born_ = field("born",
                initial.born ? QString::fromStdString(FormatIsoDate(*initial.born)) : QString());
  born_->setPlaceholderText(Text(texts_, TextId::kViewReportBornHint));
  id_ = field("patientId", QString::fromStdString(initial.id));
  sex_ = new QComboBox(parent);
  sex_->setObjectName(QStringLiteral("sex"));
  // The item data, not the translated label, is what Read() stores; empty data stands for "not
  // given".
  sex_->addItem(Text(texts_, TextId::kViewSexNotGiven), QString());
  sex_->addItem(Text(texts_, TextId::kViewSexFemale), QStringLiteral("female"));
  sex_->addItem(Text(texts_, TextId::kViewSexMale), QStringLiteral("male"));
  // findData() gives -1 for a value not in the list; the first entry is chosen then.
  sex_->setCurrentIndex(std::max(0, sex_->findData(QString::fromStdString(initial.sex))));
  height_ = field("height", Number(initial.heightCm));
  height_->setPlaceholderText(QStringLiteral("cm"));
  weight_ = field("weight", Number(initial.weightKg));
  weight_->setPlaceholderText(QStringLiteral("kg"));
  form->addRow(Text(texts_, TextId::kViewReportPatient), name_);
  form->addRow(Text(texts_, TextId::kViewReportBorn), born_);
  form->addRow(Text(texts_, TextId::kViewReportPatientId), id_);
  form->addRow(Text(texts_, TextId::kViewReportSex), sex_);
  form->addRow(Text(texts_, TextId::kViewReportHeight), height_);
  form->addRow(Text(texts_, TextId::kViewReportWeight), weight_);
}

// Checks the date, then height, then weight, and stops at the first bad entry: the problem is
// shown, its field gets the focus and nothing is returned. Empty fields are accepted.
std::optional<Patient> PersonFields::Read(QLabel* problem) const {
  const auto refuse = [&](QLineEdit* field, TextId label, const QString& why) {
    // Both texts go in with one arg() call, so a "%1" typed by the user is not taken for a
    // placeholder.
    problem->setText(Text(texts_, TextId::kViewReportBadDate).arg(Text(texts_, label), why));
    problem->show();
    field->setFocus();
    return std::nullopt;
  };
  Patient p;
  p.name = name_->text().trimmed().toStdString();
  p.id = id_->text().trimmed().toStdString();
  p.sex = sex_->currentData().toString().toStdString();
  const QString born = born_->text().trimmed();
  if (!born.isEmpty()) {
    const auto date = ParseIsoDate(born.toStdString());
    if (!date)
      return refuse(born_, TextId::kViewReportBorn, QString::fromStdString(date.message()));
    p.born = *date;
  }
  for (auto [edit, value, label, least, most, unit] :
       {std::tuple{height_, &p.heightCm, TextId::kViewReportHeight, kLeastHeightCm, kMostHeightCm,
                   "cm"},
        std::tuple{weight_, &p.weightKg, TextId::kViewReportWeight, kLeastWeightKg, kMostWeightKg,
                   "kg"}}) {
    const QString text = edit->text().trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    if (text.isEmpty()) continue;
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || !(number >= least && number <= most)) {
      return refuse(edit, label,
                    QStringLiteral("%1 (%2-%3 %4)")
                        .arg(edit->text(), QString::number(least), QString::number(most),
                             QLatin1String(unit)));
    }
    *value = number;
  }
  problem->hide();
  return p;
}

// form_ has to be initialised before fields_, whose constructor adds rows to it. It has no parent
// until addLayout() below hands it to the dialog's layout.
PersonDialog::PersonDialog(const Texts& texts, const QString& title, const Patient& initial,
                           QWidget* parent)
    : QDialog(parent),
      form_(new QFormLayout),
      fields_(texts, this, form_, initial),
      problem_(ProblemLabel(this)),
      value_(initial) {
  setObjectName(QStringLiteral("personDialog"));
  setWindowTitle(title);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &PersonDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &PersonDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form_);
  layout->addWidget(problem_);
  layout->addWidget(buttons);
}

// Closes the dialog only when the fields can be read; otherwise it stays open with the problem
// shown and value_ unchanged. value_ is set before QDialog::accept(), which emits the signals that
// listeners may answer by reading it.
void PersonDialog::accept() {
  if (const std::optional<Patient> read = fields_.Read(problem_)) {
    value_ = *read;
    QDialog::accept();
  }
}

}  // namespace dovra::view
