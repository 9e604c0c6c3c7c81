// voltkeys --import writes all of its files or none: what can fail without
// writing is found first (the help source's layout, each file's write),
// with --dry-run saying the same; a write that still fails half-way names
// exactly what was written.  The real program, with the system's own
// faults: the file size limit, and strace's injected errors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "keydata/keymaptext.h"
#include "pc/files.h"
#include "tests/harness.h"

using namespace testing_kv;

namespace {

const std::string kUnbreakable = kBlockHelp + std::string(90, 'x') + "\r\n";

using Files = std::map<std::string, std::string>;

Files Snapshot(const std::string& dir) {
  Files files;
  for (const std::string& name : ListDir(dir)) {
    struct stat st;
    if (stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      files[name] = ReadFile(dir + "/" + name);
    else files[name] = "(not a file)";
  }
  return files;
}

using ProgramRun = ShellRun;

// voltkeys in dir with args, after the shell's prefix (a ulimit, strace).
ProgramRun Voltkeys(const std::string& dir, const std::string& prefix, const std::string& args) {
  return RunShell(dir, prefix, VOLTKEYS_BIN, args);
}

std::string Strace(const std::string& inject) {
  // LeakSanitizer cannot run under ptrace.
  return "ASAN_OPTIONS=detect_leaks=0 strace -qq -f -o /dev/null -e trace=" +
         inject.substr(0, inject.find(':')) + " -e inject=" + inject;
}

}  // namespace

TEST(ImportWhole, WhatCanFailIsFoundBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> setup;
    std::string prefix;
    std::string last_line;             // of stderr
    bool first_is_check_help = false;  // the line above it is --check-help's for the source
  };
  const Case cases[] = {
      {"a line of KV.TXT that cannot be broken",
       [](const TempDir& d) { WriteFile(d / "KV.TXT", kUnbreakable); }, "", "voltkeys: nothing was written",
       true},
      {"KV.TXT missing", [](const TempDir& d) { unlink((d / "KV.TXT").c_str()); }, "",
       "voltkeys: nothing was written"},
      {"KV.HLP cannot be replaced (a directory in its place)",
       [](const TempDir& d) { mkdir((d / "KV.HLP").c_str(), 0755); }, "", "voltkeys: nothing was written"},
      {"the area of KV.EXE past the file size limit", [](const TempDir&) {}, "ulimit -f 4;",
       "voltkeys: nothing was written"},
  };
  for (const Case& c : cases) {
    for (bool dry_run : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (dry_run ? ", --dry-run" : ""));
      TempDir d;
      WriteFile(d / "KV.EXE", BlockExe());
      WriteFile(d / "KV.TXT", kBlockHelp);
      WriteFile(d / "KVKEYF.ILE", "old key file");
      WriteFile(d / "a.txt", "Begin block = <F9>\n");
      c.setup(d);
      Files before = Snapshot(d.path);
      ProgramRun r = Voltkeys(d.path, c.prefix,
                              std::string("--import a.txt") + (dry_run ? " --dry-run" : ""));
      EXPECT_EQ(r.code, 2) << r.err;
      ASSERT_GE(r.err.size(), c.last_line.size() + 1) << r.err;
      EXPECT_EQ(r.err.substr(r.err.size() - c.last_line.size() - 1), c.last_line + "\n") << r.err;
      EXPECT_TRUE(Snapshot(d.path) == before) << r.err;  // nothing written, no temporary file left
      if (c.first_is_check_help) {
        // The same message as --check-help gives for the line.
        ProgramRun check = Voltkeys(d.path, "", "--check-help");
        EXPECT_EQ(check.code, 1);
        std::string line = r.err.substr(0, r.err.find('\n') + 1);
        EXPECT_EQ(line, "voltkeys: KV.TXT:3: Line 3 cannot be broken for wrap\n");
        std::string cmd = "cd '" + d.path + "' && '" VOLTKEYS_BIN "' --check-help | grep -qxF '" +
                          line.substr(10, line.size() - 11) + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
      }
    }
  }
  // Each reason in words.
  TempDir d;
  WriteFile(d / "KV.EXE", BlockExe());
  WriteFile(d / "a.txt", "Begin block = <F9>\n");
  EXPECT_EQ(
      Voltkeys(d.path, "", "--import a.txt").err,
      "voltkeys: cannot read the help source KV.TXT: No such file or directory\nvoltkeys: nothing was written\n");
  WriteFile(d / "KV.TXT", kBlockHelp);
  mkdir((d / "KV.HLP").c_str(), 0755);
  EXPECT_EQ(Voltkeys(d.path, "", "--import a.txt").err,
            "voltkeys: KV.HLP: Is a directory\nvoltkeys: nothing was written\n");
  rmdir((d / "KV.HLP").c_str());
  // (The shell counts ulimit -f in blocks of 512 or 1024 bytes.)
  std::string limited = Voltkeys(d.path, "ulimit -f 4;", "--import a.txt").err;
  EXPECT_TRUE(limited ==
                  "voltkeys: KV.EXE: File too large: 5148 bytes, the file size limit (ulimit -f) is 2048\n"
                  "voltkeys: nothing was written\n" ||
              limited ==
                  "voltkeys: KV.EXE: File too large: 5148 bytes, the file size limit (ulimit -f) is 4096\n"
                  "voltkeys: nothing was written\n")
      << limited;
  // Without a fault, the same import writes all three.
  ProgramRun ok = Voltkeys(d.path, "", "--import a.txt");
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_TRUE(FileExists(d / "KVKEYF.ILE") && FileExists(d / "KV.HLP"));
}

