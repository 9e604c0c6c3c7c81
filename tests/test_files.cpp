// DOS files on the host: who owns an open file, how a program's end closes
// what it left open, and how files are replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "pc/files.h"
#include "pc/machine.h"
#include "tests/harness.h"

using namespace testing_kv;

namespace {

bool g_exit_step_ran = false;
void MarkExitStep() { g_exit_step_ran = true; }

// Runs entry as a program in dir on a fresh machine; gives the exit code.
int RunAsProgram(RunResult& r, const std::string& dir, std::function<int()> entry) {
  r.m.cwd = dir;
  r.m.drive_root = dir;
  pc::PowerOn(r.m);
  return pc::RunProgram(r.m, r.h, std::move(entry));
}

}  // namespace

// Every way a file can be left open when the program ends: the old file stays,
// no temporary file is left, and the machine lists no file afterwards.
TEST(FileOwnership, ProgramEndWithFilesStillOpen) {
  struct Case {
    const char* what;
    void (*body)();
  };
  const Case cases[] = {
      {"created then halt", [] {
         pc::DosFile f;
         pc::FileCreate(f, "KVKEY.MAP");
         pc::FileWriteText(f, "half");
         pc::Halt(1);
       }},
      {"created, moved into a vector, then halt", [] {
         std::vector<pc::DosFile> files;
         pc::DosFile f;
         pc::FileCreate(f, "KVKEY.MAP");
         pc::FileWriteText(f, "half");
         files.push_back(std::move(f));
         files.emplace_back();  // the vector moves its files when it grows
         pc::FileOpen(files.back(), "KV.TXT", false);
         pc::Halt(1);
       }},
      {"created in an outer scope, halt in an inner one", [] {
         pc::DosFile outer;
         pc::FileCreate(outer, "KVKEY.MAP");
         pc::FileWriteText(outer, "half");
         {
           pc::DosFile inner;
           pc::FileOpen(inner, "KV.TXT", false);
           pc::RunError(101, "disk write error");
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    WriteFile(d / "KVKEY.MAP", "old");
    WriteFile(d / "KV.TXT", "text");
    RunResult r;
    int code = RunAsProgram(r, d.path, [&] {
      c.body();
      return 0;
    });
    EXPECT_NE(code, 0);
    EXPECT_EQ(ReadFile(d / "KVKEY.MAP"), "old");
    EXPECT_EQ(ListDir(d.path).size(), 2u);
    EXPECT_TRUE(r.m.open_files.empty());
  }
}

TEST(FileOwnership, DestroyingAnOpenFileDropsItsReplacement) {
  TempDir d;
  WriteFile(d / "KV.HLP", "old help");
  Bench b;
  b.m.cwd = d.path;
  {
    pc::DosFile f;
    ASSERT_EQ(pc::FileCreate(f, "KV.HLP"), 0);
    ASSERT_EQ(pc::FileWriteText(f, "new"), 0);
    EXPECT_EQ(b.m.open_files.size(), 1u);
  }
  EXPECT_TRUE(b.m.open_files.empty());
  EXPECT_EQ(ReadFile(d / "KV.HLP"), "old help");
  EXPECT_EQ(ListDir(d.path), std::vector<std::string>{"KV.HLP"});
}

TEST(FileOwnership, AMovedFileFinishesWhereItWentAndTheOldOneIsEmpty) {
  TempDir d;
  WriteFile(d / "KV.HLP", "old help");
  Bench b;
  b.m.cwd = d.path;
  pc::DosFile a;
  ASSERT_EQ(pc::FileCreate(a, "KV.HLP"), 0);
  ASSERT_EQ(pc::FileWriteText(a, "new "), 0);
  pc::DosFile moved(std::move(a));
  EXPECT_FALSE(pc::FileIsOpen(a));
  ASSERT_EQ(b.m.open_files.size(), 1u);
  EXPECT_EQ(b.m.open_files[0], &moved);
  pc::DosFile assigned;
  ASSERT_EQ(pc::FileOpen(assigned, "KV.HLP", false), 0);  // replaced by the assignment
  assigned = std::move(moved);
  ASSERT_EQ(b.m.open_files.size(), 1u);
  EXPECT_EQ(b.m.open_files[0], &assigned);
  ASSERT_EQ(pc::FileWriteText(assigned, "help"), 0);
  EXPECT_EQ(pc::FileClose(assigned), 0);
  EXPECT_EQ(pc::FileClose(a), pc::kFileNotOpen);
  EXPECT_TRUE(b.m.open_files.empty());
  EXPECT_EQ(ReadFile(d / "KV.HLP"), "new help");
  EXPECT_EQ(ListDir(d.path), std::vector<std::string>{"KV.HLP"});
}

// An exception that is not the program's own end (a fault of the host code)
// still runs the exit chain and closes the files before it goes on, and the
// machine is no longer current afterwards.
TEST(RunProgram, AForeignExceptionStillEndsTheProgram) {
  TempDir d;
  WriteFile(d / "KVKEYF.ILE", "old");
  RunResult r;
  g_exit_step_ran = false;
  ASSERT_EQ(pc::CurrentMachine(), nullptr);
  EXPECT_THROW(RunAsProgram(r, d.path, [] {
                 pc::M().exit_proc = MarkExitStep;
                 pc::DosFile f;
                 pc::FileCreate(f, "KVKEYF.ILE");
                 pc::FileWriteText(f, "half");
                 static pc::DosFile kept;  // outlives the unwinding
                 pc::FileCreate(kept, "KVKEY.MAP");
                 throw std::runtime_error("host fault");
                 return 0;
               }),
               std::runtime_error);
  EXPECT_TRUE(g_exit_step_ran);
  EXPECT_EQ(pc::CurrentMachine(), nullptr);
  EXPECT_TRUE(r.m.open_files.empty());
  EXPECT_EQ(ReadFile(d / "KVKEYF.ILE"), "old");
  EXPECT_EQ(ListDir(d.path), std::vector<std::string>{"KVKEYF.ILE"});
}

TEST(RunProgram, TheMachineIsCurrentOnlyDuringTheRun) {
  TempDir d;
  RunResult r;
  pc::Machine* during = nullptr;
  EXPECT_EQ(RunAsProgram(r, d.path, [&] {
              during = pc::CurrentMachine();
              pc::Halt(7);
              return 0;
            }),
            7);
  EXPECT_EQ(during, &r.m);
  EXPECT_EQ(pc::CurrentMachine(), nullptr);
  EXPECT_THROW(pc::M(), std::logic_error);
}

namespace {

// A host for long work alone: counts the safe points and, once stop_after of
// them have passed, acts as a front-end with a stop request pending does:
// halts with 128 + SIGTERM unless a stop deferral is open.
struct TickHost : pc::Host {
  long ticks = 0;
  long ticks_deferred = 0;
  long stop_after = -1;  // -1: no stop request
  void Present(pc::Machine&) override {}
  void Poll(pc::Machine&, int) override {}
  void Tick(pc::Machine& m) override {
    ++ticks;
    if (m.stop_deferred > 0) ++ticks_deferred;
    if (stop_after >= 0 && ticks > stop_after && m.stop_deferred == 0) pc::Halt(128 + 15);
  }
};

int RunOnHost(pc::Machine& m, TickHost& host, const std::string& dir, std::function<int()> entry) {
  m.cwd = dir;
  m.drive_root = dir;
  pc::PowerOn(m);
  return pc::RunProgram(m, host, std::move(entry));
}

constexpr uint32_t kMiB = 1024 * 1024;

}  // namespace

// Long transfers pass safe points about once per 64 KiB, whatever the size
// of their steps, and not once per byte.
TEST(SafePoint, LongTransfersPassSafePointsOftenButNotPerByte) {
  struct Case {
    const char* what;
    uint32_t bytes;
    std::function<void(uint32_t)> work;
  };
  const Case cases[] = {
      {"block reads of 65519 bytes", 16 * kMiB, [](uint32_t total) {
         pc::DosFile f;
         ASSERT_EQ(pc::FileOpen(f, "BIG.EXE", false), 0);
         std::vector<uint8_t> buf(65519);
         for (uint32_t moved = 1, done = 0; moved > 0 && done < total; done += moved)
           ASSERT_EQ(pc::FileRead(f, buf.data(), 65519, &moved), 0);
       }},
      {"text read byte by byte", 2 * kMiB, [](uint32_t total) {
         pc::DosFile f;
         ASSERT_EQ(pc::FileOpen(f, "BIG.EXE", false), 0);
         uint8_t b;
         for (uint32_t i = 0; i < total; ++i) ASSERT_EQ(pc::FileReadByte(f, &b), 0);
       }},
      {"replacement written byte by byte", 2 * kMiB, [](uint32_t total) {
         pc::DosFile f;
         ASSERT_EQ(pc::FileCreate(f, "OUT.HLP"), 0);
         for (uint32_t i = 0; i < total; ++i) ASSERT_EQ(pc::FileWriteByte(f, 'x'), 0);
         ASSERT_EQ(pc::FileClose(f), 0);
       }},
      {"in-place writes of 1 KiB", 8 * kMiB, [](uint32_t total) {
         pc::DosFile f;
         ASSERT_EQ(pc::FileOpen(f, "BIG.EXE", true), 0);
         std::vector<uint8_t> buf(1024, 'y');
         uint32_t moved;
         for (uint32_t done = 0; done < total; done += 1024)
           ASSERT_EQ(pc::FileWrite(f, buf.data(), 1024, &moved), 0);
       }},
  };
  TempDir d;
  WriteFile(d / "BIG.EXE", std::string(16 * kMiB, 'z'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::Machine m;
    TickHost host;
    EXPECT_EQ(RunOnHost(m, host, d.path, [&] {
                c.work(c.bytes);
                return 0;
              }),
              0);
    long blocks = c.bytes / (64 * 1024);
    EXPECT_GE(host.ticks, blocks / 2);
    EXPECT_LE(host.ticks, blocks * 2);
  }
}

// A file that never ends (KV.EXE a link to /dev/zero) read block after
// block: a stop request ends the run at the next safe point.
TEST(SafePoint, AStopRequestEndsAnEndlessRead) {
  TempDir d;
  ASSERT_EQ(symlink("/dev/zero", (d / "KV.EXE").c_str()), 0);
  pc::Machine m;
  TickHost host;
  host.stop_after = 3;
  uint64_t total = 0;
  int code = RunOnHost(m, host, d.path, [&] {
    pc::DosFile f;
    if (pc::FileOpen(f, "KV.EXE", true) != 0) return 2;
    std::vector<uint8_t> buf(65519);
    uint32_t moved = 1;
    while (moved > 0 && total < (uint64_t{1} << 32)) {
      pc::FileRead(f, buf.data(), 65519, &moved);
      total += moved;
    }
    return 1;
  });
  EXPECT_EQ(code, 128 + 15);
  EXPECT_EQ(host.ticks, 4);
  EXPECT_LT(total, uint64_t{8} * 65519);
}

// Two files written inside a deferral: the stop request that comes between
// them waits until both are complete and then ends the run at once.
TEST(SafePoint, ADeferredStopWaitsForTheWholeRegionAndActsAtItsEnd) {
  TempDir d;
  WriteFile(d / "KVKEYF.ILE", "old keys");
  WriteFile(d / "KV.EXE", "old exe");
  pc::Machine m;
  TickHost host;
  host.stop_after = 0;  // a stop request is pending from the start
  bool after_region = false;
  int code = RunOnHost(m, host, d.path, [&] {
    {
      pc::StopDeferral outer;
      {
        pc::StopDeferral inner;  // a nested region's end does not act
        pc::DosFile key;
        pc::FileCreate(key, "KVKEYF.ILE");
        std::string keys(256 * 1024, 'k');
        pc::FileWriteText(key, keys);
        pc::FileClose(key);
      }
      pc::DosFile exe;
      pc::FileOpen(exe, "KV.EXE", true);
      std::string area(256 * 1024, 'e');
      uint32_t moved;
      pc::FileWrite(exe, area.data(), static_cast<uint32_t>(area.size()), &moved);
      pc::FileClose(exe);
    }
    after_region = true;
    return 0;
  });
  EXPECT_EQ(code, 128 + 15);
  EXPECT_FALSE(after_region);
  EXPECT_GE(host.ticks_deferred, 2);  // each write passed a safe point, which held the stop
  EXPECT_EQ(ReadFile(d / "KVKEYF.ILE"), std::string(256 * 1024, 'k'));
  EXPECT_EQ(ReadFile(d / "KV.EXE"), std::string(256 * 1024, 'e'));
  EXPECT_EQ(m.stop_deferred, 0);
}

// A region left by the program's own halt does not act again (no exception
// from the unwinding) and leaves the counter as it found it.
TEST(SafePoint, ARegionLeftByAHaltPassesNoSafePoint) {
  TempDir d;
  pc::Machine m;
  TickHost host;
  host.stop_after = 0;
  int code = RunOnHost(m, host, d.path, [&] {
    pc::StopDeferral region;
    pc::Halt(1);
    return 0;
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(host.ticks, 0);
  EXPECT_EQ(m.stop_deferred, 0);
}
