/*
 * Gives tests scratch directories, whole program runs inside the test process, single-machine
 * benches, and child processes run through the shell. A run fills a machine from its directory and
 * arguments, powers it on, plays the key script and leaves exit code, machine and front-end in the
 * caller's result. File helpers carry bytes in and out of the scratch directory, and the process
 * helpers turn wait statuses into plain numbers. The waiting helpers poll /proc through the same
 * file reader.
 */
#include "tests/harness.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "keydata/commands.h"
#include "pc/files.h"
#include "pc/lock.h"
#include "tools/kvexe.h"

namespace testing_kv {

TempDir::TempDir() {
  char tmpl[] = "/tmp/kvtest-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  path = tmpl;
}

namespace {

// With KV_KEEP_RUNS=DIR, each scratch directory is copied to
// DIR/SUITE.TEST/N before it goes, so that the files the runs of a test
// wrote can be compared between two builds (scripts/compare-runs.sh).
void KeepForComparison(const std::string& path) {
  const char* keep = std::getenv("KV_KEEP_RUNS");
  if (keep == nullptr || *keep == '\0') return;
  // One counter serves the whole process, so numbers do not restart with each test.
  static int count = 0;
  std::string test = "outside-tests";
  if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info())
    test = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised tests have slashes in their names, which would otherwise make extra directory
  // levels.
  for (char& c : test)
    if (c == '/') c = '_';
  std::string dest = std::string(keep) + "/" + test + "/" + std::to_string(++count);
  std::string cmd = "mkdir -p '" + dest + "' && cp -a '" + path + "/.' '" + dest + "/' 2>/dev/null";
  int rc = std::system(cmd.c_str());
  (void)rc;
}

}  // namespace

TempDir::~TempDir() {
  KeepForComparison(path);
  // The chmod lets rm empty directories that a test made read-only; the semicolon runs rm even
  // when chmod fails.
  std::string cmd = "chmod -R u+w '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
  int rc = std::system(cmd.c_str());
  (void)rc;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file that cannot be opened reads as an empty string, which WaitBlockedInCall takes as the sign
// that a task is gone.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Names come in readdir's order, unsorted; a directory that cannot be opened gives an empty list.
std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

void RunIn(RunResult& r, std::function<int()> entry, const std::string& dir, std::vector<std::string> args,
           std::function<void(pc::Machine&)> prepare) {
  r.m.cwd = dir;
  r.m.drive_root = dir;
  r.m.args = std::move(args);
  // Runs after the defaults, so it can override them, and before power-on.
  if (prepare) prepare(r.m);
  pc::PowerOn(r.m);
  r.code = pc::RunProgram(r.m, r.h, std::move(entry));
  // A key or a check that the program never reached is a failure of the
  // run, not something to pass over.
  size_t left = 0;
  // With two keys and one Call left over, this counts 3, or just 1 when may_end_early is set.
  for (const term::Headless::Step& s : r.h.script)
    if (!r.may_end_early || s.kind == term::Headless::Step::Call) ++left;
  if (left > 0)
    ADD_FAILURE() << "the run ended (exit code " << r.code << ") with " << left
                  << " step(s) of its script not used";
}

Bench::Bench(pc::Adapter adapter, uint8_t mode) {
  m.adapter = adapter;
  m.start_mode = mode;
  pc::PowerOn(m);
  m.host = &h;
  pc::SetCurrentMachine(&m);
}

Bench::~Bench() {
  pc::AbandonOpenFiles(m);
  pc::ReleaseLocks(m);
  // The member m dies right after this body, so the current-machine pointer must not outlive it.
  pc::SetCurrentMachine(nullptr);
}

keydata::KeyList MakeList(const std::vector<std::pair<std::string, int>>& entries) {
  keydata::KeyList list{};
  size_t w = 0;
  // Each entry is a length byte, the keys, then the code: Ctrl+K B becomes 02 0B 42 and the code
  // byte.
  for (const auto& [keys, code] : entries) {
    list[w++] = static_cast<uint8_t>(keys.size());
    for (char c : keys) list[w++] = static_cast<uint8_t>(c);
    list[w++] = static_cast<uint8_t>(code);
  }
  return list;
}

std::string ListBytes(const keydata::KeyList& list) {
  return std::string(reinterpret_cast<const char*>(list.data()), list.size());
}

std::string SimpleExe(const keydata::KeyList& list, uint16_t area_length) {
  tools::Layout layout;
  layout.area_length = area_length;
  return tools::MakeExe(layout, ListBytes(list));
}

// The key string is split because a hex escape takes every hex digit that follows, and B is one.
std::string BlockExe() {
  return SimpleExe(
      MakeList({{"\x0B"
                 "B",
                 keydata::FindCommand("Begin block")}}));
}

const char kBlockHelp[] =
    "@52\r\nBegin the block with \x10"
    "52.\r\n";

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

int WaitExit(pid_t pid) {
  // A negative pid, as from a failed fork, must not reach waitpid, where -1 means any child.
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return ExitCode(status);
}

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

ShellRun RunShell(const std::string& dir, const std::string& prefix, const std::string& program,
                  const std::string& args) {
  // Exit code 99 marks a failed cd. prefix and args stay unquoted so that the shell splits them
  // into words.
  std::string cmd = "cd '" + dir + "' || exit 99; " + prefix + " '" + program + "' " + args +
                    " >/dev/null 2>run.err";
  ShellRun r;
  int rc = std::system(cmd.c_str());
  r.code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.err = ReadFile(dir + "/run.err");
  unlink((dir + "/run.err").c_str());
  return r;
}

bool WaitBlockedInCall(const std::string& task, const std::vector<long>& calls) {
  auto blocked = [&] {
    std::string stat = ReadFile(task + "/stat");
    // The command name stands in parentheses and may itself hold a ')', so the last one is sought;
    // the state letter follows after a space.
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'S') return false;
    long nr = std::atol(ReadFile(task + "/syscall").c_str());
#ifdef SYS_open
    // Both calls are folded into SYS_openat, so a caller must list that number, not SYS_open.
    if (nr == SYS_open) nr = SYS_openat;
#endif
    return std::find(calls.begin(), calls.end(), nr) != calls.end();
  };
  int seen = 0;
  // At most 3000 polls 20 ms apart make the minute; one poll that finds the task not blocked sets
  // the count back to zero.
  for (int i = 0; i < 3000 && seen < 2; ++i) {
    std::string stat = ReadFile(task + "/stat");
    if (stat.empty() || stat.find(") Z") != std::string::npos) return false;  // it ended
    seen = blocked() ? seen + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return seen >= 2;
}

bool WaitBlockedInOpen(pid_t pid) { return WaitBlockedInCall("/proc/" + std::to_string(pid), {SYS_openat}); }

}  // namespace testing_kv
