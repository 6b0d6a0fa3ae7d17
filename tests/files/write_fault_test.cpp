// SPDX-License-Identifier: MIT
// Every way a file is written (a rename, in place, EDFlib's own file beside it) against the
// faults a user meets: a full disk, writers at once, a killed program. Each row ends with the
// file whole (old or new, never a mix) and nothing of ours left in its folder. The EDF rows are
// compiled in where the build has EDFlib (DOVRA_TEST_EDF).
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "dovra/night.h"
#include "dovra/replacing_file.h"
#include "image_builder.h"
#include "scratch_dir.h"
#include "test_matchers.h"
#if DOVRA_TEST_EDF
#include "dovra/night_edf.h"
#endif

namespace dovra {
namespace {

namespace fs = std::filesystem;
using test::IsOk;

// kRename and kInPlace both end in the same WriteWholeFile call: what sets them apart is the
// target, which PrepareTarget gives a second hard link for kInPlace. kEdf goes to WriteNightEdf
// instead.
enum class Way { kRename, kInPlace, kEdf };
// Each value picks a branch of the switch in the test. The kFull... values and kKilledOnFat also
// tell SmallVolume which file system to make.
enum class Fault {
  kFullExt4,
  kFullExt2,
  kFullTmpfs,
  kWritersAtOnce,
  kKilled,
  kKilledOnFat,  // a FAT volume, like a USB stick: no file without a name, so ours are named
  kFullScratchFolder,
  kKilledAtTheFirstWrite,  // once the room is reserved, before a byte of the text is written
  kSizeLimit,              // ulimit -f below the text's size: the write fails, nothing is killed
};

// One row of the table. googletest finds PrintTo by the argument's type and so prints a row by its
// name, not as raw bytes.
struct FaultCase {
  const char* name;
  Way way;
  Fault fault;
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const fs::path& path) {
  return test::ReadFileBytes(path.string());
}

// A directory is read in no set order, so the names are sorted: two listings of an unchanged
// folder then compare equal. Contents are not looked at.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A recording of `count` two-second samples with clock times: about 120 bytes an EDF record.
Night NightOf(std::size_t count, std::uint8_t spo2) {
  Night night;
  night.model = "kv";
  Recording r;
  r.index = 1;
  r.closed = true;
  r.intervalSeconds = 2;
  // Samples stand two seconds apart, so 5000 of them span 10,000 seconds. The count alone sets how
  // large the EDF file grows; a different spo2 makes a different file.
  r.records.assign(count, NightRecord{RecordKind::kSample, spo2, 70});
  r.lastRecordStamp = TimeStamp{24, 3, 1, 6, 0, 0};
  r.lastRecordTime = ToClockTime(*r.lastRecordStamp);
  night.recordings.push_back(r);
  return night;
}

// A small file system of its own, mounted in `dir`/vol: ext4 or ext2 on a loop device, or
// tmpfs; `skip` says why it could not be made here.
class SmallVolume {
 public:
  // `kib` is the volume's whole size in KiB. A failure does not throw: it leaves its reason in
  // skip_ and mounted_ false, so a caller must look at Skip() before it uses Path(), which
  // otherwise is a plain folder on the surrounding disk.
  SmallVolume(const fs::path& dir, Fault kind, std::size_t kib) : mount_(dir / "vol") {
    fs::create_directories(mount_);
    if (::geteuid() != 0) {
      skip_ = "needs root to mount a small file system (CI runs as root)";
      return;
    }
    // tmpfs needs no image or loop device: the size goes in as a mount option, "size=64k" for 64.
    if (kind == Fault::kFullTmpfs || kind == Fault::kFullScratchFolder) {
      const std::string size = "size=" + std::to_string(kib) + "k";
      if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, size.c_str()) != 0) {
        skip_ = "the container refuses to mount a tmpfs";
      }
      mounted_ = skip_.empty();
      return;
    }
    const std::string type = kind == Fault::kFullExt2      ? "ext2"
                             : kind == Fault::kKilledOnFat ? "vfat"
                                                           : "ext4";
    // For ext, -F lets mkfs work on a plain file and -m 0 keeps no blocks back for root. With such
    // a reserve, root could write past the free room that LeaveFree measures, and a full disk
    // would not be full. mkfs.vfat takes -F as the FAT size, so it gets no options.
    const std::string options = type == "vfat" ? "" : " -q -m 0 -F";
    const fs::path image = dir / "volume.img";
    // The commands are chained with &&, so the first that fails ends the chain and its status
    // leads to the skip below. For 4096 the image is a sparse file of 4096K, which mkfs formats
    // and mount attaches to a free loop device.
    const std::string make = "truncate -s " + std::to_string(kib) + "K '" + image.string() +
                             "' && mkfs." + type + options + " '" + image.string() +
                             "' >/dev/null 2>&1 && mount -o loop '" + image.string() + "' '" +
                             mount_.string() + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) {
      skip_ = "cannot mount " + type + " on a loop device here (no loop device, or no " + type +
              " in this kernel)";
      return;
    }
    mounted_ = true;
  }
  ~SmallVolume() {
    // Only a mount made here is undone. MNT_DETACH takes it out of the tree even while something
    // in it is still open. The volume is a local of the test body, so this runs before the
    // fixture's scratch_ goes, on a skip or failed assertion too.
    if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
  }
  const std::string& Skip() const { return skip_; }
  const fs::path& Path() const { return mount_; }

  // Fills the volume until `left` bytes are free.
  void LeaveFree(std::size_t left) {
    struct statvfs st {};
    ASSERT_EQ(::statvfs(mount_.c_str(), &st), 0);
    // f_bavail counts blocks in units of f_frsize, so the product is in bytes. With no more than
    // `left` free there is nothing to fill.
    const auto free = static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
    if (free <= left) return;
    // The filler stays for the rest of the row. Callers take their "before" listing after this
    // call, so that it stands in both listings.
    const int fd = ::open((mount_ / "filler").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(65536, 'f');
    std::size_t toFill = free - left;
    while (toFill > 0) {
      // A write may take less than it was given, so the count goes down by what was written. From
      // 3072 KiB free with 150 to leave, 2922 KiB are filled: 45 blocks of 64 KiB and a last one
      // of 42. A volume that is full sooner ends the loop.
      const ssize_t n = ::write(fd, block.data(), std::min(toFill, block.size()));
      if (n <= 0) break;
      toFill -= static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
  }

 private:
  fs::path mount_;
  std::string skip_;
  bool mounted_ = false;
};

// Kills this process at its first pwrite(): the moment an in-place write has reserved its room
// and is about to write the text.
void DieAtTheFirstPwrite() {
  // The filter loads the system call's number and compares it with pwrite64. On a match it goes on
  // to the next line, which kills the process; otherwise it skips that line and allows the call.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pwrite64, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  // Without no_new_privs the kernel takes a filter only from a privileged process. A filter cannot
  // be taken off again, so this belongs in a forked child. Exit code 97 tells the parent that no
  // filter was set, and the row is skipped.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
    ::_exit(97);
  }
}

