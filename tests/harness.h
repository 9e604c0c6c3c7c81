// Whole program runs in-process: a fresh machine in a scratch directory, a
// keystroke script through the headless front-end, the exit code, the
// screen and the files afterwards.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "keydata/keylist.h"
#include "pc/machine.h"
#include "term/headless.h"

namespace testing_kv {

struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
std::vector<std::string> ListDir(const std::string& path);
// Waits (up to a minute) until process pid sleeps in an open(2), as the open
// of a FIFO that nobody reads or writes does, seen twice in a row; false
// when it ends or never gets there.
bool WaitBlockedInOpen(pid_t pid);
// Waits (up to a minute) until the task whose /proc directory is task
// ("/proc/PID", "/proc/self/task/TID") sleeps in one of the system calls
// (SYS_openat stands for open(2) too), seen twice in a row; false when it
// ends or never gets there.
bool WaitBlockedInCall(const std::string& task, const std::vector<long>& calls);

struct RunResult {
  int code = 0;
  pc::Machine m;
  term::Headless h;
  // The program may end before its script of keys does (a sweep of faults
  // or bad inputs offers keys for every path); checks left over still fail.
  bool may_end_early = false;
};

// Runs entry in dir with the script; prepare may change the machine first.
// The run fails (a test failure, not an exception) when the script is not
// used up: a check that the program never reached does not pass silently.
void RunIn(RunResult& r, std::function<int()> entry, const std::string& dir,
           std::vector<std::string> args = {}, std::function<void(pc::Machine&)> prepare = nullptr);

// A machine for unit tests of single operations, current until destroyed.
struct Bench {
  pc::Machine m;
  term::Headless h;
  explicit Bench(pc::Adapter adapter = pc::Adapter::Vga, uint8_t mode = 3);
  ~Bench();
};

// Programs in processes of their own.
// The exit code of a wait status: 128+N after signal N.
int ExitCode(int status);
// Waits for pid; its exit code, or -1 when it cannot be waited for.
int WaitExit(pid_t pid);
bool HaveStrace();
struct ShellRun {
  int code = -1;
  std::string err;
};
// Runs program with args in dir through sh, after the shell's prefix (a
// ulimit, strace); stdout goes to /dev/null, stderr is kept.
ShellRun RunShell(const std::string& dir, const std::string& prefix, const std::string& program,
                  const std::string& args);

// A KeyList from (keys, code) entries.
keydata::KeyList MakeList(const std::vector<std::pair<std::string, int>>& entries);
std::string ListBytes(const keydata::KeyList& list);
// A KV.EXE with the list at the default layout.
std::string SimpleExe(const keydata::KeyList& list, uint16_t area_length = 1024);
// A KV.EXE whose one command is Begin block, on Ctrl+K B, and a help source
// (KV.TXT) whose one topic names that key.
std::string BlockExe();
extern const char kBlockHelp[];

}  // namespace testing_kv
