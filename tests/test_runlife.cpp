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

#include "keydata/commands.h"
#include "keydata/keylist.h"
#include "keydata/keymaptext.h"
#include "tests/harness.h"

extern char** environ;

using namespace testing_kv;

namespace {

const int kBeginBlock = keydata::FindCommand("Begin block");
const std::string kBeginF7 = "Begin block = <F7>\n";

// Begin block on <CtrlK>B, and 150 other commands on <CtrlQ> and a
// character each: a map whose listings are longer than a page.
keydata::KeyList StartList() {
  std::vector<std::pair<std::string, int>> entries = {
      {"\x0B"
       "B",
       kBeginBlock}};
  for (int code = 0; code < 150; ++code)
    if (code != kBeginBlock)
      entries.push_back({std::string("\x11") + static_cast<char>('!' + code % 90), code});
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

int Wait(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunProgram(const std::string& dir, const std::vector<std::string>& args, const Stdio& io) {
  return Wait(Spawn(dir, args, io));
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
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
    EXPECT_EQ(Wait(blocked), 0);
  }
}