// EDFlib's file of `night`'s one recording.
#if DOVRA_TEST_EDF
Status WriteNightEdf(const Night& night, const fs::path& target) {
  // `night` must hold at least one recording, as NightOf's result does: front() of an empty list
  // is undefined.
  return WriteEdf(night, night.recordings.front(), target);
}
#else
// Keeps WriteByWay compiling without EDFlib. The kEdf rows are left out of such a build, so no row
// gets here.
Status WriteNightEdf(const Night&, const fs::path&) {
  return Error{"this build has no EDFlib: no row writes EDF"};
}
#endif

// Writes `text` (or the EDF file of `night`) the way the row says.
Status WriteByWay(Way way, const fs::path& target, const std::string& text, const Night& night) {
  // `text` counts for nothing in an EDF row, and `night` for nothing in the others.
  if (way == Way::kEdf) return WriteNightEdf(night, target);
  return WriteWholeFile(target, text);
}

// The target for a way in `folder`, holding `old`; in place means a second name.
fs::path PrepareTarget(Way way, const fs::path& folder, const std::string& old) {
  const fs::path target = folder / (way == Way::kEdf ? "night.edf" : "night.csv");
  WriteText(target, old);
  // A rename over the target would part the two names and leave the old text under the second, so
  // a file with two links has to be written where it is.
  if (way == Way::kInPlace) fs::create_hard_link(target, folder / "second-name.csv");
  return target;
}

