// The installer's update of KV.EXE and the key file: positions that 32 bits
// cannot give, a KV.EXE that another program changed while the list was
// shown, write errors of KV.EXE itself, and stop requests during the pair.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "keyinst/installer.h"
#include "pc/files.h"
#include "pc/machine.h"
#include "tests/harness.h"

using namespace testing_kv;

namespace {

constexpr uint64_t k4GiB = uint64_t{1} << 32;
constexpr size_t kListAt = 4096 + 28;  // where SimpleExe puts the KeyList
constexpr size_t kStaleFrom = 100;     // list bytes from here on are stale, beyond the ending zero
const char* kChanged = "KV.EXE was changed by another program; nothing was written";

// A KV.EXE whose area holds, behind the list's ending zero, bytes that an
// update overwrites with zeros: so a write-back is always seen.
std::string ExeWithStaleTail() {
  std::string exe = SimpleExe(MakeList({{std::string("\0K", 2), 0},
                                        {"\x0B"
                                         "B",
                                         52}}));
  for (size_t i = kStaleFrom; i < 1024; ++i) exe[kListAt + i] = '\xEE';
  return exe;
}

bool AreaWritten(const std::string& area) {
  return area.substr(kStaleFrom, 1024 - kStaleFrom) == std::string(1024 - kStaleFrom, '\0');
}

std::string ReadAt(const std::string& path, uint64_t offset, size_t n) {
  std::string s(n, '\0');
  int fd = open(path.c_str(), O_RDONLY);
  ssize_t got = fd < 0 ? -1 : pread(fd, s.data(), n, static_cast<off_t>(offset));
  if (fd >= 0) close(fd);
  s.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return s;
}

void WriteAt(const std::string& path, uint64_t offset, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
  close(fd);
}

std::string MessageLine(const pc::Machine& m) {
  std::string row = term::RowBytes(m, 2);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

const char* kHelpSource =
    "@0\r\nLeft is \x10"
    "0.\r\n";
const char* kUpdate = "Enter Enter Esc c w";  // two N answers, leave the list, no listing, update

}  // namespace

// A KV.EXE larger than 4 GB: the area is used where its position fits in
// 32 bits, and refused before anything is written where it does not.
TEST(KvExePositions, AnAreaBeyondFourGigabytesIsRefused) {
  struct Case {
    const char* what;
    uint64_t exe_at;  // where the editor's bytes start in KV.EXE
    uint64_t size;    // the file's size, a hole behind the editor's bytes
    bool refused;
  };
  const std::string exe = ExeWithStaleTail();
  const Case cases[] = {
      {"the editor behind a 4 GB hole", k4GiB, k4GiB + exe.size(), true},
      {"an area across the 4 GB line", k4GiB - kListAt - 500, k4GiB + 8192, true},
      {"the area early in a file past 4 GB", 0, k4GiB + 65536, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    WriteFile(d / "KV.TXT", kHelpSource);
    WriteAt(d / "KV.EXE", c.exe_at, exe);
    ASSERT_EQ(truncate((d / "KV.EXE").c_str(), static_cast<off_t>(c.size)), 0);
    RunResult r;
    if (!c.refused) r.h.Press(kUpdate);  // a refused area ends the run before any question
    RunIn(r, keyinst::VoltkeysMain, d.path);
    std::string area = ReadAt(d / "KV.EXE", c.exe_at + kListAt, 1024);
    uint64_t wrapped = (c.exe_at + kListAt) % k4GiB;
    if (c.refused) {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(MessageLine(r.m), "Unable to locate keyboard installation area in the first 4 GB of KV.EXE");
      EXPECT_FALSE(AreaWritten(area));
      if (wrapped != c.exe_at + kListAt) {
        EXPECT_TRUE(ReadAt(d / "KV.EXE", wrapped, 1024) == std::string(1024, '\0'));  // the hole stays a hole
      }
      EXPECT_FALSE(FileExists(d / "KVKEYF.ILE"));
      EXPECT_FALSE(FileExists(d / "KV.HLP"));
    } else {
      EXPECT_EQ(r.code, 0) << term::ScreenText(r.m);
      EXPECT_TRUE(AreaWritten(area));
      EXPECT_TRUE(FileExists(d / "KV.HLP"));
    }
    struct stat st;
    ASSERT_EQ(stat((d / "KV.EXE").c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), c.size);
  }
}

// Another program changes KV.EXE while the list is shown: the update then
// writes neither the key file nor the area, and says why.
TEST(KvExeChanged, WhileTheListWasShownNothingIsWritten) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path, const std::string& exe)> change;
  };
  const Case cases[] = {
      {"100 bytes inserted in front",
       [](const std::string& path, const std::string& exe) {
         WriteFile(path, std::string(100, 'x') + exe);  // the same file, rewritten
       }},
      {"replaced by rename",
       [](const std::string& path, const std::string& exe) {
         WriteFile(path + ".new", exe);
         ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
       }},
      {"truncated",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kListAt - 10)), 0);
       }},
      {"AreaLength rewritten",
       [](const std::string& path, const std::string&) {
         WriteAt(path, kListAt - 2, std::string("\x00\x02", 2));
       }},
      {"marker overwritten",
       [](const std::string& path, const std::string&) { WriteAt(path, kListAt - 28, "keyboard"); }},
      {"keys rewritten in place",
       [](const std::string& path, const std::string&) {
         WriteAt(path, kListAt, std::string("\x01\x19\x34", 3));  // <CtrlY> for code 52
       }},
      {"removed", [](const std::string& path, const std::string&) { ASSERT_EQ(unlink(path.c_str()), 0); }},
  };
  const std::string exe = ExeWithStaleTail();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    WriteFile(d / "KV.TXT", kHelpSource);
    WriteFile(d / "KV.EXE", exe);
    std::string changed;
    bool exists = false;
    RunResult r;
    r.h.Press("Enter Enter Esc c")
        .Then([&](pc::Machine&) {
          c.change(d / "KV.EXE", exe);
          exists = FileExists(d / "KV.EXE");
          if (exists) changed = ReadFile(d / "KV.EXE");
        })
        .Press("w");
    RunIn(r, keyinst::VoltkeysMain, d.path);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(MessageLine(r.m), kChanged);
    // The run changed no keys: the last line says so, and no KV.REJ is made.
    std::string last = term::RowBytes(r.m, 3);
    while (!last.empty() && last.back() == ' ') last.pop_back();
    EXPECT_EQ(last, "This run changed no keys; KV.REJ is left as it was");
    EXPECT_FALSE(FileExists(d / "KV.REJ"));
    EXPECT_EQ(FileExists(d / "KV.EXE"), exists);
    if (exists) {
      EXPECT_TRUE(ReadFile(d / "KV.EXE") == changed);
    }
    EXPECT_FALSE(FileExists(d / "KVKEYF.ILE"));
    EXPECT_FALSE(FileExists(d / "KV.HLP"));
  }
  // Unchanged, the same run updates.
  TempDir d;
  WriteFile(d / "KV.TXT", kHelpSource);
  WriteFile(d / "KV.EXE", exe);
  RunResult r;
  r.h.Press(kUpdate);
  RunIn(r, keyinst::VoltkeysMain, d.path);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(AreaWritten(ReadFile(d / "KV.EXE").substr(kListAt, 1024)));
  EXPECT_TRUE(FileExists(d / "KVKEYF.ILE"));
}

