// SPDX-License-Identifier: MIT
// Where the history is kept, as the history window lets the user choose it.
#include "dovra/store_place_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <system_error>

#include "dovra/qt_window_place.h"
#include "dovra/store.h"
#include "dovra/store_location.h"
#include "dovra/viewer_texts.h"
#include "window_parts.h"

namespace dovra::view {

namespace {

// Lets the user choose the file or server that holds the history. The constructor builds either
// the full form or, when the environment sets the place, a notice with a Close button. Ok runs
// accept(), which passes the field's text through CheckStorePlace and closes only if it holds;
// otherwise ShowProblem gives the reason. The default button skips that check and leaves value_
// empty, so after acceptance an empty value_ stands for the default place.
std::filesystem::path PathOfText(const QString& text) {
  return std::filesystem::path(text.toStdU16String());
}

QLabel* WrappedLabel(const QString& text, const char* name) {
  auto* label = new QLabel(text);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

// Accepts a server value that parses, or a full path that is not a folder; spaces around the typed
// text are dropped first. Either way the result holds the text as a path. The server test comes
// before the path rules, so a server value never meets them.
Result<std::filesystem::path> CheckStorePlace(const Texts& texts, const QString& typed) {
  const QString value = typed.trimmed();
  if (value.isEmpty()) return Error{std::string(texts.Get(TextId::kViewStorePlaceEmpty))};
  const std::filesystem::path path = PathOfText(value);
  if (KindOfStoreValue(value.toStdString()) == StoreKind::kServer) {
    // Parsed only for its error; the address itself is not kept.
    Result<ServerAddress> address = ParseServerAddress(value.toStdString());
    if (!address) return address.error();
    return path;
  }
  // A relative path would mean another file whenever the working directory changed.
  if (!path.is_absolute()) return Error{std::string(texts.Get(TextId::kViewStorePlaceNotFull))};
  std::error_code error;
  // With the error code this does not throw: a path that is missing or cannot be examined counts
  // as no folder and passes, so a new file may be named.
  if (std::filesystem::is_directory(path, error)) {
    return Error{texts.Format(TextId::kViewStorePlaceFolder, {value.toStdString()})};
  }
  return path;
}

StorePlaceDialog::StorePlaceDialog(const Texts& texts, const std::filesystem::path& current,
                                   const std::filesystem::path& setting, bool byEnvironment,
                                   QWidget* parent)
    : QDialog(parent), texts_(texts) {
  setObjectName(QStringLiteral("storePlaceDialog"));
  setWindowTitle(TitleOf(Text(texts_, TextId::kViewStorePlaceMenu)));
  const QString place = QString::fromStdString(StorePlaceText(current));
  // Wide enough for a path on one line; the wrapped texts take the height they need.
  setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 72);
  auto* column = new QVBoxLayout(this);
  column->addWidget(
      WrappedLabel(Text(texts_, TextId::kViewStorePlaceNow).arg(place), "currentPlace"));
  // This branch gives field_ and problem_ no widgets, so code that uses them must not count on
  // their being there. Close has the reject role, hence the connection to rejected.
  if (byEnvironment) {
    column->addWidget(WrappedLabel(Text(texts_, TextId::kViewStorePlaceByEnvironment).arg(place),
                                   "byEnvironment"));
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(close);
    return;
  }
  auto* label = new QLabel(Text(texts_, TextId::kViewStorePlaceField));
  label->setWordWrap(true);
  field_ = new QLineEdit;
  field_->setObjectName(QStringLiteral("placeValue"));
  // A file is shown as it is; a server's value is typed again rather than shown.
  if (KindOfStoreValue(setting.string()) == StoreKind::kFile) {
    field_->setText(QString::fromStdU16String(setting.u16string()));
  }
  label->setBuddy(field_);
  auto* browse = new QPushButton(Text(texts_, TextId::kViewStorePlaceBrowse));
  browse->setObjectName(QStringLiteral("browseButton"));
  connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
  auto* row = new QHBoxLayout;
  row->addWidget(field_, 1);
  row->addWidget(browse);
  problem_ = ProblemLabel();
  problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QPushButton* byDefault =
      buttons->addButton(Text(texts_, TextId::kViewStorePlaceDefault), QDialogButtonBox::ResetRole);
  byDefault->setObjectName(QStringLiteral("defaultButton"));
  // Calls QDialog's accept rather than this class's own, so the button works even while the field
  // holds something that would be refused.
  connect(byDefault, &QPushButton::clicked, this, [this] {
    value_.clear();
    QDialog::accept();
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &StorePlaceDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(label);
  column->addLayout(row);
  column->addWidget(problem_);
  column->addWidget(buttons);
}

void StorePlaceDialog::accept() {
  Result<std::filesystem::path> checked = CheckStorePlace(texts_, field_->text());
  // The dialog stays open and the field keeps its text, so that it can be corrected.
  if (!checked) return ShowProblem(QString::fromStdString(checked.message()));
  // Set before QDialog::accept, which emits accepted, so that a listener already finds the new
  // value.
  value_ = *checked;
  QDialog::accept();
}

void StorePlaceDialog::ShowProblem(const QString& text) {
  if (problem_ == nullptr) return;  // DOVRA_STORE's place: nothing here to choose
  problem_->setText(text);
  problem_->show();
  adjustSize();  // the reason is read whole, never cut off
  field_->setFocus();
}

// Only fills the field: the chosen path is checked when the user presses Ok, and cancelling leaves
// the text as it was.
void StorePlaceDialog::Browse() {
  QFileDialog dialog(this, Text(texts_, TextId::kViewStorePlaceBrowseTitle), field_->text());
  dialog.setObjectName(QStringLiteral("storeFileDialog"));
  // Save mode with AnyFile lets the user name a file that does not exist yet as well as pick one
  // that does.
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The file is opened, never replaced: an existing history is what the user may want.
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilters({QStringLiteral("*.sqlite3"), QStringLiteral("*")});
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    field_->setText(dialog.selectedFiles().front());
  }
}

}  // namespace dovra::view
