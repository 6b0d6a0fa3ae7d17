// SPDX-License-Identifier: MIT
// The history of nights on POSIX systems: the store's folder and files for the user alone,
// refusals of what is not ours or what others may change, a store that cannot be written, the
// program's exit status, a killed import and two imports at once (child processes).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <random>
#include <thread>

#include "dovra/csv_export.h"
#include "dovra/image_generator.h"
#include "dovra/store_location.h"
#include "run_process.h"
#include "store_fixture.h"
#include "test_matchers.h"

namespace dovra {

using test::IsOk;
namespace {

using namespace store_test;
using namespace std::chrono;

TEST_F(StoreTest, TheFolderAndFilesAreTheUsersAlone) {
  Store store = OpenStore();
  Import(store, {{0, 100}}, "a.csv");
  struct stat st {};
  ASSERT_EQ(::stat(path_.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char* suffix : {"", "-wal"}) {
    ASSERT_EQ(::stat((path_.string() + suffix).c_str(), &st), 0) << suffix;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
  }
}

void Chmod(const fs::path& path, mode_t mode) {
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

struct RefusalCase {
  const char* name;
  void (*make)(const fs::path& store);  // leaves the file and its folder as the row needs
  const char* message;
  bool needsRoot = false;  // only root can give a file to another user
};

// Neither a writer nor a reader takes over, changes or even adds a file beside what is not a
// store of this program, or a store that others could change; the program says so with exit
// status 4 (the history could not be opened).
TEST_F(StoreTest, WhatIsNotOursIsRefusedAndLeftByteForByte) {
  const std::vector<RefusalCase> cases = {
      {"another program's SQLite file",
       [](const fs::path& p) {
         Sql(p,
             "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT); "
             "INSERT INTO moz_places VALUES (1, 'https://example.org/');");
       },
       "not a history of nights: an SQLite file with other tables or versions (user_version 0)"},
      {"another program's SQLite file of user_version 1",
       [](const fs::path& p) { Sql(p, "CREATE TABLE moz_places (id); PRAGMA user_version = 1;"); },
       "(user_version 1)"},
      {"another program's SQLite file of user_version 2",
       [](const fs::path& p) { Sql(p, "CREATE TABLE moz_places (id); PRAGMA user_version = 2;"); },
       "(user_version 2)"},
      {"another program's SQLite file with a write-ahead log",
       [](const fs::path& p) {
         Sql(p,
             "PRAGMA journal_mode = WAL; CREATE TABLE moz_places (id); "
             "INSERT INTO moz_places VALUES (1);");
       },
       "an SQLite file with other tables or versions (user_version 0)"},
      {"our tables and one more, without an application id",
       [](const fs::path& p) {
         MakeStore(p);
         Sql(p, "PRAGMA application_id = 0; CREATE TABLE extra (x);");
       },
       "an SQLite file with other tables or versions (user_version 3)"},
      {"our tables but one, without an application id",
       [](const fs::path& p) {
         MakeStore(p);
         Sql(p, "PRAGMA application_id = 0; DROP TABLE chosen_person;");
       },
       "(user_version 3)"},
      {"the previous version's tables and one of this version's, without an application id",
       [](const fs::path& p) {
         MakeStore(p);
         ToVersion2(p);
         Sql(p, "PRAGMA application_id = 0; CREATE TABLE chosen_person (id);");
       },
       "(user_version 2)"},
      {"our tables under another program's application id",
       [](const fs::path& p) {
         MakeStore(p);
         Sql(p, "PRAGMA application_id = 305419896;");
       },
       "an SQLite file of another program (application id 0x12345678)"},
      {"store version -1",
       [](const fs::path& p) {
         MakeStore(p);
         Sql(p, "PRAGMA user_version = -1;");
       },
       "its store version -1 is none that DOVRA Reader writes"},
      {"store version -1 without an application id",
       [](const fs::path& p) {
         MakeStore(p);
         Sql(p, "PRAGMA application_id = 0; PRAGMA user_version = -1;");
       },
       "(user_version -1)"},
      {"a newer store",
       [](const fs::path& p) {
         MakeStore(p);
         Sql(p, "PRAGMA user_version = 99;");
       },
       "written by a newer DOVRA Reader (store version 99; this one reads up to 3)"},
      {"a CSV file",
       [](const fs::path& p) {
         Write(p, CsvOf({{0, 10}}));
       },
       "not a history of nights: not an SQLite file"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file"},
      {"a store writable by others",
       [](const fs::path& p) {
         MakeStore(p);
         Chmod(p, 0666);
       },
       "with mode 0666: others may change it"},
      {"a store writable by its group",
       [](const fs::path& p) {
         MakeStore(p);
         Chmod(p, 0620);
       },
       "with mode 0620"},
      {"a store of another user",
       [](const fs::path& p) {
         MakeStore(p);
         ASSERT_EQ(::chown(p.c_str(), 4242, 4242), 0);
       },
       "the history is owned by uid 4242 with mode 0600, not by you", true},
      {"a store in a folder anyone may write in",
       [](const fs::path& p) {
         MakeStore(p);
         Chmod(p.parent_path(), 0777);
       },
       "refused as the history's folder: anyone may write in it"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) {
      std::printf("skipped \"%s\": only root can give a file to another user\n", c.name);
      continue;
    }
    fs::remove_all(path_.parent_path());
    fs::create_directory(path_.parent_path());
    c.make(path_);
    const auto before = Snapshot(path_.parent_path());
    for (const bool reading : {false, true}) {
      const Result<Store> store = reading ? Store::OpenToRead(path_) : Store::Open(path_);
      ASSERT_FALSE(store) << (reading ? "read" : "written");
      EXPECT_NE(store.message().find(c.message), std::string::npos) << store.message();
      EXPECT_EQ(Snapshot(path_.parent_path()), before) << (reading ? "read" : "written");
    }
#ifdef DOVRA_CLI_PATH
    const std::string csv = Write(dir_ / "night.csv", CsvOf({{0, 100}}));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"nights", "--store", path_.string()},
          {"import", "--store", path_.string(), csv},
          {"backup", "--store", path_.string(), (dir_ / "copy.sqlite3").string()}}) {
      std::vector<std::string> run = args;
      run.insert(run.begin(), DOVRA_CLI_PATH);
      const test::ProcessResult r = test::RunProcess(run);
      EXPECT_EQ(r.exitStatus, 4) << args[0] << ": " << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << args[0] << ": " << r.err;
      EXPECT_EQ(Snapshot(path_.parent_path()), before) << args[0];
    }
    EXPECT_FALSE(fs::exists(dir_ / "copy.sqlite3"));
#endif
    Chmod(path_.parent_path(), 0700);
  }
}

TEST_F(StoreTest, ASharedFolderWithTheStickyBitIsFine) {
  fs::create_directory(path_.parent_path());
  Chmod(path_.parent_path(), 01777);
  Store store = OpenStore();
  EXPECT_EQ(Import(store, {{0, 100}}, "a.csv"), "1 new, 0 extended, 0 known, 0 conflicting");
}

// SQLite would give the -wal and -shm the store's own mode (and a umask of 0 its full mode).
TEST_F(StoreTest, TheLogBesideTheStoreIsTheUsersAloneWhateverTheUmask) {
  MakeStore(path_);
  Chmod(path_, 0644);  // readable by others: the user's choice, kept
  const mode_t umask = ::umask(0);
  for (const bool reading : {false, true}) {
    SCOPED_TRACE(reading ? "read" : "written");
    Result<Store> store = reading ? Store::OpenToRead(path_) : Store::Open(path_);
    ASSERT_THAT(store, IsOk());
    if (!reading) Import(*store, {{24000, 100}}, "b.csv");
    ASSERT_TRUE(store->List());
    for (const char* suffix : {"-wal", "-shm"}) {
      struct stat st {};
      ASSERT_EQ(::stat((path_.string() + suffix).c_str(), &st), 0) << suffix;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
    }
  }
  ::umask(umask);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A small tmpfs of its own at `dir` (root only), unmounted at the end.
class Tmpfs {
 public:
  Tmpfs(const fs::path& dir, std::size_t kib) : path_(dir) {
    fs::create_directories(dir);
    if (::geteuid() != 0) {
      skip_ = "needs root to mount a file system (CI runs as root)";
      return;
    }
    const std::string size = "size=" + std::to_string(kib) + "k";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) != 0) {
      skip_ = "the container refuses to mount a tmpfs";
      return;
    }
    mounted_ = true;
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  const std::string& Skip() const { return skip_; }
  void MakeReadOnly() {
    ASSERT_EQ(::mount("tmpfs", path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  }
  // Writes a file until no byte is left.
  void Fill() {
    const int fd = ::open((path_ / "filler").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }

 private:
  fs::path path_;
  std::string skip_;
  bool mounted_ = false;
};

enum class Place { kReadOnlyFolderAndFile, kReadOnlyFileSystem, kFullDisk };

// Where the store cannot be written, it is still read (and listed by `nights`); nothing there
// changes, the writer included, which is refused.
TEST_F(StoreTest, AStoreThatCannotBeWrittenIsStillRead) {
  for (const auto& [place, name] : std::vector<std::pair<Place, const char*>>{
           {Place::kReadOnlyFolderAndFile, "a 0400 file in a 0500 folder"},
           {Place::kReadOnlyFileSystem, "a read-only file system"},
           {Place::kFullDisk, "a full disk"}}) {
    SCOPED_TRACE(name);
    const fs::path mount = dir_ / ("volume-" + std::to_string(static_cast<int>(place)));
    std::optional<Tmpfs> volume;
    fs::path store = path_;
    if (place == Place::kReadOnlyFolderAndFile) {
      if (::geteuid() == 0) {
        std::printf("skipped \"%s\": root may write any file\n", name);
        continue;
      }
      fs::remove_all(path_.parent_path());
    } else {
      volume.emplace(mount, 1024);
      if (!volume->Skip().empty()) {
        std::printf("skipped \"%s\": %s\n", name, volume->Skip().c_str());
        continue;
      }
      store = mount / "history" / "nights.sqlite3";
    }
    MakeStore(store);
    switch (place) {
      case Place::kReadOnlyFolderAndFile:
        Chmod(store, 0400);
        Chmod(store.parent_path(), 0500);
        break;
      case Place::kReadOnlyFileSystem:
        volume->MakeReadOnly();
        break;
      case Place::kFullDisk:
        volume->Fill();
        break;
    }
    // On a full disk SQLite may leave an empty -wal and a -shm of a few bytes that it could not
    // grow (for the user alone): the store itself is what must not change.
    const auto unchanged = [&, place = place](const char* after) {
      auto now = Snapshot(store.parent_path());
      if (place == Place::kFullDisk) {
        for (const char* suffix : {"-wal", "-shm"}) {
          const fs::path companion = store.string() + suffix;
          struct stat st {};
          if (::stat(companion.c_str(), &st) != 0) continue;
          EXPECT_EQ(st.st_mode & 0777, 0600u) << after << suffix;
          EXPECT_LE(st.st_size, 8) << after << suffix;
          now.erase(companion.filename().string());
        }
      }
      return now;
    };
    const auto before = Snapshot(store.parent_path());
    {
      Result<Store> reader = Store::OpenToRead(store);
      ASSERT_THAT(reader, IsOk());
      EXPECT_EQ(Shape(*reader), "100");
      const Result<std::vector<StoredNight>> nights = reader->Nights();
      ASSERT_THAT(nights, IsOk());
      EXPECT_EQ(nights->size(), 1u);
    }
    EXPECT_EQ(unchanged("read"), before);
#ifdef DOVRA_CLI_PATH
    const test::ProcessResult listed =
        test::RunProcess({DOVRA_CLI_PATH, "nights", "--csv", "--store", store.string()});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 2) << listed.out;
    EXPECT_EQ(unchanged("nights"), before);
#endif
    EXPECT_FALSE(Store::Open(store)) << "written";
    EXPECT_EQ(unchanged("written"), before);
    if (place == Place::kReadOnlyFolderAndFile) Chmod(store.parent_path(), 0700);
  }
}

// A history that takes the store's lock for longer than a writer waits, or a disk that fills
// while the store is open: the import says so with the history's exit status, 4.
TEST_F(StoreTest, AnImportThatTheHistoryCannotTakeIsTheHistorysFailure) {
#ifndef DOVRA_CLI_PATH
  GTEST_SKIP() << "needs dovra-cli";
#else
  Tmpfs volume(dir_ / "volume", 1024);
  if (!volume.Skip().empty()) GTEST_SKIP() << volume.Skip();
  const fs::path store = dir_ / "volume" / "nights.sqlite3";
  MakeStore(store);
  const std::string csv = Write(dir_ / "night.csv", CsvOf({{24000, 3000}}));
  {
    // Another program has it open (so its -shm and -wal are there), and the disk fills.
    Result<Store> other = Store::OpenToRead(store);
    ASSERT_THAT(other, IsOk());
    volume.Fill();
    const test::ProcessResult r =
        test::RunProcess({DOVRA_CLI_PATH, "import", "--store", store.string(), csv});
    EXPECT_EQ(r.exitStatus, 4) << r.err;
    EXPECT_NE(r.err.find("nothing of it was kept"), std::string::npos) << r.err;
    EXPECT_EQ(Shape(*other), "100");
  }
#endif
}

// A child process that imports `file` into the store and ends; its exit status says how.
pid_t StartImport(const fs::path& store, const fs::path& file) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A failure says why on standard error, for the test's output.
    Result<Store> opened = Store::Open(store);
    if (!opened) {
      std::fprintf(stderr, "%s\n", opened.message().c_str());
      ::_exit(3);
    }
    const Result<ImportReport> imported = opened->ImportFile(file);
    if (!imported) std::fprintf(stderr, "%s\n", imported.message().c_str());
    ::_exit(imported ? 0 : 4);
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST_F(StoreTest, AKilledImportLeavesTheStoreAsBeforeOrWithTheWholeImport) {
  // A full memory of many recordings: an import long enough to be killed inside.
  const fs::path image = dir_ / "memory.bin";
  {
    const MemoryImage memory = GenerateLoggerImage(7);
    Write(image, std::string(reinterpret_cast<const char*>(memory.data()), memory.size()));
  }
  const std::size_t imported = ReadNight(image)->recordings.size();
  const auto fresh = [&] {
    fs::remove_all(path_.parent_path());
    Store store = OpenStore();
    Import(store, {{-24 * 3600 * 365, 100}}, "earlier.csv");  // a year before: apart
  };
  // The kills fall anywhere in the time that a whole import takes here.
  fresh();
  const auto started = steady_clock::now();
  EXPECT_EQ(WaitFor(StartImport(path_, image)), 0);
  const std::int64_t span = duration_cast<microseconds>(steady_clock::now() - started).count();
  std::mt19937 random(20251219);
  std::size_t before = 0, whole = 0;
  for (int run = 0; run < 12; ++run) {
    fresh();
    const pid_t child = StartImport(path_, image);
    std::this_thread::sleep_for(
        microseconds(std::uniform_int_distribution<std::int64_t>(0, span)(random)));
    ::kill(child, SIGKILL);
    WaitFor(child);
    EXPECT_EQ(IntegrityCheck(path_), "ok");
    Store store = OpenStore();
    const std::size_t n = store.List()->size();
    EXPECT_TRUE(n == 1 || n == 1 + imported) << n;
    (n == 1 ? before : whole) += 1;
  }
  std::printf("killed imports (a whole one: %lld us): %zu left nothing, %zu were whole\n",
              static_cast<long long>(span), before, whole);
}

TEST_F(StoreTest, TwoImportsAtOnceBothLand) {
  const fs::path first = Write(dir_ / "first.csv", CsvOf({{0, 3000}, {20000, 3000}}));
  const fs::path second = Write(dir_ / "second.csv", CsvOf({{10000, 3000}, {40000, 3000}}));
  for (int run = 0; run < 4; ++run) {
    fs::remove_all(path_.parent_path());  // both create the store too
    const pid_t a = StartImport(path_, first);
    const pid_t b = StartImport(path_, second);
    EXPECT_EQ(WaitFor(a), 0);
    EXPECT_EQ(WaitFor(b), 0);
    Store store = OpenStore();
    EXPECT_EQ(Shape(store), "3000 3000 3000 3000");
  }
}

#ifdef DOVRA_CLI_PATH
// Stops this process when one of its connections to `store` starts the `skip`+1-th statement
// whose text holds `at`, and runs `meanwhile` there (another program's whole import, at that
// moment of this one's reads).
class AtStatement {
 public:
  AtStatement(const fs::path& store, std::string at, int skip, std::function<void()> meanwhile)
      : store_(fs::weakly_canonical(store)),
        at_(std::move(at)),
        skip_(skip),
        meanwhile_(std::move(meanwhile)) {
    current_ = this;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Watch));
  }
  AtStatement(const AtStatement&) = delete;
  AtStatement& operator=(const AtStatement&) = delete;
  ~AtStatement() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Watch));
    current_ = nullptr;
  }
  bool Ran() const { return ran_; }

 private:
  static int Watch(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &Started, nullptr);
    return SQLITE_OK;
  }
  static int Started(unsigned, void*, void* statement, void*) {
    AtStatement* self = current_;
    auto* st = static_cast<sqlite3_stmt*>(statement);
    const char* file = sqlite3_db_filename(sqlite3_db_handle(st), "main");
    if (self == nullptr || self->ran_ || file == nullptr || fs::path(file) != self->store_ ||
        std::string_view(sqlite3_sql(st)).find(self->at_) == std::string_view::npos ||
        self->skip_-- > 0) {
      return 0;
    }
    self->ran_ = true;
    self->meanwhile_();
    return 0;
  }

  static inline AtStatement* current_ = nullptr;
  fs::path store_;
  std::string at_;
  int skip_;
  std::function<void()> meanwhile_;
  bool ran_ = false;
};
#endif