// Errors that the system reports for KV.EXE's own write-back, injected by
// strace into the calls on KV.EXE only: the flush to the disk and the close.
TEST(KvExeWriteErrors, FlushAndCloseFailuresAreReported) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* what;
    const char* inject;
  };
  const Case cases[] = {
      {"fsync fails", "fsync:error=EIO"},
      {"close fails", "close:error=EIO"},
  };
  const std::string exe = ExeWithStaleTail();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    WriteFile(d / "KV.TXT", kHelpSource);
    WriteFile(d / "KV.EXE", exe);
    // LeakSanitizer cannot run under ptrace; the run itself is checked elsewhere.
    std::string cmd = "ASAN_OPTIONS=detect_leaks=0 strace -qq -f -o /dev/null -P '" + (d / "KV.EXE") +
                      "' -e trace=" + std::string(c.inject).substr(0, std::string(c.inject).find(':')) +
                      " -e inject=" + c.inject + " '" UPDATERUN_BIN "' '" + d.path + "' '" + kUpdate +
                      "' >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << cmd;
    std::string result = ReadFile(d / "result.txt");
    EXPECT_EQ(result, "1\nError writing to keyboard installation area");
    EXPECT_FALSE(FileExists(d / "KV.HLP"));  // the help compiler does not run
  }
}

