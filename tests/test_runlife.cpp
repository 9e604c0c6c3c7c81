// The life of a run of the real programs around its files: closed standard
// descriptors, a report that cannot be printed after the files were
// written, a stop while the files are written, FIFOs and devices where an
// update writes its files, a reader whose output blocks beside an update,
// and KV.EXE reached by more than one name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apps/options_voltkeys.h"
#include "keydata/commands.h"
#include "keydata/keylist.h"
#include "keydata/keymaptext.h"
#include "keyinst/installer.h"
#include "pc/machine.h"
#include "tests/harness.h"

extern char** environ;

using namespace testing_kv;

namespace {

const int kBeginBlock = keydata::FindCommand("Begin block");
const std::string kBeginF7 = "Begin block = <F7>\n";

// Begin block on <CtrlK>B, and 150 other commands on <CtrlQ> or <CtrlP> and a
// character each: a map whose listings are longer than a page.
keydata::KeyList StartList() {
  std::vector<std::pair<std::string, int>> entries = {
      {"\x0B"
       "B",
       kBeginBlock}};
  for (int code = 0; code < 150; ++code)
    if (code != kBeginBlock)
      entries.push_back(
          {std::string(code < 90 ? "\x11" : "\x10") + static_cast<char>('!' + code % 90), code});
  return MakeList(entries);
}

// A directory with a KV.EXE, its help source, a key-map text that changes
// Begin block and one with a bad line.
struct Editor {
  TempDir dir;
  Editor() {
    WriteFile(dir / "KV.EXE", SimpleExe(StartList()));
    WriteFile(dir / "KV.TXT", "@" + std::to_string(kBeginBlock) + "\r\nBegin with \x10" +
                                  std::to_string(kBeginBlock) + ".\r\n");
    WriteFile(dir / "map.txt", kBeginF7);
    WriteFile(dir / "bad.txt", "Begin block = <F77>\n");
  }
  std::string operator/(const std::string& name) const { return dir / name; }
};

// How a spawned program's descriptors 0 to 2 are set up: closed, or opened
// on a file (stdin read, the others written).
struct Stdio {
  std::string in = "/dev/null", out, err;
  std::set<int> closed;
};

// Runs the program (VOLTKEYS_BIN or VOLTENV_BIN with args) in dir; gives
// its pid.
pid_t Spawn(const std::string& dir, const std::vector<std::string>& args, const Stdio& io) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  const std::string* files[] = {&io.in, &io.out, &io.err};
  for (int fd = 0; fd <= 2; ++fd) {
    if (io.closed.count(fd)) {
      posix_spawn_file_actions_addclose(&actions, fd);
    } else {
      const std::string& f = files[fd]->empty() ? std::string("/dev/null") : *files[fd];
      posix_spawn_file_actions_addopen(&actions, fd, f.c_str(),
                                       fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int RunProgram(const std::string& dir, const std::vector<std::string>& args, const Stdio& io) {
  return WaitExit(Spawn(dir, args, io));
}

// Expects the two directories to hold the same files with the same bytes;
// a difference is named, not shown.
void ExpectSameFiles(const std::string& got, const std::string& want) {
  EXPECT_EQ(ListDir(got), ListDir(want));
  for (const std::string& name : ListDir(want)) {
    std::string a = ReadFile(got + "/" + name), b = ReadFile(want + "/" + name);
    EXPECT_TRUE(a == b) << name << " differs: " << a.size() << " bytes, " << b.size() << " expected";
  }
}

}  // namespace

// A shell's 2>&- or >&- leaves a standard descriptor closed.  The files the
// run writes are those of a run with the descriptor open: no message and no
// report lands in KV.EXE or another file that the run opened.
TEST(RunLife, ClosedStandardDescriptorsLeaveTheFilesAsAnOpenOneDoes) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::set<int> closed;
  };
  const std::string keys = VOLTKEYS_BIN, env = VOLTENV_BIN;
  const Case cases[] = {
      {"a refused import with 2>&-", {keys, "--import", "bad.txt"}, {2}},
      {"a refused import with >&-", {keys, "--import", "bad.txt"}, {1}},
      {"an import with >&-", {keys, "--import", "map.txt"}, {1}},
      {"an import with 2>&-", {keys, "--import", "map.txt"}, {2}},
      {"an import with <&- >&- 2>&-", {keys, "--import", "map.txt"}, {0, 1, 2}},
      {"a dry run with >&- 2>&-", {keys, "--import", "map.txt", "--dry-run"}, {1, 2}},
      {"an export into a file with >&-", {keys, "--export", "out.txt"}, {1}},
      {"voltenv --set with >&-", {env, "--set", "READROW"}, {1}},
      {"voltenv --set with 2>&-", {env, "--set", "READROW"}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor open, closed;
    TempDir logs;
    Stdio with_all;
    with_all.out = logs / "out";
    with_all.err = logs / "err";
    int want = RunProgram(open.dir.path, c.args, with_all);
    Stdio without;
    without.closed = c.closed;
    int got = RunProgram(closed.dir.path, c.args, without);
    EXPECT_EQ(got, want);
    ExpectSameFiles(closed.dir.path, open.dir.path);
  }
}

namespace {

// Whether the process has the file open.
bool HasOpen(pid_t pid, const std::string& path) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  char want[4096];
  if (!realpath(path.c_str(), want)) return false;
  for (const std::string& fd : ListDir(fds)) {
    char got[4096];
    ssize_t n = readlink((fds + "/" + fd).c_str(), got, sizeof got - 1);
    if (n > 0 && std::string(got, n) == want) return true;
  }
  return false;
}

}  // namespace

// A run that reads the map gives the update lock back before it writes its
// output: an output that blocks (a FIFO whose reader never reads, a FIFO
// with no reader at all) keeps no update waiting.
TEST(RunLife, AReaderWhoseOutputBlocksKeepsNoUpdateWaiting) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool to_stdout;  // the FIFO is the standard output, else the file named
    bool reader;     // the FIFO has a reader (which never reads)
  };
  const std::string keys = VOLTKEYS_BIN;
  const Case cases[] = {
      {"--export FIFO, a reader that never reads", {keys, "--export", "out.fifo"}, false, true},
      {"--sheet FIFO, a reader that never reads", {keys, "--sheet", "out.fifo"}, false, true},
      {"--list into a FIFO that is not read", {keys, "--list"}, true, true},
      {"--export FIFO with no reader", {keys, "--export", "out.fifo"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor e;
    const std::string fifo = e / "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    int reader = -1;
    if (c.reader) {
      reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
      fcntl(reader, F_SETPIPE_SZ, 4096);  // a page: every one of these outputs is longer
    }
    Stdio io;
    if (c.to_stdout) io.out = fifo;
    pid_t blocked = Spawn(e.dir.path, c.args, io);
    ASSERT_GT(blocked, 0);
    // Until its output blocks: the pipe full, or, with no reader, KV.EXE
    // read and the FIFO being opened.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      int queued = 0;
      if (c.reader && ioctl(reader, FIONREAD, &queued) == 0 && queued >= 4096) break;
      if (!c.reader && HasOpen(blocked, e / "KV.EXE")) {
        ASSERT_TRUE(WaitBlockedInOpen(blocked)) << "the output was never opened";
        break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the output never blocked";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    TempDir logs;
    Stdio quiet;
    quiet.err = logs / "err";
    EXPECT_EQ(RunProgram(e.dir.path, {keys, "--import", "map.txt", "-q"}, quiet), 0)
        << ReadFile(logs / "err");
    EXPECT_NE(
        ReadFile(e / "KVKEYF.ILE").find(std::string("\x02\x00\x41", 3) + static_cast<char>(kBeginBlock)),
        std::string::npos);
    // The blocked run ends once its output is read.
    if (!c.reader) reader = open(fifo.c_str(), O_RDONLY);
    fcntl(reader, F_SETFL, 0);
    char buf[65536];
    while (read(reader, buf, sizeof buf) > 0) {
    }
    close(reader);
    EXPECT_EQ(WaitExit(blocked), 0);
  }
}

namespace {

// How a name of the editor's set is put in place before a screen run.
enum class Put { Symlink, HardLink, Fifo };

void PutName(const Editor& e, const std::string& name, Put how, const std::string& target) {
  const std::string path = e / name;
  switch (how) {
    case Put::Symlink: ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0); break;
    case Put::HardLink: ASSERT_EQ(link((e / target).c_str(), path.c_str()), 0); break;
    case Put::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
  }
}

// The screen run in a process of its own, so that a run that blocks (on a
// FIFO) fails the test by the deadline instead of hanging it: the keys
// given, then the exit code, and row 1 as it was when the check ran (on
// *row1, through a file).
int ScreenRunWithin(const Editor& e, const std::string& keys, const std::string& row1_file, int seconds) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(seconds);  // the default action ends the child
    RunResult r;
    r.may_end_early = true;
    bool seen = false;
    r.h.Press(keys)
        .Then([&](pc::Machine& m) {
          seen = true;
          WriteFile(row1_file, term::RowText(m, 1) + "\n" + term::RowText(m, 2));
        })
        .Press("Enter Esc c q y");
    RunIn(r, keyinst::VoltkeysMain, e.dir.path);
    _exit(seen ? r.code : 99);
  }
  return WaitExit(pid);
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// W and P take their outputs through the check that the options' outputs
// go through: a key file, a help file or a listing that is KV.EXE, KV.TXT
// or the key file by a link is refused on row 1 before anything is
// written, and the run goes on with its changes (here: Q after them).  An
// update's own file that is a FIFO is refused too, rather than blocking
// the run after KV.EXE was written.
TEST(RunLife, WAndPWriteNoneOfTheEditorsFilesThroughALink) {
  struct Case {
    const char* what;
    const char* name;
    Put how;
    const char* target;
    bool p;  // P, else W
    const char* row1;
  };
  const Case cases[] = {
      {"W, KVKEYF.ILE a symlink to KV.EXE", "KVKEYF.ILE", Put::Symlink, "KV.EXE", false,
       "KVKEYF.ILE is read by this run; nothing was written"},
      {"W, KVKEYF.ILE a hard link to KV.EXE", "KVKEYF.ILE", Put::HardLink, "KV.EXE", false,
       "KVKEYF.ILE is read by this run; nothing was written"},
      {"W, KV.HLP a symlink to KV.TXT", "KV.HLP", Put::Symlink, "KV.TXT", false,
       "KV.HLP is read by this run; nothing was written"},
      {"W, KV.HLP a hard link to KV.TXT", "KV.HLP", Put::HardLink, "KV.TXT", false,
       "KV.HLP is read by this run; nothing was written"},
      {"W, KV.HLP a hard link to KV.EXE", "KV.HLP", Put::HardLink, "KV.EXE", false,
       "KV.HLP is read by this run; nothing was written"},
      {"W, KV.HLP a FIFO", "KV.HLP", Put::Fifo, "", false,
       "KV.HLP is not a regular file; nothing was written"},
      {"W, KVKEYF.ILE a FIFO", "KVKEYF.ILE", Put::Fifo, "", false,
       "KVKEYF.ILE is not a regular file; nothing was written"},
      {"P, KVKEY.MAP a hard link to KV.EXE", "KVKEY.MAP", Put::HardLink, "KV.EXE", true,
       "KVKEY.MAP is read by this run; nothing was written"},
      {"P, KVKEY.MAP a symlink to KV.TXT", "KVKEY.MAP", Put::Symlink, "KV.TXT", true,
       "KVKEY.MAP is KV.TXT, the editor's help source; nothing was written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor e;
    PutName(e, c.name, c.how, c.target);
    const std::string exe = ReadFile(e / "KV.EXE"), txt = ReadFile(e / "KV.TXT");
    TempDir logs;
    // A changed slot, then P or W.
    const std::string keys = std::string("Enter Enter Enter") + " x Enter Esc " + (c.p ? "p" : "c w");
    EXPECT_EQ(ScreenRunWithin(e, keys, logs / "row1", 20), 0);
    std::string rows = ReadFile(logs / "row1");
    EXPECT_EQ(Trimmed(rows.substr(0, rows.find('\n'))), c.row1);
    EXPECT_EQ(Trimmed(rows.substr(rows.find('\n') + 1)), "Press any key to continue");
    EXPECT_TRUE(ReadFile(e / "KV.EXE") == exe);
    EXPECT_TRUE(ReadFile(e / "KV.TXT") == txt);
    EXPECT_EQ(ListDir(e.dir.path).size(), 5u);  // nothing new
  }
}

namespace {

// Wait, but at most seconds: a run still going then is killed, and -1.
int WaitWithin(pid_t pid, int seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    int status = 0;
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return ExitCode(status);
    if (got < 0) return -1;
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

// An import whose key file or help file is a FIFO or a device is refused
// before anything is written, --dry-run included: it neither blocks on the
// FIFO nor gives its reader the bytes of a file.
TEST(RunLife, AnImportWhoseOwnFileIsNoRegularFileIsRefused) {
  struct Case {
    const char* what;
    const char* name;
    bool fifo;  // else a symbolic link to /dev/null
    bool dry_run;
  };
  const Case cases[] = {
      {"KV.HLP a FIFO", "KV.HLP", true, false},
      {"KV.HLP a FIFO, --dry-run", "KV.HLP", true, true},
      {"KVKEYF.ILE a FIFO", "KVKEYF.ILE", true, false},
      {"KV.HLP a link to /dev/null", "KV.HLP", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor e;
    const std::string path = e / c.name;
    if (c.fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else {
      ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
    }
    const std::string exe = ReadFile(e / "KV.EXE");
    TempDir logs;
    Stdio io;
    io.err = logs / "err";
    std::vector<std::string> args = {VOLTKEYS_BIN, "--import", "map.txt"};
    if (c.dry_run) args.push_back("--dry-run");
    EXPECT_EQ(WaitWithin(Spawn(e.dir.path, args, io), 20), 2);
    EXPECT_EQ(ReadFile(logs / "err"),
              std::string("voltkeys: ") + c.name + " is not a regular file; nothing was written\n");
    EXPECT_TRUE(ReadFile(e / "KV.EXE") == exe);
    EXPECT_EQ(ListDir(e.dir.path).size(), 5u);  // nothing new
  }
}

// The update is made, then its report cannot be printed (stdout on a full
// device): the exit code is the update's, and stderr says that it was made
// and what it wrote, and that only the report failed.
TEST(RunLife, AReportThatCannotBePrintedAfterTheUpdateLeavesItsExitCode) {
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Case {
    std::vector<std::string> args;
    const char* program;
    const char* wrote;
  };
  const Case cases[] = {
      {{VOLTKEYS_BIN, "--import", "map.txt"}, "voltkeys", "wrote KVKEYF.ILE, KV.EXE's key area, KV.HLP"},
      {{VOLTKEYS_BIN, "--import", "map.txt", "MINE"},
       "voltkeys",
       "wrote MINE.KEY, KV.EXE's key area, MINE.HLP"},
      {{VOLTENV_BIN, "--set", "a=off"}, "voltenv", "wrote kvcfgadd.bat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    Editor written, full;
    TempDir logs;
    Stdio plain;
    plain.out = logs / "out";
    ASSERT_EQ(RunProgram(written.dir.path, c.args, plain), 0);
    Stdio to_full;
    to_full.out = "/dev/full";
    to_full.err = logs / "err";
    EXPECT_EQ(RunProgram(full.dir.path, c.args, to_full), 0);
    EXPECT_EQ(ReadFile(logs / "err"), std::string(c.program) + ": the update was made (" + c.wrote +
                                          "); its report could not be printed: No space left on device\n");
    ExpectSameFiles(full.dir.path, written.dir.path);
  }
}

// The same for the screen run: its closing line cannot be printed after W.
TEST(RunLife, TheScreenRunsClosingLineThatCannotBePrintedLeavesItsExitCode) {
  FILE* out = std::fopen("/dev/full", "w");
  if (out == nullptr) GTEST_SKIP() << "no /dev/full";
  Editor e;
  RunResult r;
  r.h.Press("Enter Enter Esc c w");
  apps::Io io;
  io.out = out;
  io.err = std::tmpfile();
  io.screen = [&](std::function<int()> entry, const std::vector<std::string>&, const std::string&) {
    RunIn(r, entry, e.dir.path);
    return r.code;
  };
  EXPECT_EQ(apps::VoltkeysCommandLine({}, io), 0);
  std::fclose(out);
  std::rewind(io.err);
  std::string err;
  for (int ch; (ch = std::fgetc(io.err)) != EOF;) err += static_cast<char>(ch);
  std::fclose(io.err);
  EXPECT_EQ(err,
            "voltkeys: the update was made (wrote KVKEYF.ILE, KV.EXE's key area, KV.HLP); its report could "
            "not be printed: No space left on device\n");
  EXPECT_TRUE(FileExists(e / "KV.HLP"));
}

namespace {

// The headless front-end with a stop request that comes once the key file
// is in place (the update wrote it and KV.EXE's area, as one region): the
// Nth safe point after it, the end of that region (1) or one in the help
// compile (2 on the screen, whose compile shows its progress), halts the
// run as a SIGTERM there would.
struct StopDuringCompile : term::Headless {
  std::string key_file;
  int after = 1;
  void Tick(pc::Machine& m) override {
    if (m.stop_deferred == 0 && FileExists(key_file) && --after <= 0) pc::Halt(128 + SIGTERM);
  }
};

// A help source long enough for many safe points in its compile.
std::string LongHelpSource() {
  std::string text;
  for (int code = 0; code < 219; ++code) {
    text += "@" + std::to_string(code) + "\r\n";
    for (int line = 0; line < 60; ++line)
      text += "Some words of help for this command, line " + std::to_string(line) + ".\r\n";
  }
  return text;
}

}  // namespace

// A stop after the key file and KV.EXE's area were written, before the
// help file is: the closing line says what was written, for W on the
// screen and for --import alike; KV.HLP is left as it was.
TEST(RunLife, AStopBeforeTheHelpFileSaysWhatWasWritten) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int after;
    const char* err;
  };
  const Case cases[] = {
      {"W on the screen, in the compile", {}, 2, "voltkeys: wrote KVKEYF.ILE, KV.EXE's key area\n"},
      {"W on the screen, after the area", {}, 1, "voltkeys: wrote KVKEYF.ILE, KV.EXE's key area\n"},
      {"--import",
       {"--import", "map.txt", "-q"},
       1,
       "voltkeys: stopped; written: KVKEYF.ILE, KV.EXE; not written: KV.HLP\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor e;
    WriteFile(e / "KV.TXT", LongHelpSource());
    const std::string exe = ReadFile(e / "KV.EXE");
    StopDuringCompile host;
    host.key_file = e / "KVKEYF.ILE";
    host.after = c.after;
    host.Press("Enter Enter Esc c w");
    pc::Machine m;
    auto run = [&](std::function<int()> entry) {
      m.cwd = m.drive_root = e.dir.path;
      pc::PowerOn(m);
      return pc::RunProgram(m, host, std::move(entry));
    };
    apps::Io io;
    io.out = std::tmpfile();
    io.err = std::tmpfile();
    io.screen = [&](std::function<int()> entry, const std::vector<std::string>&, const std::string&) {
      return run(std::move(entry));
    };
    io.plain = run;
    EXPECT_EQ(apps::VoltkeysCommandLine(c.args, io), 128 + SIGTERM);
    std::rewind(io.err);
    std::string err;
    for (int ch; (ch = std::fgetc(io.err)) != EOF;) err += static_cast<char>(ch);
    std::fclose(io.out);
    std::fclose(io.err);
    EXPECT_EQ(err, c.err);
    EXPECT_TRUE(ReadFile(e / "KV.EXE") != exe);  // the area was written
    EXPECT_FALSE(FileExists(e / "KV.HLP"));
    EXPECT_EQ(ListDir(e.dir.path).size(), 5u);  // KV.EXE, KV.TXT, the key file, map.txt, bad.txt
  }
}

// Two imports at once, each through its own name of one KV.EXE: d2/KV.EXE
// a hard link or a symbolic link to d1/KV.EXE.  The names are in two
// directories, but both runs meet the lock of the one file: each change is
// in KV.EXE afterwards, or its run was refused and kept it in its KV.REJ.
TEST(RunLife, TwoImportsThroughTwoNamesOfOneKvExeLoseNothing) {
  const int kEndBlock = keydata::FindCommand("End block");
  for (bool symbolic : {false, true}) {
    SCOPED_TRACE(symbolic ? "a symbolic link" : "a hard link");
    Editor d1, d2;
    ASSERT_EQ(unlink((d2 / "KV.EXE").c_str()), 0);
    if (symbolic) {
      ASSERT_EQ(symlink((d1 / "KV.EXE").c_str(), (d2 / "KV.EXE").c_str()), 0);
    } else {
      ASSERT_EQ(link((d1 / "KV.EXE").c_str(), (d2 / "KV.EXE").c_str()), 0);
    }
    int lost = 0, both = 0;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
      // Each round gives both commands keys of its own.
      const std::string f = std::to_string(round % 10 + 1);
      WriteFile(d1 / "a.txt", "Begin block = <F" + f + ">\n");
      WriteFile(d2 / "b.txt", "End block = <ShiftF" + f + ">\n");
      unlink((d1 / "KV.REJ").c_str());
      unlink((d2 / "KV.REJ").c_str());
      TempDir logs;
      Stdio a, b;
      a.err = logs / "a";
      b.err = logs / "b";
      pid_t pa = Spawn(d1.dir.path, {VOLTKEYS_BIN, "--import", "a.txt", "-q"}, a);
      pid_t pb = Spawn(d2.dir.path, {VOLTKEYS_BIN, "--import", "b.txt", "-q"}, b);
      int ra = WaitExit(pa), rb = WaitExit(pb);
      ASSERT_TRUE(ra == 0 || ra == 2) << ReadFile(logs / "a");
      ASSERT_TRUE(rb == 0 || rb == 2) << ReadFile(logs / "b");
      keydata::CommandSet t;
      keydata::InitCommandTable(t);
      std::string exe = ReadFile(d1 / "KV.EXE");
      keydata::KeyList list{};
      std::copy(exe.begin() + 4096 + 28, exe.begin() + 4096 + 28 + 1024, list.begin());
      keydata::DecodeKeyList(list, t);
      const std::string fn(1, static_cast<char>(0x3A + round % 10 + 1)),
          shift_fn(1, static_cast<char>(0x53 + round % 10 + 1));
      bool a_in = t[kBeginBlock].Primary.Keys.str() == std::string(1, '\0') + fn;
      bool b_in = t[kEndBlock].Primary.Keys.str() == std::string(1, '\0') + shift_fn;
      if ((ra == 0 && !a_in) || (rb == 0 && !b_in)) ++lost;
      EXPECT_TRUE(ra == 0 || FileExists(d1 / "KV.REJ"));
      EXPECT_TRUE(rb == 0 || FileExists(d2 / "KV.REJ"));
      if (ra == 0 && rb == 0) ++both;
    }
    EXPECT_EQ(lost, 0) << "of " << kRounds << " rounds";
    // The second run waits for the first: most rounds write both.
    EXPECT_GT(both, kRounds / 2);
  }
}