// The moment of a fault once seen under load: another import of ours makes the store (or
// upgrades an older one) while this program reads what the file is, between its reads of the
// version and of the tables, and when that import ends, writes the new tables back into the file
// that this program is reading. Neither is refused: both imports land, and a reader there finds
// no history yet or a whole one, never "not a history of nights".
TEST_F(StoreTest, AStoreThatAnotherImportMakesMeanwhileIsNeverRefused) {
#ifndef DOVRA_CLI_PATH
  GTEST_SKIP() << "needs dovra-cli";
#else
  struct Start {
    const char* name;
    void (*make)(const fs::path& store);
    bool seeded = false;  // one night in it already
  };
  const Start starts[] = {
      {"no file", [](const fs::path&) {}},
      {"an empty file", [](const fs::path& p) { Write(p, ""); }},
      {"a new file in WAL mode, closed",
       [](const fs::path& p) { Sql(p, "PRAGMA journal_mode = WAL"); }},
      {"a store from before the application id",
       [](const fs::path& p) {
         MakeStore(p);
         ToVersion2(p);
         Sql(p, "PRAGMA application_id = 0");
       },
       true},
  };
  struct Moment {
    const char* at;  // the statement
    int skip;        // after as many others
    bool reading;    // only for a reader (a writer's later ones hold the store's lock)
  };
  const Moment moments[] = {{"PRAGMA user_version", 0, false},
                            {"type || ' ' || name", 0, false},
                            {"PRAGMA user_version", 1, true},
                            {"type || ' ' || name", 1, true}};
  const std::string mine = Write(dir_ / "mine.csv", CsvOf({{40000, 3000}}));
  const std::string theirs = Write(dir_ / "theirs.csv", CsvOf({{20000, 3000}}));
  for (const bool writing : {true, false}) {
    for (const Start& start : starts) {
      for (const Moment& moment : moments) {
        if (writing && moment.reading) continue;
        SCOPED_TRACE(std::string(writing ? "writing, " : "reading, ") + start.name + ", at " +
                     moment.at + " after " + std::to_string(moment.skip));
        fs::remove_all(path_.parent_path());
        fs::create_directory(path_.parent_path());
        fs::permissions(path_.parent_path(), fs::perms::owner_all);
        start.make(path_);
        test::ProcessResult other;
        bool stopped = false;
        {
          AtStatement at(path_, moment.at, moment.skip, [&] {
            other = test::RunProcess({DOVRA_CLI_PATH, "import", "--store", Utf8(path_), theirs});
          });
          if (writing) {
            Result<Store> store = Store::Open(path_);
            Result<ImportReport> imported =
                store ? store->ImportFile(mine) : Result<ImportReport>(store.error());
            EXPECT_TRUE(imported) << imported.message();
            EXPECT_TRUE(at.Ran());
          } else {
            Result<Store> store = Store::OpenToRead(path_);
            if (store) {
              EXPECT_TRUE(store->List()) << store->List().message();
            } else {
              EXPECT_EQ(store.error().code, ErrorCode::kCannotRead) << store.message();
              EXPECT_NE(store.message().find("there is no history of nights here"),
                        std::string::npos)
                  << store.message();
            }
          }
          stopped = at.Ran();
        }
        if (stopped) {
          EXPECT_EQ(other.exitStatus, 0) << other.err;
        }
        std::string shape = start.seeded ? "100" : "";
        for (const bool there : {stopped, writing}) {
          if (there) shape += (shape.empty() ? "" : " ") + std::string("3000");
        }
        Store store = OpenStore();
        EXPECT_EQ(Shape(store), shape);
      }
    }
  }
#endif
}