namespace {

// The headless front-end with a stop request that comes at the stop_at-th
// safe point after counting starts; from then on every step of file work
// passes a safe point, so that a stop can come between any two of them.
struct StopHost : term::Headless {
  bool counting = false;
  long stop_at = -1;
  long ticks = 0;
  long ticks_deferred = 0;
  bool pending = false;
  void Tick(pc::Machine& m) override {
    if (!counting) return;
    ++ticks;
    if (m.stop_deferred > 0) ++ticks_deferred;
    m.work_since_safe_point = pc::kSafePointWork;
    if (stop_at >= 0 && ticks >= stop_at) pending = true;
    if (pending && m.stop_deferred == 0) pc::Halt(128 + 15);
  }
};

struct StopRun {
  int code = 0;
  long ticks = 0, ticks_deferred = 0;
};

StopRun RunWithStopAt(const std::string& dir, long stop_at) {
  pc::Machine m;
  StopHost host;
  host.stop_at = stop_at;
  host.Press("Enter Enter Esc c").Then([&](pc::Machine& mm) {
    host.counting = true;
    mm.work_since_safe_point = pc::kSafePointWork;
  });
  host.Press("w");
  m.cwd = dir;
  m.drive_root = dir;
  pc::PowerOn(m);
  StopRun r;
  r.code = pc::RunProgram(m, host, keyinst::VoltkeysMain);
  r.ticks = host.ticks;
  r.ticks_deferred = host.ticks_deferred;
  return r;
}

}  // namespace

// A stop request at any safe point of the update ends the run with 128 + N,
// and never between the key file and KV.EXE: both are written or neither.
TEST(UpdateStop, AStopAnywhereLeavesTheKeyFileAndKvExeTogether) {
  const std::string exe = ExeWithStaleTail();
  auto stock = [&](const TempDir& d) {
    WriteFile(d / "KV.TXT", kHelpSource);
    WriteFile(d / "KV.EXE", exe);
    WriteFile(d / "KV.HLP", "old help");
  };
  long total = 0;
  {
    TempDir d;
    stock(d);
    StopRun clean = RunWithStopAt(d.path, -1);
    ASSERT_EQ(clean.code, 0);
    EXPECT_GT(clean.ticks_deferred, 0);  // the pair passed safe points
    total = clean.ticks;
  }
  ASSERT_GT(total, 3);
  for (long k = 1; k <= total; ++k) {
    SCOPED_TRACE(k);
    TempDir d;
    stock(d);
    StopRun r = RunWithStopAt(d.path, k);
    EXPECT_EQ(r.code, 128 + 15);
    bool key_file = FileExists(d / "KVKEYF.ILE");
    bool area = AreaWritten(ReadFile(d / "KV.EXE").substr(kListAt, 1024));
    EXPECT_EQ(key_file, area);
    EXPECT_EQ(ListDir(d.path).size(), key_file ? 4u : 3u);  // no temporary file
    std::string help = ReadFile(d / "KV.HLP");
    EXPECT_TRUE(help == "old help" || help.back() == '\x1A');
  }
}
