// SPDX-License-Identifier: MIT
// Races on purpose, the way a fault in the desktop program would: a worker thread writes a plain
// int that a timer tick reads under QObject::event, with nothing ordering the two. Run in the
// ThreadSanitizer tree with the tree's suppressions, it must be reported; if it is not, the
// suppressions hide races in our own code again.
#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <thread>

namespace {

int planted = 0;                   // the race: written by the worker, read by the tick
std::atomic<bool> written{false};  // relaxed, so it orders nothing

void WritePlantedValue() {
  planted = 42;
  written.store(true, std::memory_order_relaxed);
}

int ReadPlantedValueInTick() {
  return planted;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::thread worker(WritePlantedValue);
  int seen = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (!written.load(std::memory_order_relaxed)) return;
    seen = ReadPlantedValueInTick();
    QCoreApplication::quit();
  });
  tick.start(5);
  QTimer::singleShot(10000, &app, &QCoreApplication::quit);  // never hangs
  QCoreApplication::exec();
  worker.join();
  return seen == 42 ? 0 : 1;
}
