// SPDX-License-Identifier: MIT
// Geometry comes from the template in dialog units, converted with the dialog font's metrics
// the way Windows does, so the window keeps its proportions with any font.
#include "dovra/qt_download_dialog.h"

#include "dovra/qt_text.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimerEvent>
#include <algorithm>

namespace dovra {
namespace {

struct DialogUnits {
  int x, y, width, height;
};

constexpr int kDialogWidthDlu = 274;
constexpr int kDialogHeightDlu = 101;
constexpr DialogUnits kOkButton{204, 54, 50, 14};
constexpr DialogUnits kCancelButton{204, 72, 50, 14};
constexpr DialogUnits kStatusLine{18, 72, 114, 14};
constexpr DialogUnits kProgress{18, 30, 233, 14};
// The template's status line is narrower than its texts: drawn up to the Cancel button, and
// grown upwards (over the hidden OK button) when a text needs a second line.
constexpr int kStatusLineWidthDlu = 180;
// The hint under the status line, as wide as the progress bar.
constexpr DialogUnits kHintLine{18, 88, 233, 10};

// Windows' base units: the average width of the Latin letters and the font's height.
class DluConverter {
 public:
  explicit DluConverter(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    baseX_ = (letters / 26 + 1) / 2;
    baseY_ = metrics.height();
  }
  int X(int dlu) const { return dlu * baseX_ / 4; }
  int Y(int dlu) const { return dlu * baseY_ / 8; }
  QRect Rect(const DialogUnits& u) const { return QRect(X(u.x), Y(u.y), X(u.width), Y(u.height)); }

 private:
  int baseX_ = 6;
  int baseY_ = 13;
};

}  // namespace

QtDownloadDialog::QtDownloadDialog(TransferState& state, MessageRelay& relay, WorkerThread& worker,
                                   std::function<void()> workerEntry, Texts texts,
                                   DeviceAdvice deviceAdvice)
    // A title, a system menu and a close box only: window managers read these as "no minimise,
    // no maximise" (Motif hints), and the fixed size as "not resizable".
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      texts_(texts),
      logic_(*this, state, std::move(workerEntry), texts, std::move(deviceAdvice)),
      relay_(relay),
      worker_(worker) {
  state.messages = &relay_;  // the worker's messages, shown on this thread
  setObjectName("downloadDialog");
  setWindowTitle(kDialogTitle);
  setModal(true);
  BuildControls();
}

void QtDownloadDialog::BuildControls() {
  const DluConverter dlu(font());
  baseSize_ = QSize(dlu.X(kDialogWidthDlu), dlu.Y(kDialogHeightDlu));
  setFixedSize(baseSize_);

  auto* ok = new QPushButton(FromUtf8(texts_.Get(TextId::kOkButton)),
                             this);  // in the template, never shown
  ok->setGeometry(dlu.Rect(kOkButton));
  ok->setDefault(true);
  ok->hide();
  connect(ok, &QPushButton::clicked, this, [this] { accept(); });

  auto* cancel = new QPushButton(FromUtf8(texts_.Get(TextId::kCancelButton)), this);
  cancel->setObjectName("cancelButton");
  cancel->setGeometry(dlu.Rect(kCancelButton));
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

  statusLine_ = new QLabel(FromUtf8(texts_.Get(TextId::kStatusPlaceholder)), this);
  statusLine_->setObjectName("statusLine");
  statusRect_ = dlu.Rect(kStatusLine);
  statusRect_.setWidth(dlu.X(kStatusLineWidthDlu));
  statusLine_->setGeometry(statusRect_);
  statusLine_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  statusLine_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  statusLine_->setWordWrap(true);

  hintLine_ = new QLabel(this);
  hintLine_->setObjectName("hintLine");
  hintLine_->setGeometry(dlu.Rect(kHintLine));
  hintLine_->setWordWrap(true);
  hintLine_->hide();

  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName("progressBar");
  progressBar_->setGeometry(dlu.Rect(kProgress));
  progressBar_->setTextVisible(false);
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
}

int QtDownloadDialog::DoModal() {
  logic_.OnInitDialog();
  if (!ended_) exec();
  logic_.OnDestroy();  // the window goes away once the modal loop has ended
  return result_;
}

void QtDownloadDialog::SetProgressRange(int low, int high) {
  progressBar_->setRange(low, high);
  progressBar_->setValue(low);
}

void QtDownloadDialog::SetProgressPosition(int position) {
  progressBar_->setValue(position);
}

void QtDownloadDialog::SetStatusText(const std::string& text) {
  statusLine_->setText(FromUtf8(text));
  // Grown upwards to the height the text needs, keeping its bottom; never over the bar.
  QRect rect = statusRect_;
  const int needed = statusLine_->heightForWidth(rect.width());
  if (needed > rect.height()) {
    rect.setTop(std::max(progressBar_->geometry().bottom() + 4, rect.bottom() - needed));
  }
  statusLine_->setGeometry(rect);
}

void QtDownloadDialog::SetHintText(const std::string& text) {
  hintLine_->setText(FromUtf8(text));
  hintLine_->setVisible(!text.empty());
  // The dialog grows by what a wrapped hint needs beyond its line.
  QRect rect = hintLine_->geometry();
  rect.setHeight(
      std::max(rect.height(), text.empty() ? 0 : hintLine_->heightForWidth(rect.width())));
  hintLine_->setGeometry(rect);
  setFixedSize(baseSize_.width(), std::max(baseSize_.height(), rect.bottom() + 6));
}

void QtDownloadDialog::Redraw() {
  if (isVisible()) repaint();
  update();
}

bool QtDownloadDialog::StartWorkerThread(std::function<void()> entry) {
  return worker_.Start(std::move(entry), [this] { relay_.Notify(); });
}

std::uint32_t QtDownloadDialog::StartTimer(std::uint32_t id, std::uint32_t periodMs) {
  const int qtId = startTimer(static_cast<int>(periodMs), Qt::PreciseTimer);
  if (qtId == 0) return 0;
  timers_[id] = qtId;
  return id;
}

void QtDownloadDialog::StopTimer(std::uint32_t id) {
  const auto found = timers_.find(id);
  if (found == timers_.end()) return;
  killTimer(found->second);
  timers_.erase(found);
}

void QtDownloadDialog::timerEvent(QTimerEvent* event) {
  for (const auto& [id, qtId] : timers_) {
    if (qtId == event->timerId()) {
      logic_.OnTimer(id);
      return;
    }
  }
  QDialog::timerEvent(event);
}

void QtDownloadDialog::ShowBox(QMessageBox::Icon icon, const std::string& caption,
                               const std::string& text) {
  QMessageBox box(icon, FromUtf8(caption), WithPathBreaks(FromUtf8(text)), QMessageBox::Ok,
                  isVisible() ? this : nullptr);
  ++openBoxes_;
  box.exec();  // timer ticks still reach the dialog meanwhile
  --openBoxes_;
  // Once the tick that showed the box is done: it may show a second one over the dialog.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (openBoxes_ == 0 && ended_ && !closed_) FinishModalLoop();
      },
      Qt::QueuedConnection);
}

