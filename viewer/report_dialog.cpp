// SPDX-License-Identifier: MIT
// The Save report dialog's fields, and the referrer kept in the viewer's settings.
#include "dovra/report_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QVBoxLayout>

#include "dovra/viewer_texts.h"

namespace dovra::view {

namespace {

const QString kReferrerKey = QStringLiteral("report/referrer");

QSettings Settings() {
  return QSettings(QStringLiteral("dovra"), QStringLiteral("dovra-view"));
}

// A menu entry as a window title: without its mnemonic ("&R", or "(&R)" in Japanese) and dots.
QString Plain(const QString& label) {
  static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)|&|\\.\\.\\.$"));
  return QString(label).remove(mnemonic).trimmed();
}

}  // namespace

QString StoredReferrer() {
  return Settings().value(kReferrerKey).toString();
}

void StoreReferrer(const QString& referrer) {
  QSettings settings = Settings();
  settings.setValue(kReferrerKey, referrer);
}

ReportDialog::ReportDialog(Texts texts, const ReportChoices& initial, std::size_t count,
                           std::optional<int> selected, QWidget* parent)
    : ReportDialog(texts, initial, Text(texts, TextId::kViewReportAllRecordings).arg(count),
                   Text(texts, TextId::kViewReportSelectedRecording).arg(selected.value_or(1)),
                   selected.has_value(), parent) {}

ReportDialog::ReportDialog(Texts texts, const ReportChoices& initial, const QString& all,
                           const QString& selected, bool canSelect, QWidget* parent)
    : QDialog(parent), texts_(texts) {
  setWindowTitle(Plain(Text(texts_, TextId::kViewSaveReport)));
  const auto field = [this](const char* name, const QString& text) {
    auto* edit = new QLineEdit(text, this);
    edit->setObjectName(QString::fromLatin1(name));
    // Wide enough for a clinic's name and for the date field's hint.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 36);
    return edit;
  };
  name_ = field("patient", QString::fromStdString(initial.patient.name));
  born_ = field("born", initial.patient.born
                            ? QString::fromStdString(FormatIsoDate(*initial.patient.born))
                            : QString());
  born_->setPlaceholderText(Text(texts_, TextId::kViewReportBornHint));
  id_ = field("patientId", QString::fromStdString(initial.patient.id));
  referrer_ = field("referrer", initial.referrer);
  all_ = new QRadioButton(all, this);
  all_->setObjectName(QStringLiteral("allRecordings"));
  selected_ = new QRadioButton(selected, this);
  selected_->setObjectName(QStringLiteral("selectedRecording"));
  selected_->setEnabled(canSelect);
  (initial.all || !canSelect ? all_ : selected_)->setChecked(true);
  events_ = new QCheckBox(Text(texts_, TextId::kViewReportEventsOption), this);
  events_->setObjectName(QStringLiteral("events"));
  events_->setChecked(initial.events);
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("problem"));
  problem_->setStyleSheet(QStringLiteral("color: #a00000;"));
  problem_->setWordWrap(true);
  problem_->hide();

  auto* form = new QFormLayout;
  form->addRow(Text(texts_, TextId::kViewReportPatient), name_);
  form->addRow(Text(texts_, TextId::kViewReportBorn), born_);
  form->addRow(Text(texts_, TextId::kViewReportPatientId), id_);
  form->addRow(Text(texts_, TextId::kViewReportReferrer), referrer_);
  auto* which = new QVBoxLayout;
  which->addWidget(all_);
  which->addWidget(selected_);
  form->addRow(Text(texts_, TextId::kViewReportDialogRecordings), which);
  form->addRow(QString(), events_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &ReportDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ReportDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(problem_);
  layout->addWidget(buttons);
}

std::optional<ReportChoices> ReportDialog::Choices() {
  ReportChoices choices;
  choices.patient.name = name_->text().trimmed().toStdString();
  choices.patient.id = id_->text().trimmed().toStdString();
  const QString born = born_->text().trimmed();
  if (!born.isEmpty()) {
    const auto date = ParseIsoDate(born.toStdString());
    if (!date) {
      problem_->setText(
          Text(texts_, TextId::kViewReportBadDate)
              .arg(Text(texts_, TextId::kViewReportBorn), QString::fromStdString(date.message())));
      problem_->show();
      born_->setFocus();
      return std::nullopt;
    }
    choices.patient.born = *date;
  }
  problem_->hide();
  choices.referrer = referrer_->text().trimmed();
  choices.all = all_->isChecked();
  choices.events = events_->isChecked();
  return choices;
}

void ReportDialog::accept() {
  if (Choices()) QDialog::accept();
}

}  // namespace dovra::view