// The help source is read once: the compile that writes the help file is
// also what finds whether it would stop, and its file takes the old one's
// place only after the key file and KV.EXE are written.
TEST(ImportWhole, ReadsTheHelpSourceOnce) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  TempDir d;
  WriteFile(d / "KV.EXE", BlockExe());
  WriteFile(d / "KV.TXT", kBlockHelp);
  WriteFile(d / "KV.HLP", "old help");
  WriteFile(d / "a.txt", "Begin block = <F9>\n");
  ProgramRun r = Voltkeys(d.path,
                          "ASAN_OPTIONS=detect_leaks=0 strace -qq -f -o opens.txt -e trace=open,openat",
                          "--import a.txt");
  EXPECT_EQ(r.code, 0) << r.err;
  int opens = 0;
  std::istringstream trace(ReadFile(d / "opens.txt"));
  for (std::string line; std::getline(trace, line);)
    opens += line.find("KV.TXT\"") != std::string::npos && line.find("= -1") == std::string::npos;
  EXPECT_EQ(opens, 1) << ReadFile(d / "opens.txt");
  EXPECT_NE(ReadFile(d / "KV.HLP").find("the block with \x02<F9>\x03."), std::string::npos);
  EXPECT_EQ(ReadFile(d / "KVKEYF.ILE").size(), 1025u);
}

