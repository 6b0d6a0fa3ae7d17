// SPDX-License-Identifier: MIT
// The time from starting the history window on a store to its first painted frame, as a user
// waits for it: the store opened, the list and trend filled, the newest night's chart drawn.
// Then, for a store of several people (a clinic's), the time to switch to each one's history
// with the chooser, to its painted frame.
// Usage: bench_history_window STORE   (for example the one `bench_store FOLDER --keep` leaves,
// or `bench_store FOLDER --keep --people 20`)
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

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
    QComboBox* people = window.PersonChooser();
    if (run > 0 || people->count() < 2) continue;
    std::vector<qint64> switches;
    int nights = 0;
    for (int i = 0; i < people->count(); ++i) {
      QElapsedTimer each;
      each.start();
      if (dovra::Status chosen = window.ChoosePerson(people->itemData(i).toLongLong()); !chosen) {
        std::fprintf(stderr, "bench_history_window: %s\n", chosen.message().c_str());
        return 1;
      }
      window.grab();
      switches.push_back(each.elapsed());
      nights += window.NightList()->topLevelItemCount();
    }
    std::sort(switches.begin(), switches.end());
    std::printf("switching between %d people (%d nights in all): median %lld ms, slowest %lld ms\n",
                people->count(), nights, static_cast<long long>(switches[switches.size() / 2]),
                static_cast<long long>(switches.back()));
  }
  return 0;
}
