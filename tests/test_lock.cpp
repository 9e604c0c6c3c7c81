// The update lock of a directory: what conflicts with what, holds within
// one run, the end of the program, a stop request while waiting, and the
// temporary files of killed runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "pc/files.h"
#include "pc/lock.h"
#include "pc/machine.h"
#include "tests/harness.h"

using namespace testing_kv;

namespace {

constexpr int kShortWait = 60;  // ms: a wait that runs out quickly in these tests

// Another program's view: flock(1) on the directory, without waiting.
bool OutsiderGets(const std::string& dir, bool exclusive) {
  std::string cmd = std::string("flock -n ") + (exclusive ? "-x" : "-s") + " '" + dir + "' true";
  return std::system(cmd.c_str()) == 0;
}

// Runs body as the current machine m (each run holds its own locks).
template <typename F>
auto As(pc::Machine& m, F body) {
  pc::Machine* before = pc::CurrentMachine();
  pc::SetCurrentMachine(&m);
  auto result = body();
  pc::SetCurrentMachine(before);
  return result;
}

void SetTimes(const std::string& path, time_t when) {
  timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace

TEST(UpdateLock, SharedHoldsMeetExclusiveOnesWait) {
  if (std::system("flock -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "flock(1) is not installed";
  TempDir d;
  WriteFile(d / "KV.EXE", "x");
  const std::string exe = d / "KV.EXE";
  pc::Machine reader1, reader2, writer;
  pc::LockHold r1, r2, w;
  EXPECT_EQ(As(reader1, [&] { return pc::TakeLock(r1, exe, pc::LockMode::Shared, kShortWait); }), 0);
  EXPECT_EQ(As(reader2, [&] { return pc::TakeLock(r2, exe, pc::LockMode::Shared, kShortWait); }), 0);
  EXPECT_TRUE(OutsiderGets(d.path, false));
  EXPECT_FALSE(OutsiderGets(d.path, true));  // the lock is the directory's, as other programs see it
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(As(writer, [&] { return pc::TakeLock(w, exe, pc::LockMode::Exclusive, kShortWait); }),
            pc::kLockBusy);
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                      start);
  EXPECT_GE(waited.count(), kShortWait);
  EXPECT_FALSE(pc::HoldsLock(w));
  pc::DropLock(r1);
  EXPECT_EQ(As(writer, [&] { return pc::TakeLock(w, exe, pc::LockMode::Exclusive, kShortWait); }),
            pc::kLockBusy);
  pc::DropLock(r2);
  EXPECT_EQ(As(writer, [&] { return pc::TakeLock(w, exe, pc::LockMode::Exclusive, kShortWait); }), 0);
  EXPECT_FALSE(OutsiderGets(d.path, false));
  // Another name in the same directory is the same lock.
  WriteFile(d / "KV.HLP", "y");
  EXPECT_EQ(As(reader1, [&] { return pc::TakeLock(r1, d / "KV.HLP", pc::LockMode::Shared, kShortWait); }),
            pc::kLockBusy);
  pc::DropLock(w);
  EXPECT_TRUE(OutsiderGets(d.path, true));
  // A directory that is not there cannot be locked.
  EXPECT_EQ(As(reader1, [&] { return pc::TakeLock(r1, d / "none/KV.EXE", pc::LockMode::Shared); }),
            pc::kPathNotFound);
}

TEST(UpdateLock, ARunHoldsItsOwnLockAgainAndGivesItBackAtTheEnd) {
  TempDir d;
  const std::string exe = d / "KV.EXE";
  WriteFile(exe, "x");
  pc::Machine run, other;
  pc::LockHold outer, inner, shared, probe;
  As(run, [&] {
    EXPECT_EQ(pc::TakeLock(outer, exe, pc::LockMode::Exclusive, kShortWait), 0);
    EXPECT_EQ(pc::TakeLock(inner, exe, pc::LockMode::Exclusive, kShortWait), 0);  // no wait on itself
    EXPECT_EQ(pc::TakeLock(shared, exe, pc::LockMode::Shared, kShortWait), 0);
    return 0;
  });
  pc::DropLock(inner);
  pc::DropLock(shared);
  EXPECT_EQ(As(other, [&] { return pc::TakeLock(probe, exe, pc::LockMode::Shared, kShortWait); }),
            pc::kLockBusy);
  pc::DropLock(outer);
  EXPECT_EQ(As(other, [&] { return pc::TakeLock(probe, exe, pc::LockMode::Shared, kShortWait); }), 0);
  pc::DropLock(probe);

  // An exclusive hold given back while a shared one is left: others may
  // read, not write.
  As(run, [&] {
    EXPECT_EQ(pc::TakeLock(shared, exe, pc::LockMode::Shared, kShortWait), 0);
    EXPECT_EQ(pc::TakeLock(outer, exe, pc::LockMode::Exclusive, kShortWait), 0);
    return 0;
  });
  pc::DropLock(outer);
  EXPECT_EQ(As(other, [&] { return pc::TakeLock(probe, exe, pc::LockMode::Shared, kShortWait); }), 0);
  pc::DropLock(probe);
  EXPECT_EQ(As(other, [&] { return pc::TakeLock(probe, exe, pc::LockMode::Exclusive, kShortWait); }),
            pc::kLockBusy);
  pc::DropLock(shared);

  // Every end of a program gives its locks back, holds it never dropped
  // (a static one, as the installer keeps through the help compile)
  // included; such a hold later does nothing.
  static pc::LockHold kept;
  for (int code : {0, 1, 143}) {
    SCOPED_TRACE(code);
    RunResult r;
    RunIn(
        r,
        [&] {
          EXPECT_EQ(pc::TakeLock(kept, exe, pc::LockMode::Exclusive, kShortWait), 0);
          if (code != 0) pc::Halt(code);
          return 0;
        },
        d.path);
    EXPECT_EQ(r.code, code);
    EXPECT_FALSE(pc::HoldsLock(kept));
    EXPECT_EQ(As(other, [&] { return pc::TakeLock(probe, exe, pc::LockMode::Exclusive, kShortWait); }), 0);
    pc::DropLock(probe);
  }
  pc::DropLock(kept);
}

namespace {

// A front-end that turns a stop request into the program's halt at the
// first safe point, as the terminal does with a signal.
struct StopAtSafePoint : term::Headless {
  int ticks = 0;
  void Tick(pc::Machine&) override {
    if (++ticks == 3) pc::Halt(128 + 15);
  }
};

}  // namespace

// A run that waits for the lock can be stopped meanwhile: it ends with
// 128 + N at once, not after the wait, and holds nothing afterwards.
TEST(UpdateLock, AStopRequestEndsTheWait) {
  TempDir d;
  const std::string exe = d / "KV.EXE";
  WriteFile(exe, "x");
  pc::Machine holder;
  pc::LockHold held;
  ASSERT_EQ(As(holder, [&] { return pc::TakeLock(held, exe, pc::LockMode::Exclusive); }), 0);
  pc::Machine m;
  StopAtSafePoint host;
  pc::PowerOn(m);
  auto start = std::chrono::steady_clock::now();
  int code = pc::RunProgram(m, host, [&] {
    pc::LockHold waiting;
    pc::TakeLock(waiting, exe, pc::LockMode::Shared, 60000);
    return 0;
  });
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                      start);
  EXPECT_EQ(code, 128 + 15);
  EXPECT_LT(waited.count(), 30000);  // at the safe point, not after the 60 s wait
  pc::DropLock(held);
  pc::Machine other;
  pc::LockHold probe;
  EXPECT_EQ(As(other, [&] { return pc::TakeLock(probe, exe, pc::LockMode::Exclusive, kShortWait); }), 0);
}

// Only the exclusive holder removes temporary files, only ours by their
// name, only regular files, and only those older than its run.
TEST(UpdateLock, StaleTemporariesOfKilledRunsAreRemoved) {
  TempDir d;
  const std::string exe = d / "KV.EXE";
  WriteFile(exe, "x");
  const time_t old = time(nullptr) - 3600;
  struct Entry {
    const char* name;
    bool removed;
  };
  const Entry entries[] = {
      {".kvtmp-a1B2c3", false},                            // a user's, without the mark
      {".kvtmp-Zz9900", false}, {".kvtmp-fresh1", false},  // made after the run started: another run's, at work
      {".kvtmp-abc", false},                               // not our pattern
      {".kvtmp-abc12_", false}, {".kvtmp-abc1234", false}, {"kvtmp-abc123", false},
      {".kvtmp-dir123", false},  // a directory
      {".kvtmp-lnk123", false},  // a symbolic link
      {"KV.HLP", false},
  };
  // A killed run's, an hour old: named with the mark of its inode.
  std::vector<std::string> killed;
  auto stock = [&] {
    for (int attempt : {0, 3}) {
      WriteFile(d / "made", "left");
      struct stat st;
      ASSERT_EQ(stat((d / "made").c_str(), &st), 0);
      killed.push_back(pc::TemporaryNameFor(st.st_ino, attempt));
      ASSERT_EQ(rename((d / "made").c_str(), (d / killed.back()).c_str()), 0);
      SetTimes(d / killed.back(), old);
    }
    for (const Entry& e : entries) {
      std::string p = d / e.name;
      if (std::string(e.name) == ".kvtmp-dir123") {
        mkdir(p.c_str(), 0755);
      } else if (std::string(e.name) == ".kvtmp-lnk123") {
        unlink(p.c_str());
        ASSERT_EQ(symlink("KV.EXE", p.c_str()), 0);
      } else if (std::string(e.name) == ".kvtmp-fresh1") {
        continue;  // made by the runs below
      } else {
        WriteFile(p, "left");
      }
      SetTimes(p, old);
    }
  };
  stock();
  // Setting the times changes the files' ctime to now: let the file clock
  // (which ticks a few milliseconds at a time) move past it.
  timespec tick{0, 50 * 1000 * 1000};
  nanosleep(&tick, nullptr);
  // Under a shared hold nothing goes: other readers may be writing there.
  {
    RunResult r;
    RunIn(
        r,
        [&] {
          pc::LockHold h;
          EXPECT_EQ(pc::TakeLock(h, exe, pc::LockMode::Shared), 0);
          WriteFile(d / ".kvtmp-fresh1", "new");
          EXPECT_EQ(pc::ClearStaleTemporaries(h), 0);
          return 0;
        },
        d.path);
  }
  auto there = [&](const char* name) {
    struct stat st;
    return lstat((d / name).c_str(), &st) == 0;
  };
  for (const Entry& e : entries) EXPECT_TRUE(there(e.name)) << e.name;
  for (const std::string& name : killed) EXPECT_TRUE(there(name.c_str())) << name;
  // Under the exclusive hold of a run that started after them, the stale ones go.
  RunResult r;
  RunIn(
      r,
      [&] {
        pc::LockHold h;
        EXPECT_EQ(pc::TakeLock(h, exe, pc::LockMode::Exclusive), 0);
        // A temporary file made while this run goes on is not stale.
        nanosleep(&tick, nullptr);
        WriteFile(d / ".kvtmp-fresh1", "new");
        EXPECT_EQ(pc::ClearStaleTemporaries(h), 2);
        return 0;
      },
      d.path);
  for (const Entry& e : entries) EXPECT_EQ(!there(e.name), e.removed) << e.name;
  for (const std::string& name : killed) EXPECT_FALSE(there(name.c_str())) << name;
}