// A write that fails after the checks (an I/O error that no check can
// foresee) ends the import with the list of what it wrote and what not.
TEST(ImportWhole, AFailureHalfWayNamesWhatWasWritten) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* what;
    const char* inject;
    std::string last_line;
    bool key_file, exe, help;  // which files are new afterwards
  };
  const Case cases[] = {
      {"the key file's rename fails", "rename:error=EIO:when=1", "voltkeys: nothing was written", false,
       false, false},
      {"KV.EXE's flush fails", "fsync:error=EIO:when=3",  // after the key file's data and its directory
       "voltkeys: written: KVKEYF.ILE; not written: KV.EXE (its key area may be written in part), KV.HLP",
       true, true, false},
      {"KV.HLP's rename fails", "rename:error=EIO:when=2",
       "voltkeys: written: KVKEYF.ILE, KV.EXE; not written: KV.HLP", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    WriteFile(d / "KV.EXE", BlockExe());
    WriteFile(d / "KV.TXT", kBlockHelp);
    WriteFile(d / "KVKEYF.ILE", "old key file");
    WriteFile(d / "KV.HLP", "old help");
    WriteFile(d / "a.txt", "Begin block = <F9>\n");
    Files before = Snapshot(d.path);
    ProgramRun r = Voltkeys(d.path, Strace(c.inject), "--import a.txt");
    EXPECT_EQ(r.code, 2) << r.err;
    ASSERT_GE(r.err.size(), c.last_line.size() + 1) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.last_line.size() - 1), c.last_line + "\n") << r.err;
    Files now = Snapshot(d.path);
    EXPECT_EQ(now["KVKEYF.ILE"] != before["KVKEYF.ILE"], c.key_file);
    EXPECT_EQ(now["KV.EXE"] != before["KV.EXE"], c.exe);
    EXPECT_EQ(now["KV.HLP"] != before["KV.HLP"], c.help);
    EXPECT_EQ(now.size(), before.size());  // no temporary file left
  }
}

// A file system that locks no directories: the lock is taken on KV.EXE
// itself, and still keeps a second writer out.
TEST(ImportWhole, WithoutDirectoryLocksTheLockIsOnKvExe) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  TempDir d;
  WriteFile(d / "KV.EXE", BlockExe());
  WriteFile(d / "KV.TXT", kBlockHelp);
  WriteFile(d / "a.txt", "Begin block = <F9>\n");
  // Every flock on the directory (strace -P: calls on that path only) fails
  // as such a file system fails it.
  const std::string no_directory_locks = "ASAN_OPTIONS=detect_leaks=0 strace -qq -f -o /dev/null -P '" +
                                         d.path + "' -e trace=flock -e inject=flock:error=ENOLCK";
  // Another program holds a lock on KV.EXE: this test, on a descriptor of
  // its own (close-on-exec, so the run does not inherit it), for the whole
  // of the run, however slowly the run starts.
  int other = open((d / "KV.EXE").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  ProgramRun r = Voltkeys(d.path, no_directory_locks, "--import a.txt");
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "voltkeys: KV.EXE is being updated by another program; nothing was written");
  EXPECT_FALSE(FileExists(d / "KVKEYF.ILE"));
  // The other program lets go: the same run writes.
  ASSERT_EQ(close(other), 0);
  r = Voltkeys(d.path, no_directory_locks, "--import a.txt");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(FileExists(d / "KVKEYF.ILE"));
}

// A killed run's temporary file is left to the next update: a reader
// leaves it, an update removes it while it holds the lock.
TEST(ImportWhole, TheNextUpdateRemovesAKilledRunsTemporaryFile) {
  TempDir d;
  WriteFile(d / "KV.EXE", BlockExe());
  WriteFile(d / "KV.TXT", kBlockHelp);
  WriteFile(d / "a.txt", "Begin block = <F9>\n");
  WriteFile(d / "left", "the help of a run killed before its rename");
  struct stat st;
  ASSERT_EQ(stat((d / "left").c_str(), &st), 0);
  const std::string killed = pc::TemporaryNameFor(st.st_ino);
  ASSERT_EQ(rename((d / "left").c_str(), (d / killed).c_str()), 0);
  // A user's own file of such a name, without the mark, is the user's.
  WriteFile(d / ".kvtmp-Ab3xY9", "the user's notes");
  timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  for (const std::string& name : {killed, std::string(".kvtmp-Ab3xY9")})
    ASSERT_EQ(utimensat(AT_FDCWD, (d / name).c_str(), old, 0), 0);
  EXPECT_EQ(Voltkeys(d.path, "", "--list").code, 0);
  EXPECT_TRUE(FileExists(d / killed));
  ProgramRun r = Voltkeys(d.path, "", "--import a.txt");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(FileExists(d / killed));
  EXPECT_EQ(ReadFile(d / ".kvtmp-Ab3xY9"), "the user's notes");
}
