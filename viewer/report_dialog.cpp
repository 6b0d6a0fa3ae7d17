// SPDX-License-Identifier: MIT
// The Save report dialog's fields, and the referrer kept in the viewer's settings.
#include "dovra/report_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QVBoxLayout>

#include "dovra/store.h"  // kMostOxygenFlow
#include "dovra/viewer_texts.h"
#include "window_parts.h"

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
  auto* form = new QFormLayout;
  person_.emplace(texts_, this, form, initial.patient);
  referrer_ = new QLineEdit(initial.referrer, this);
  referrer_->setObjectName(QStringLiteral("referrer"));
  referrer_->setMinimumWidth(referrer_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 36);
  form->addRow(Text(texts_, TextId::kViewReportReferrer), referrer_);

  conditions_ = new QComboBox(this);
  conditions_->setObjectName(QStringLiteral("conditions"));
  if (initial.eachNightsOwn) {
    conditions_->addItem(Text(texts_, TextId::kViewConditionsEachNight), QStringLiteral("each"));
  }
  conditions_->addItem(Text(texts_, TextId::kViewConditionsNotStated), QStringLiteral("none"));
  conditions_->addItem(Text(texts_, TextId::kViewConditionsRoomAir), QStringLiteral("air"));
  conditions_->addItem(Text(texts_, TextId::kViewConditionsOxygenChoice), QStringLiteral("oxygen"));
  flow_ = new QDoubleSpinBox(this);
  flow_->setObjectName(QStringLiteral("oxygenFlow"));
  flow_->setRange(0.1, kMostOxygenFlow);
  flow_->setDecimals(1);
  flow_->setSingleStep(0.5);
  flow_->setSuffix(Text(texts_, TextId::kViewFlowUnit));
  flow_->setValue(initial.oxygen && *initial.oxygen > 0 ? *initial.oxygen : 2.0);
  const QString start = initial.eachNightsOwn  ? QStringLiteral("each")
                        : !initial.oxygen      ? QStringLiteral("none")
                        : *initial.oxygen == 0 ? QStringLiteral("air")
                                               : QStringLiteral("oxygen");
  conditions_->setCurrentIndex(conditions_->findData(start));
  flow_->setEnabled(start == QStringLiteral("oxygen"));
  connect(conditions_, &QComboBox::currentIndexChanged, this, [this] {
    flow_->setEnabled(conditions_->currentData().toString() == QStringLiteral("oxygen"));
  });
  auto* conditionsRow = new QHBoxLayout;
  conditionsRow->addWidget(conditions_, 1);
  conditionsRow->addWidget(flow_);
  form->addRow(Text(texts_, TextId::kViewReportConditions), conditionsRow);

  all_ = new QRadioButton(all, this);
  all_->setObjectName(QStringLiteral("allRecordings"));
  selected_ = new QRadioButton(selected, this);
  selected_->setObjectName(QStringLiteral("selectedRecording"));
  selected_->setEnabled(canSelect);
  (initial.all || !canSelect ? all_ : selected_)->setChecked(true);
  events_ = new QCheckBox(Text(texts_, TextId::kViewReportEventsOption), this);
  events_->setObjectName(QStringLiteral("events"));
  events_->setChecked(initial.events);
  problem_ = ProblemLabel(this);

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
  std::optional<Patient> patient = person_->Read(problem_);
  if (!patient) return std::nullopt;
  ReportChoices choices;
  choices.patient = std::move(*patient);
  choices.referrer = referrer_->text().trimmed();
  const QString conditions = conditions_->currentData().toString();
  choices.eachNightsOwn = conditions == QStringLiteral("each");
  if (conditions == QStringLiteral("air")) choices.oxygen = 0.0;
  if (conditions == QStringLiteral("oxygen")) choices.oxygen = flow_->value();
  choices.all = all_->isChecked();
  choices.events = events_->isChecked();
  return choices;
}

void ReportDialog::accept() {
  if (Choices()) QDialog::accept();
}

}  // namespace dovra::view