// Where the desktop programs keep the history: DOVRA_STORE whenever it is set (as for the command
// line), else the desktop's setting, else the data folder's file; an empty DOVRA_STORE is none.
TEST(StorePathFor, TheEnvironmentThenTheSettingThenTheDefaultFile) {
  struct Case {
    const char* environment;  // nullptr: unset
    const char* setting;
    const char* expected;
  };
  const std::string server = "postgresql://db.clinic/dovra?user=reader";
  const Case cases[] = {
      {nullptr, "", "/data/home/dovra-reader/nights.sqlite3"},
      {"", "", "/data/home/dovra-reader/nights.sqlite3"},
      {nullptr, "/clinic/shared.sqlite3", "/clinic/shared.sqlite3"},
      {nullptr, server.c_str(), server.c_str()},
      {"", "/clinic/shared.sqlite3", "/clinic/shared.sqlite3"},
      {"/env/nights.sqlite3", "/clinic/shared.sqlite3", "/env/nights.sqlite3"},
      {"/env/nights.sqlite3", "", "/env/nights.sqlite3"},
      {"host=db.clinic dbname=dovra", "/clinic/shared.sqlite3", "host=db.clinic dbname=dovra"},
  };
  const char* oldData = std::getenv("XDG_DATA_HOME");
  const std::string keptData = oldData != nullptr ? oldData : "";
  const char* oldStore = std::getenv("DOVRA_STORE");
  const std::optional<std::string> keptStore =
      oldStore != nullptr ? std::optional<std::string>(oldStore) : std::nullopt;
  setenv("XDG_DATA_HOME", "/data/home", 1);
  for (const Case& c : cases) {
    if (c.environment != nullptr) {
      setenv("DOVRA_STORE", c.environment, 1);
    } else {
      unsetenv("DOVRA_STORE");
    }
    const Result<std::filesystem::path> path = StorePathFor(c.setting);
    ASSERT_THAT(path, IsOk());
    EXPECT_EQ(path->string(), c.expected)
        << (c.environment != nullptr ? c.environment : "(unset)") << " / " << c.setting;
    EXPECT_EQ(StoreNamedByEnvironment(), c.environment != nullptr && c.environment[0] != '\0');
  }
  unsetenv("DOVRA_STORE");
  const Result<std::filesystem::path> file = DefaultStoreFile();
  ASSERT_THAT(file, IsOk());
  EXPECT_EQ(file->string(), "/data/home/dovra-reader/nights.sqlite3");
  if (keptStore) setenv("DOVRA_STORE", keptStore->c_str(), 1);
  if (oldData != nullptr) {
    setenv("XDG_DATA_HOME", keptData.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

// How the desktop names where the history is: a file by its path, a server by host, database
// and user only.
TEST(StorePlaceText, AFileByItsPathAServerByHostDatabaseAndUser) {
  EXPECT_EQ(StorePlaceText("/clinic/shared.sqlite3"), "/clinic/shared.sqlite3");
  if (!ServerStoresBuiltIn()) return;  // a tree without the server: every server refused
  EXPECT_EQ(StorePlaceText("postgresql://db.clinic:5433/nights?user=reader"),
            "host db.clinic, database nights, user reader");
  EXPECT_EQ(StorePlaceText("host=db.clinic dbname=nights user=reader sslmode=require"),
            "host db.clinic, database nights, user reader");
  const std::string refused = StorePlaceText("postgresql://reader:s3cret@db.clinic/nights");
  EXPECT_EQ(refused.find("s3cret"), std::string::npos) << refused;
  EXPECT_NE(refused.find("password"), std::string::npos) << refused;
}

}  // namespace
}  // namespace dovra
