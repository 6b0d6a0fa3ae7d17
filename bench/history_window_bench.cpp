// SPDX-License-Identifier: MIT
// The time from starting the history window on a store to its first painted frame, as a user
// waits for it: the store opened, the list and trend filled, the newest night's chart drawn.
// Usage: bench_history_window STORE   (for example the one `bench_store FOLDER --keep` leaves)
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <cstdio>

#include <QTreeWidget>
#include "dovra/history_window.h"

#include "dovra/viewer_texts.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_history_window STORE\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  for (int run = 0; run < 3; ++run) {
    QElapsedTimer timer;
    timer.start();
    dovra::Result<dovra::Store> store = dovra::Store::OpenToRead(argv[1]);
    if (!store) {
      std::fprintf(stderr, "bench_history_window: %s\n", store.message().c_str());
      return 1;
    }
    dovra::view::HistoryWindow window(dovra::Texts(dovra::Language::kEnglish), std::move(*store),
                                      dovra::view::ReportInfo{});
    window.show();
    const QPixmap frame = window.grab();  // paints every widget once
    std::printf("history window on %d nights, first frame: %lld ms (%dx%d)\n",
                window.NightList()->topLevelItemCount(), static_cast<long long>(timer.elapsed()),
                frame.width(), frame.height());
  }
  return 0;
}
