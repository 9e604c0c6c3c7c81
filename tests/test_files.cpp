// DOS files on the host: who owns an open file, how a program's end closes
// what it left open, and how files are replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