// googletest builds a new fixture for each row, so each starts with its own scratch_.
class WriteFault : public testing::TestWithParam<FaultCase> {
 protected:
  test::ScratchDir scratch_{"write_fault"};
};

TEST_P(WriteFault, LeavesTheFileWholeAndNothingBeside) {
  const FaultCase& c = GetParam();
  // The sizes make the faults certain for the text rows. With 150 KiB free, a new file of 440 KiB
  // does not fit, nor do the 340 KiB by which the old one would grow in place. The size limit of
  // 200 KiB lies between old and big.
  const std::string old(100 * 1024, 'o');
  const std::string big(440 * 1024, 'n');
  const Night night = NightOf(5000, 97);

  switch (c.fault) {
    case Fault::kFullExt4:
    case Fault::kFullExt2:
    case Fault::kFullTmpfs: {
      SmallVolume volume(scratch_.Path(), c.fault, 4096);
      if (!volume.Skip().empty()) GTEST_SKIP() << volume.Skip();
      const fs::path target = PrepareTarget(c.way, volume.Path(), old);
      // Filled only once the old file is there, so that the room left is what the write itself
      // finds.
      volume.LeaveFree(150 * 1024);
      const auto before = Listing(volume.Path());
      const Status written = WriteByWay(c.way, target, big, night);
      ASSERT_FALSE(written) << "a file larger than the free room was reported written";
      EXPECT_NE(written.message().find("Cannot write " + target.string()), std::string::npos)
          << written.message();
      const std::string now = ReadText(target);
      // The size is compared first, and the text through ==, so that a failure prints two numbers
      // and not 100 KiB of letters.
      EXPECT_EQ(now.size(), old.size()) << "the old size";
      EXPECT_TRUE(now == old) << "the old text";
      EXPECT_EQ(Listing(volume.Path()), before);
      break;
    }
    case Fault::kFullScratchFolder: {
      // EDFlib's file goes beside the chosen one: a full (or shared) $TMPDIR plays no part.
      SmallVolume tmp(scratch_.Path(), c.fault, 64);
      if (!tmp.Skip().empty()) GTEST_SKIP() << tmp.Skip();
      const char* saved = std::getenv("TMPDIR");
      // Copied before setenv, which may make getenv's pointer stale. After that `saved` only tells
      // whether TMPDIR was set at all.
      const std::string savedText = saved ? saved : "";
      ::setenv("TMPDIR", tmp.Path().c_str(), 1);
      const fs::path folder = scratch_ / "out";
      fs::create_directories(folder);
      const fs::path target = PrepareTarget(c.way, folder, old);
      const Status written = WriteByWay(c.way, target, big, night);
      // Put back before the first assertion, which would leave the function on failure and let
      // later tests in this process run with the small TMPDIR.
      saved ? ::setenv("TMPDIR", savedText.c_str(), 1) : ::unsetenv("TMPDIR");
      ASSERT_THAT(written, IsOk());
      EXPECT_TRUE(fs::is_empty(tmp.Path()));
      EXPECT_EQ(Listing(folder), std::vector<std::string>{target.filename()});
      break;
    }
    case Fault::kWritersAtOnce: {
      const fs::path folder = scratch_ / "out";
      fs::create_directories(folder);
      const fs::path target = PrepareTarget(c.way, folder, old);
      const auto before = Listing(folder);
      std::set<std::string> texts;
      std::vector<Night> nights;
      // Writer 0 has 50 KiB of 'a' and 1000 samples, writer 7 has 309 KiB of 'h' and 4500 samples.
      for (int i = 0; i < 8; ++i) {
        // Of different lengths, so that a mix of two shows.
        texts.insert(
            std::string(static_cast<std::size_t>(50 + 37 * i) * 1024, static_cast<char>('a' + i)));
        nights.push_back(
            NightOf(static_cast<std::size_t>(1000 + 500 * i), static_cast<std::uint8_t>(90 + i)));
      }
      std::vector<std::thread> writers;
      // Sized before the threads start: each writes only its own element, so no lock is needed and
      // nothing moves under them.
      std::vector<Status> results(8);
      auto text = texts.begin();
      for (int i = 0; i < 8; ++i, ++text) {
        // `i` and the text are captured by value, since the loop changes both while the thread
        // runs. The rest is shared by reference and outlives the threads, which are joined below.
        writers.emplace_back([&, i, t = *text] {
          results[static_cast<std::size_t>(i)] =
              WriteByWay(c.way, target, t, nights[static_cast<std::size_t>(i)]);
        });
      }
      for (std::thread& w : writers) w.join();
      for (const Status& s : results) EXPECT_THAT(s, IsOk());
      std::set<std::string> whole = texts;
      // What an EDF writer should leave is not known beforehand, so each night is written once
      // more by itself, outside `folder`, and those bytes are the ones allowed.
      if (c.way == Way::kEdf) {
        whole.clear();
        for (std::size_t i = 0; i < nights.size(); ++i) {
          const fs::path alone = scratch_ / ("alone-" + std::to_string(i) + ".edf");
          ASSERT_TRUE(WriteNightEdf(nights[i], alone));
          whole.insert(ReadText(alone));
        }
      }
      // A mix of two writers equals no member of the set and counts 0.
      EXPECT_EQ(whole.count(ReadText(target)), 1u) << "one writer's whole text";
      EXPECT_EQ(Listing(folder), before);
      break;
    }
    case Fault::kKilled:
    case Fault::kKilledOnFat: {
      // Declared outside the `if` so that the volume stays mounted to the end of the row.
      std::optional<SmallVolume> fat;
      fs::path folder = scratch_ / "out";
      if (c.fault == Fault::kKilledOnFat) {
        fat.emplace(scratch_.Path(), c.fault, 8192);
        if (!fat->Skip().empty()) GTEST_SKIP() << fat->Skip();
        folder = fat->Path() / "out";
      }
      fs::create_directories(folder);
      const fs::path target = PrepareTarget(c.way, folder, old);
      const auto before = Listing(folder);
      // The same way, undisturbed, gives the bytes of a complete new file. It lies outside
      // `folder`, so the listings do not see it.
      const fs::path alone = scratch_ / "alone";
      ASSERT_TRUE(WriteByWay(c.way, alone, big, night));
      const std::string fresh = ReadText(alone);
      // A fixed seed gives the same delays on each run, from 500 to 20,499 microseconds, to hit
      // the write at different moments.
      std::mt19937 random(12345);
      for (int kill = 0; kill < 12; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          // The child never leaves this loop, so it cannot run on into the rest of the test. Only
          // the SIGKILL ends it.
          for (;;) (void)WriteByWay(c.way, target, big, night);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // Read once the child has been waited for, so nobody is writing any more. The target is
        // not reset between kills: each child starts from what the last one left.
        const std::string now = ReadText(target);
        EXPECT_TRUE(now == old || now == fresh)
            << "kill " << kill << ": " << now.size() << " bytes";
      }
      // The next write into the folder removes what a killed run may have left.
      ASSERT_TRUE(WriteByWay(c.way, target, big, night));
      EXPECT_EQ(Listing(folder), before);
      break;
    }
    case Fault::kKilledAtTheFirstWrite: {
      const fs::path folder = scratch_ / "out";
      fs::create_directories(folder);
      const fs::path target = PrepareTarget(c.way, folder, old);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        DieAtTheFirstPwrite();
        (void)WriteByWay(c.way, target, big, night);
        ::_exit(0);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      // 97 comes from DieAtTheFirstPwrite. An exit with 0 means that the write ended without a
      // pwrite, and the next assertion fails: the filter's kill is reported as a signal, not as an
      // exit.
      if (WIFEXITED(status) && WEXITSTATUS(status) == 97) GTEST_SKIP() << "no seccomp here";
      ASSERT_TRUE(WIFSIGNALED(status)) << "the write was not killed at its first pwrite";
      const std::string now = ReadText(target);
      EXPECT_EQ(now.size(), old.size()) << "the old size, not grown with NULs";
      EXPECT_TRUE(now == old) << "the old text";
      break;
    }
    case Fault::kSizeLimit: {
      const fs::path folder = scratch_ / "out";
      fs::create_directories(folder);
      const fs::path target = PrepareTarget(c.way, folder, old);
      const auto before = Listing(folder);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // Set in the child, since a lowered hard limit would bind the whole test program. Going
        // over it also raises SIGXFSZ, which by default ends the process: the parent's WIFEXITED
        // check shows that it did not.
        const rlimit limit{200 * 1024, 200 * 1024};
        // Unlike in the row above, 97 is no skip here: the parent expects 0 and the row fails.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(97);
        const Status written = WriteByWay(c.way, target, big, night);
        // EDFlib's own writes say only that they failed.
        const char* reason = c.way == Way::kEdf ? "Cannot write" : "File too large";
        ::_exit(!written && written.message().find(reason) != std::string::npos ? 0 : 1);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
      // The child exits with 0 only when the write was refused and the message names the reason; a
      // write that passed, or another message, gives 1.
      EXPECT_EQ(WEXITSTATUS(status), 0) << "the write failed with its reason";
      EXPECT_TRUE(ReadText(target) == old) << "the old text";
      EXPECT_EQ(Listing(folder), before);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    PathsAndFaults, WriteFault,
    testing::Values(FaultCase{"RenameOnAFullExt4", Way::kRename, Fault::kFullExt4},
                    FaultCase{"InPlaceOnAFullExt4", Way::kInPlace, Fault::kFullExt4},
                    FaultCase{"InPlaceOnAFullExt2", Way::kInPlace, Fault::kFullExt2},
                    FaultCase{"InPlaceOnAFullTmpfs", Way::kInPlace, Fault::kFullTmpfs},
                    FaultCase{"RenameWritersAtOnce", Way::kRename, Fault::kWritersAtOnce},
                    FaultCase{"InPlaceWritersAtOnce", Way::kInPlace, Fault::kWritersAtOnce},
                    FaultCase{"RenameKilled", Way::kRename, Fault::kKilled},
                    FaultCase{"RenameKilledOnFat", Way::kRename, Fault::kKilledOnFat},
                    FaultCase{"InPlaceKilledOnceItsRoomIsReserved", Way::kInPlace,
                              Fault::kKilledAtTheFirstWrite},
                    FaultCase{"RenameOverTheSizeLimit", Way::kRename, Fault::kSizeLimit},
                    FaultCase{"InPlaceOverTheSizeLimit", Way::kInPlace, Fault::kSizeLimit}),
    test::CaseName());

#if DOVRA_TEST_EDF
// A suite of its own, so that a build without EDFlib drops these rows and keeps the others. The
// full TMPDIR is tried only here.
INSTANTIATE_TEST_SUITE_P(
    EdfPathsAndFaults, WriteFault,
    testing::Values(FaultCase{"EdfOnAFullExt4", Way::kEdf, Fault::kFullExt4},
                    FaultCase{"EdfWithAFullTmpdir", Way::kEdf, Fault::kFullScratchFolder},
                    FaultCase{"EdfWritersAtOnce", Way::kEdf, Fault::kWritersAtOnce},
                    FaultCase{"EdfKilled", Way::kEdf, Fault::kKilled},
                    FaultCase{"EdfKilledOnFat", Way::kEdf, Fault::kKilledOnFat},
                    FaultCase{"EdfOverTheSizeLimit", Way::kEdf, Fault::kSizeLimit}),
    test::CaseName());
#endif

}  // namespace
}  // namespace dovra
