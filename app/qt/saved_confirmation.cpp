// SPDX-License-Identifier: MIT
// The confirmation's window: the message box's look (icon, text, buttons in a row) on a dialog
// whose action buttons do not end it.
#include "saved_confirmation.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "dovra/qt_text.h"
#include "dovra/qt_window_place.h"

namespace dovra {
namespace {

// "96 %", "3.48/h": a number and its unit stay on one line.
QString WithUnitsKept(const QString& text) {
  static const QRegularExpression numberAndUnit(QStringLiteral("(\\d) (%|/h)"));
  return QString(text).replace(numberAndUnit, QStringLiteral("\\1\u00A0\\2"));
}

QLabel* TextLabel(const char* name) {
  auto* label = new QLabel;
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  // The path and the figures can be copied.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

}  // namespace

SavedConfirmation::SavedConfirmation(Texts texts, const QString& text, const QString& note,
                                     bool warning)
    : QDialog(nullptr), texts_(texts) {
  setObjectName(QStringLiteral("savedConfirmation"));
  setWindowTitle(QString::fromUtf8(kApplicationName));
  // A message, not a window to keep around: a title and a close box, as a message box has.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  icon_ = new QLabel;
  text_ = TextLabel("savedText");
  text_->setText(WithPathBreaks(WithUnitsKept(text)));
  // As wide as a message box makes a long text, so the lines read well.
  text_->setMinimumWidth(text_->fontMetrics().averageCharWidth() * 56);
  note_ = TextLabel("historyNote");
  buttons_ = new QDialogButtonBox;
  QPushButton* close = buttons_->addButton(QDialogButtonBox::Close);
  close->setText(FromUtf8(texts_.Get(TextId::kCloseButton)));
  close->setObjectName(QStringLiteral("closeButton"));
  close->setDefault(true);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  SetNote(note, warning);

  auto* words = new QVBoxLayout;
  words->addWidget(text_);
  words->addWidget(note_);
  words->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(icon_, 0, Qt::AlignTop);
  top->addLayout(words, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(buttons_);
  layout->setSizeConstraint(QLayout::SetMinimumSize);
}

QPushButton* SavedConfirmation::AddAction(TextId label, const char* name,
                                          std::function<void()> action) {
  QPushButton* button =
      buttons_->addButton(FromUtf8(texts_.Get(label)), QDialogButtonBox::ActionRole);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  connect(button, &QPushButton::clicked, this, std::move(action));
  return button;
}

QMenu* SavedConfirmation::HelpMenu() {
  if (!help_) {
    QPushButton* button =
        buttons_->addButton(FromUtf8(texts_.Get(TextId::kHelpButton)), QDialogButtonBox::HelpRole);
    button->setObjectName(QStringLiteral("helpButton"));
    button->setAutoDefault(false);
    help_ = new QMenu(button);
    help_->setObjectName(QStringLiteral("helpMenu"));
    button->setMenu(help_);
  }
  return help_;
}

void SavedConfirmation::SetNote(const QString& note, bool warning) {
  note_->setText(WithPathBreaks(note));
  note_->setVisible(!note.isEmpty());
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon_->setPixmap(
      style()
          ->standardIcon(warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation,
                         nullptr, this)
          .pixmap(size, size));
  setProperty("warning", warning);
}

QString SavedConfirmation::Text() const {
  return text_->text();
}

QString SavedConfirmation::Note() const {
  return note_->isVisible() ? note_->text() : QString();
}

void SavedConfirmation::SetBusy(bool busy) {
  setProperty("busy", busy);
  if (busy) {
    setCursor(Qt::BusyCursor);
  } else {
    unsetCursor();
  }
}

void SavedConfirmation::showEvent(QShowEvent* event) {
  if (!placed_) {
    placed_ = true;
    PlaceOnScreen(*this, sizeHint(), QStringLiteral("dovra-reader"),
                  QStringLiteral("confirmation"));
  }
  QDialog::showEvent(event);
}

}  // namespace dovra