void QtDownloadDialog::ShowDialogMessage(const std::string& text, const std::string& caption) {
  ShowBox(QMessageBox::Critical, caption, text);
}

void QtDownloadDialog::ShowAppMessage(const std::string& text) {
  ShowBox(QMessageBox::Warning, kApplicationName, text);
}

void QtDownloadDialog::PostClose() {
  QMetaObject::invokeMethod(
      this, [this] { close(); }, Qt::QueuedConnection);
}

void QtDownloadDialog::EndDialog(int result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
  // A tick may end the dialog while a message box of its own is open; the window stays until
  // the box is dismissed, as the modal loop only ends when control is back in it.
  if (openBoxes_ == 0) FinishModalLoop();
}

void QtDownloadDialog::FinishModalLoop() {
  closed_ = true;
  done(result_);
}

void QtDownloadDialog::Sleep(std::uint32_t milliseconds) {
  relay_.ServeFor(std::chrono::milliseconds(milliseconds));
}

void QtDownloadDialog::closeEvent(QCloseEvent* event) {
  event->ignore();  // the dialog's own close handling decides
  if (!ended_) logic_.OnClose();
}

void QtDownloadDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Some window managers (openbox) offer minimise whatever the hints say; minimised, the modal
  // window would be gone with no way back, so it comes back at once.
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          showNormal();
          activateWindow();
        },
        Qt::QueuedConnection);
  }
}

void QtDownloadDialog::reject() {
  if (!ended_) logic_.OnCancel();
}

void QtDownloadDialog::accept() {
  if (!ended_) logic_.OnOK();
}

}  // namespace dovra
