// SPDX-License-Identifier: MIT
// The history of nights at the size that three years of nightly use make: the time to import a
// full memory, to list 1,000 nights with their figures and to open the history as the viewer
// does, and the store's size on disk for 1,100 nights of 8 hours at 2 s (15.8 million records).
// Usage: bench_store [FOLDER] [--keep] [--people N [--each]] [--server]   (a scratch folder, by
// default one under /tmp; --keep leaves FOLDER/nights.sqlite3 for bench_history_window; --people N
// shares the 1,100 nights among N people, a week's import each in turn, as a clinic's history
// (with --each: 1,100 nights each);
// --server keeps the history on a PostgreSQL server of the bench's own, on a local socket, which
// with --keep lives until a line comes on standard input)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dovra/image_generator.h"
#include "dovra/night.h"
#include "dovra/store.h"
#include "store_bench_server.h"

namespace {

using namespace std::chrono;
namespace fs = std::filesystem;
using dovra::Result;

constexpr int kNights = 1100;
constexpr unsigned kRecordsANight = 8 * 3600 / 2;
constexpr int kNightsADownload = 7;  // a download a week

// One night from 22:30 of `day`, 8 hours at 2 s, with values that move as a night's do.
dovra::Recording NightOf(std::chrono::local_days day, unsigned seed) {
  dovra::Recording r;
  r.closed = true;
  r.intervalSeconds = 2;
  r.records.reserve(kRecordsANight);
  unsigned x = seed * 2654435761u + 1;
  for (unsigned i = 0; i < kRecordsANight; ++i) {
    x = x * 1103515245u + 12345u;
    if ((x >> 16) % 900 == 0) {
      r.records.push_back({dovra::RecordKind::kFingerOff, 0, 0});
      continue;
    }
    const unsigned dip = (i % 600) < 20 ? 5 : 0;  // a desaturation every 20 minutes
    r.records.push_back({dovra::RecordKind::kSample,
                         static_cast<std::uint8_t>(96 - dip + (x >> 20) % 3),
                         static_cast<std::uint8_t>(58 + (x >> 24) % 12)});
  }
  const dovra::ClockTime last = day + 22h + 30min + seconds{(kRecordsANight - 1) * 2};
  const year_month_day date{floor<days>(last)};
  const hh_mm_ss clock{last - floor<days>(last)};
  r.lastRecordStamp =
      dovra::TimeStamp{static_cast<std::uint8_t>(static_cast<int>(date.year()) - 2000),
                       static_cast<std::uint8_t>(static_cast<unsigned>(date.month())),
                       static_cast<std::uint8_t>(static_cast<unsigned>(date.day())),
                       static_cast<std::uint8_t>(clock.hours().count()),
                       static_cast<std::uint8_t>(clock.minutes().count()),
                       static_cast<std::uint8_t>(clock.seconds().count())};
  r.lastRecordTime = dovra::ToClockTime(*r.lastRecordStamp);
  return r;
}

template <typename F>
double MedianMs(int runs, F run) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = steady_clock::now();
    run(i);
    ms.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

std::uintmax_t SizeOnDisk(const fs::path& store) {
  std::uintmax_t bytes = 0;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(store.string() + suffix, ec);
    if (!ec) bytes += size;
  }
  return bytes;
}

template <typename T>
T Must(Result<T> result) {
  if (!result) {
    std::fprintf(stderr, "bench_store: %s\n", result.message().c_str());
    std::exit(1);
  }
  return std::move(*result);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder =
      argc > 1 && !std::string_view(argv[1]).starts_with("--")
          ? fs::path(argv[1])
          : fs::temp_directory_path() / ("dovra_bench_store_" + std::to_string(::getpid()));
  bool keep = false, onServer = false, each = false;
  int people = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep") keep = true;
    if (arg == "--server") onServer = true;
    if (arg == "--each") each = true;
    if (arg == "--people" && i + 1 < argc) people = std::max(1, std::atoi(argv[++i]));
  }
  fs::remove_all(folder);
  fs::create_directories(folder);
  // A history of its own for each use: a file in the folder, or a database on the server with
  // its schema made.
  std::unique_ptr<BenchServer> server;
  if (onServer) server = Must(StartBenchServer(folder / "config"));
  const auto newStore = [&](const std::string& name) -> fs::path {
    if (!server) return folder / (name + ".sqlite3");
    const std::string value = Must(server->NewStore(name));
    dovra::ServerInit done;
    Must(dovra::Store::InitServer(value, done));
    return value;
  };
  const auto size = [&](const fs::path& store) -> std::uintmax_t {
    if (!server) return SizeOnDisk(store);
    return 0;
  };
  std::printf("the history %s\n",
              server ? "on a PostgreSQL 15 server, local socket" : "in an SQLite file");

  // A full memory: the generator's images fill the whole ring.
  const dovra::MemoryImage memory = dovra::GenerateLoggerImage(11);
  const std::string_view bytes(reinterpret_cast<const char*>(memory.data()), memory.size());
  const dovra::Night full = dovra::NightFromImage(memory);
  std::size_t fullRecords = 0;
  for (const auto& r : full.recordings) fullRecords += r.records.size();
  std::vector<fs::path> empties;
  for (int i = 0; i < 9; ++i) empties.push_back(newStore("empty" + std::to_string(i)));
  const double importEmpty = MedianMs(9, [&](int i) {
    const fs::path& path = empties[static_cast<std::size_t>(i)];
    dovra::Store store = Must(dovra::Store::Open(path));
    Must(store.ImportNight(full, bytes, {"memory.bin", {}, {}, {}}));
  });
  std::printf(
      "import of a full memory (%zu recordings, %zu records) into a new store: %.1f ms "
      "(median of 9, with opening the store)\n",
      full.recordings.size(), fullRecords, importEmpty);

  const fs::path history = newStore("nights");
  dovra::Store store = Must(dovra::Store::Open(history));
  for (int p = 2; p <= people; ++p) {
    dovra::Person person;
    person.name = "Patient " + std::to_string(p);
    Must(store.AddPerson(person));
  }
  const unsigned nights = static_cast<unsigned>(each ? kNights * people : kNights);
  const auto first = std::chrono::local_days{2023y / 1 / 1};
  const auto building = steady_clock::now();
  for (int n = 0; n < static_cast<int>(nights); n += kNightsADownload) {
    dovra::Night week{"kv", {}};
    for (int k = n; k < std::min(n + kNightsADownload, static_cast<int>(nights)); ++k) {
      week.recordings.push_back(NightOf(first + days{k}, static_cast<unsigned>(k)));
    }
    const std::int64_t person = n / kNightsADownload % people + 1;
    Must(store.ImportNight(week, "week " + std::to_string(n), {"week.csv", {}, {}, person}));
  }
  const double buildSeconds = duration<double>(steady_clock::now() - building).count();
  std::printf(
      "%u nights of 8 h at 2 s (%.1f million records) of %d people in %d imports of a week: "
      "%.1f s\n",
      nights, nights * kRecordsANight / 1e6, people,
      (static_cast<int>(nights) + kNightsADownload - 1) / kNightsADownload, buildSeconds);
  if (!server) {
    std::printf("size on disk: %.1f MB (%.1f bytes a record)\n",
                static_cast<double>(size(history)) / 1e6,
                static_cast<double>(size(history)) / (nights * kRecordsANight));
  }

  const double importFull = MedianMs(9, [&](int i) {
    // Each run a memory of other values, so that each is new.
    dovra::Night copy = full;
    for (auto& r : copy.recordings) {
      if (r.lastRecordTime) r.lastRecordTime = *r.lastRecordTime + days{4000 + 400 * i};
      if (r.lastRecordStamp) r.lastRecordStamp->year = static_cast<std::uint8_t>(40 + i);
      r.lastRecordTime = r.lastRecordStamp ? dovra::ToClockTime(*r.lastRecordStamp) : std::nullopt;
    }
    Must(store.ImportNight(copy, "copy " + std::to_string(i), {"memory.bin", {}, {}, {}}));
  });
  std::printf("import of a full memory into the store of %u nights: %.1f ms (median of 9)\n",
              nights, importFull);

  std::size_t listed = 0;
  const double list = MedianMs(15, [&](int) {
    const auto entries = Must(store.List({2023y / 1 / 1, 2025y / 9 / 26, {}}));
    listed = entries.size();
  });
  std::printf("list of %zu nights with their figures: %.1f ms (median of 15)\n", listed, list);

  // What the history window reads when it opens: a fresh connection, the list with figures,
  // and the newest night's records for its chart.
  const double open = MedianMs(9, [&](int) {
    dovra::Store opened = Must(dovra::Store::OpenToRead(history));
    const auto entries = Must(opened.List());
    Must(opened.Night(entries.back().id));
  });
  std::printf("opening the history (store, list, newest night's records): %.1f ms (median of 9)\n",
              open);
  if (people > 1) {
    // Each person's own nights, as the history window lists them when one is chosen.
    std::size_t theirs = 0;
    const double perPerson = MedianMs(people, [&](int p) {
      const auto entries = Must(store.List({{}, {}, p + 1}));
      theirs = entries.size();
    });
    std::printf("list of one person's nights (%zu) of %d people: %.1f ms (median of %d)\n", theirs,
                people, perPerson, people);
  }
  if (keep && server) {
    // The server lives as long as the bench: it waits for a line (or the end) on its input.
    std::printf("kept: %s (the server ends with a line on standard input)\n",
                history.string().c_str());
    std::fflush(stdout);
    std::getchar();
  } else if (keep) {
    std::printf("kept: %s\n", history.string().c_str());
  } else {
    fs::remove_all(folder);
  }
  return 0;
}
