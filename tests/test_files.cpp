// DOS files on the host: who owns an open file, how a program's end closes
// what it left open, and how files are replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <stdexcept>
#include <utility>
#include <vector>

#include "keyinst/installer.h"
#include "pc/files.h"
#include "pc/machine.h"
#include "term/batch.h"
#include "tests/harness.h"
#include <pthread.h>
#include <thread>
#include <chrono>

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
      {"created then halt",
       [] {
         pc::DosFile f;
         pc::FileCreate(f, "KVKEY.MAP");
         pc::FileWriteText(f, "half");
         pc::Halt(1);
       }},
      {"created, moved into a vector, then halt",
       [] {
         std::vector<pc::DosFile> files;
         pc::DosFile f;
         pc::FileCreate(f, "KVKEY.MAP");
         pc::FileWriteText(f, "half");
         files.push_back(std::move(f));
         files.emplace_back();  // the vector moves its files when it grows
         pc::FileOpen(files.back(), "KV.TXT", pc::OpenMode::Read);
         pc::Halt(1);
       }},
      {"created in an outer scope, halt in an inner one",
       [] {
         pc::DosFile outer;
         pc::FileCreate(outer, "KVKEY.MAP");
         pc::FileWriteText(outer, "half");
         {
           pc::DosFile inner;
           pc::FileOpen(inner, "KV.TXT", pc::OpenMode::Read);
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
  ASSERT_EQ(pc::FileOpen(assigned, "KV.HLP", pc::OpenMode::Read), 0);  // replaced by the assignment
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

// Writes of every size into a replacement of several mebibytes: small ones
// gathered in the buffer, large ones sent from where they lie, the two
// mixed, and the file's write-out started on the way.  The bytes arrive in
// order and whole, and replace the old file at the close.
TEST(Replacement, WritesSmallAndLargeArriveInOrder) {
  TempDir d;
  WriteFile(d / "KV.HLP", "old help");
  Bench b;
  b.m.cwd = d.path;
  std::string expected;
  pc::DosFile f;
  ASSERT_EQ(pc::FileCreate(f, "KV.HLP"), 0);
  const size_t sizes[] = {1, 65535, 3, 32767, 32768, 70, 65536, 200000, 1 << 20, 5, 40000, 2 << 20};
  uint32_t seed = 1;
  for (int round = 0; round < 2; ++round) {
    for (size_t n : sizes) {
      std::string block(n, '\0');
      for (char& c : block) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
      uint32_t moved = 0;
      ASSERT_EQ(pc::FileWrite(f, block.data(), static_cast<uint32_t>(n), &moved), 0) << n;
      EXPECT_EQ(moved, n);
      expected += block;
    }
  }
  EXPECT_EQ(ReadFile(d / "KV.HLP"), "old help");
  ASSERT_EQ(pc::FileClose(f), 0);
  EXPECT_TRUE(ReadFile(d / "KV.HLP") == expected);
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
  EXPECT_THROW(RunAsProgram(r, d.path,
                            [] {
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
  EXPECT_EQ(RunAsProgram(r, d.path,
                         [&] {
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
      {"block reads of 65519 bytes", 16 * kMiB,
       [](uint32_t total) {
         pc::DosFile f;
         ASSERT_EQ(pc::FileOpen(f, "BIG.EXE", pc::OpenMode::Read), 0);
         std::vector<uint8_t> buf(65519);
         for (uint32_t moved = 1, done = 0; moved > 0 && done < total; done += moved)
           ASSERT_EQ(pc::FileRead(f, buf.data(), 65519, &moved), 0);
       }},
      {"text read byte by byte", 2 * kMiB,
       [](uint32_t total) {
         pc::DosFile f;
         ASSERT_EQ(pc::FileOpen(f, "BIG.EXE", pc::OpenMode::Read), 0);
         uint8_t b;
         for (uint32_t i = 0; i < total; ++i) ASSERT_EQ(pc::FileReadByte(f, &b), 0);
       }},
      {"replacement written byte by byte", 2 * kMiB,
       [](uint32_t total) {
         pc::DosFile f;
         ASSERT_EQ(pc::FileCreate(f, "OUT.HLP"), 0);
         for (uint32_t i = 0; i < total; ++i) ASSERT_EQ(pc::FileWriteByte(f, 'x'), 0);
         ASSERT_EQ(pc::FileClose(f), 0);
       }},
      {"in-place writes of 1 KiB", 8 * kMiB,
       [](uint32_t total) {
         pc::DosFile f;
         ASSERT_EQ(pc::FileOpen(f, "BIG.EXE", pc::OpenMode::ReadWrite), 0);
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
    EXPECT_EQ(RunOnHost(m, host, d.path,
                        [&] {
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
    if (pc::FileOpen(f, "KV.EXE", pc::OpenMode::ReadWrite) != 0) return 2;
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
        inner.End();
      }
      pc::DosFile exe;
      pc::FileOpen(exe, "KV.EXE", pc::OpenMode::ReadWrite);
      std::string area(256 * 1024, 'e');
      uint32_t moved;
      pc::FileWrite(exe, area.data(), static_cast<uint32_t>(area.size()), &moved);
      pc::FileClose(exe);
      outer.End();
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

// A region left by the program's own halt, without its End(), does not act
// again and leaves the counter as it found it.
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

// ---- replacing a file: where the new content goes and what it keeps ----

namespace {

constexpr uid_t kOtherUid = 4343;
constexpr uid_t kThirdUid = 4444;

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// Replaces the DOS file name in dir with content through FileCreate, a
// seek back to 0 and a rewrite of the first bytes (as the help file's index
// is written), and FileClose; gives the DOS error of the first failure.
int Replace(const std::string& dir, const std::string& name, const std::string& content) {
  Bench b;
  b.m.cwd = dir;
  b.m.drive_root = dir;
  pc::DosFile f;
  if (int err = pc::FileCreate(f, name)) return err;
  std::string head = content.substr(0, std::min<size_t>(4, content.size()));
  if (int err = pc::FileWriteText(f, std::string(head.size(), '\0') + content.substr(head.size())))
    return err;
  if (int err = pc::FileSeek(f, 0)) return err;
  if (int err = pc::FileWriteText(f, head)) return err;
  return pc::FileClose(f);
}

// Runs body in a child process as uid (and gid) and gives its exit code,
// or -1 when it did not end normally.
int AsUser(uid_t uid, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)
      _exit(99);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> t;
  for (const auto& n : ListDir(dir))
    if (n.find("kvtmp") != std::string::npos) t.push_back(n);
  return t;
}

}  // namespace

// Symbolic links are followed: the file they name is replaced in its own
// directory and the links stay links.
TEST(Replacement, SymbolicLinksReplaceTheFileTheyName) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it points to
    std::string target;  // the file that must hold the new content, from the top directory
  };
  const Case cases[] = {
      {"absolute link", {{"run/KV.HLP", "@/store/help.hlp"}}, "store/help.hlp"},
      {"relative link", {{"run/KV.HLP", "../store/help.hlp"}}, "store/help.hlp"},
      {"chain of links",
       {{"run/KV.HLP", "../mid/link"}, {"mid/link", "../store/help.hlp"}},
       "store/help.hlp"},
      {"dangling link", {{"run/KV.HLP", "../store/new.hlp"}}, "store/new.hlp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    for (const char* sub : {"run", "mid", "store"}) mkdir((d / sub).c_str(), 0755);
    WriteFile(d / "store/help.hlp", "old help");
    for (const auto& [link, to] : c.links) {
      std::string dest = to[0] == '@' ? d.path + to.substr(1) : to;
      ASSERT_EQ(symlink(dest.c_str(), (d / link).c_str()), 0);
    }
    ASSERT_EQ(Replace(d / "run", "KV.HLP", "new help"), 0);
    EXPECT_EQ(ReadFile(d / c.target), "new help");
    for (const auto& [link, to] : c.links) {
      struct stat st;
      ASSERT_EQ(lstat((d / link).c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
    }
    EXPECT_EQ(ReadFile(d / "run/KV.HLP"), "new help");
    for (const char* sub : {"run", "mid", "store"}) EXPECT_TRUE(Temporaries(d / sub).empty()) << sub;
  }
}

namespace {

// The kind of file a path names, links followed ('l' for the link itself).
char KindOf(const std::string& path, bool follow = true) {
  struct stat st;
  if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return '-';
  if (S_ISLNK(st.st_mode)) return 'l';
  if (S_ISREG(st.st_mode)) return 'f';
  if (S_ISCHR(st.st_mode)) return 'c';
  if (S_ISFIFO(st.st_mode)) return 'p';
  if (S_ISSOCK(st.st_mode)) return 's';
  return '?';
}

// Reads a FIFO or accepts one connection on a listening socket in a child
// process until the other end closes, and puts what came into a file.
pid_t Drain(const std::string& from, const std::string& into, int listening = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = listening >= 0 ? accept(listening, nullptr, nullptr) : open(from.c_str(), O_RDONLY);
    if (fd < 0) _exit(1);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    WriteFile(into, got);
    _exit(0);
  }
  return pid;
}

int Listen(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) return -1;
  return fd;
}

}  // namespace

// A name that is no regular file (a character device, a FIFO, a socket, or
// a link to one) is written in place and stays what it was; the bytes reach
// the device or the reader, and a device that refuses them says why.
TEST(Replacement, DevicesFifosAndSocketsAreWrittenInPlace) {
  struct Case {
    const char* what;
    std::function<bool(const TempDir&)> make;  // makes OUT.MAP (and what it names)
    char kind;                                 // of OUT.MAP, links followed, before and after
    bool drained;                              // a reader in a child takes the bytes
    bool socket;
    int close_error;     // of the write: 0, or the DOS error
    const char* reason;  // then, in words
  };
  const Case cases[] = {
      {"a link to /dev/null",
       [](const TempDir& d) { return symlink("/dev/null", (d / "OUT.MAP").c_str()) == 0; }, 'c', false, false,
       0, ""},
      {"a link to /dev/full",
       [](const TempDir& d) { return symlink("/dev/full", (d / "OUT.MAP").c_str()) == 0; }, 'c', false, false,
       pc::kDiskWrite, "No space left on device"},
      {"a character device made with mknod",
       [](const TempDir& d) { return mknod((d / "OUT.MAP").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       'c', false, false, 0, ""},
      {"a FIFO", [](const TempDir& d) { return mkfifo((d / "OUT.MAP").c_str(), 0666) == 0; }, 'p', true,
       false, 0, ""},
      {"a link to a FIFO",
       [](const TempDir& d) {
         return mkfifo((d / "fifo").c_str(), 0666) == 0 && symlink("fifo", (d / "OUT.MAP").c_str()) == 0;
       },
       'p', true, false, 0, ""},
      {"a listening socket", [](const TempDir&) { return true; }, 's', true, true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what).find("mknod") != std::string::npos && geteuid() != 0) {
      std::printf("skipped without root: %s\n", c.what);
      continue;
    }
    TempDir d;
    int listening = c.socket ? Listen(d / "OUT.MAP") : -1;
    ASSERT_TRUE(c.make(d));
    ASSERT_EQ(KindOf(d / "OUT.MAP"), c.kind);
    char link_kind = KindOf(d / "OUT.MAP", false);
    pid_t reader = c.drained ? Drain(d / "OUT.MAP", d / "got", listening) : -1;
    std::string text(200 * 1024, 'k');  // more than a pipe holds at once
    int err = 0;
    std::string reason;
    {
      Bench b;
      b.m.cwd = d.path;
      pc::DosFile f;
      ASSERT_EQ(pc::FileCreate(f, "OUT.MAP"), 0);
      EXPECT_TRUE(pc::FileIsStream(f));
      err = pc::FileWriteText(f, text);
      int close_err = pc::FileClose(f);
      if (err == 0) err = close_err;
      reason = err ? pc::FileFailureText(err) : "";
    }
    EXPECT_EQ(err, c.close_error);
    EXPECT_EQ(reason, c.reason);
    if (reader > 0) {
      int status = 0;
      waitpid(reader, &status, 0);
      EXPECT_EQ(ReadFile(d / "got"), text);
    }
    if (listening >= 0) close(listening);
    EXPECT_EQ(KindOf(d / "OUT.MAP"), c.kind);
    EXPECT_EQ(KindOf(d / "OUT.MAP", false), link_kind);
    EXPECT_TRUE(Temporaries(d.path).empty());
  }
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// An input that cannot seek is read whole at the open: readers seek in it
// as in a file, a second open in the same run reads the same bytes, and its
// identity is the pipe's.
TEST(StreamInput, APipeReadsAsAFileTwice) {
  TempDir d;
  ASSERT_EQ(mkfifo((d / "IN.TXT").c_str(), 0666), 0);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  pid_t writer = fork();
  if (writer == 0) {
    int fd = open((d / "IN.TXT").c_str(), O_WRONLY);
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n <= 0) _exit(1);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  Bench b;
  b.m.cwd = d.path;
  pc::DosFile f;
  ASSERT_EQ(pc::FileOpen(f, "IN.TXT", pc::OpenMode::Read), 0);
  EXPECT_TRUE(pc::FileIsStream(f));
  uint64_t size = 0;
  ASSERT_TRUE(pc::FileSize(f, &size));
  EXPECT_EQ(size, text.size());
  ASSERT_EQ(pc::FileSeek(f, 100), 0);
  char buf[10];
  uint32_t moved = 0;
  ASSERT_EQ(pc::FileRead(f, buf, 10, &moved), 0);
  EXPECT_EQ(std::string(buf, moved), text.substr(100, 10));
  std::string again;
  EXPECT_EQ(pc::ReadWholeFile("IN.TXT", 1 << 20, &again), 0);
  EXPECT_EQ(again, text);
  pc::FileId id;
  ASSERT_TRUE(pc::FileIdOf("IN.TXT", &id));
  EXPECT_EQ(id, f.id);
  pc::FileClose(f);
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Whole reads have a limit and stop right after it, however long the file.
TEST(StreamInput, WholeReadsStopAtTheirLimit) {
  TempDir d;
  WriteFile(d / "SMALL.TXT", std::string(1000, 's'));
  ASSERT_EQ(symlink("/dev/zero", (d / "ZERO.TXT").c_str()), 0);
  Bench b;
  b.m.cwd = d.path;
  std::string bytes;
  EXPECT_EQ(pc::ReadWholeFile("SMALL.TXT", 1000, &bytes), 0);
  EXPECT_EQ(bytes.size(), 1000u);
  EXPECT_EQ(pc::ReadWholeFile("small.txt", 999, &bytes), pc::kOverLimit);
  EXPECT_EQ(pc::ReadWholeFile("ZERO.TXT", 1 << 20, &bytes), pc::kOverLimit);
  EXPECT_LE(bytes.size(), (1u << 20) + 64 * 1024);
  EXPECT_EQ(pc::FileFailureText(pc::kOverLimit), "too large");
}

// Failures are told in the host's words, for the file that failed; an
// injected fault in the words of the host error it stands for.
TEST(FileFailure, ReasonsInWords) {
  TempDir d;
  mkdir((d / "SUB").c_str(), 0755);
  Bench b;
  b.m.cwd = d.path;
  std::string bytes;
  EXPECT_EQ(pc::ReadWholeFile("NONE.TXT", 10, &bytes), pc::kFileNotFound);
  EXPECT_EQ(pc::FileFailureText(pc::kFileNotFound), "No such file or directory");
  EXPECT_EQ(pc::ReadWholeFile("SUB", 10, &bytes), pc::kAccessDenied);
  EXPECT_EQ(pc::FileFailureText(pc::kAccessDenied), "Is a directory");
  EXPECT_EQ(pc::WriteWholeFile("SUB", "x"), pc::kAccessDenied);
  EXPECT_EQ(pc::FileFailureText(pc::kAccessDenied), "Is a directory");
  EXPECT_EQ(pc::ReadWholeFile(std::string(300, 'n'), 10, &bytes), pc::kPathNotFound);
  EXPECT_EQ(pc::FileFailureText(pc::kPathNotFound), "File name too long");
  b.m.fault.fail_at = b.m.file_ops + 2;  // the write's close
  b.m.fault.dos_error = pc::kDiskWrite;
  EXPECT_EQ(pc::WriteWholeFile("NEW.TXT", "x"), pc::kDiskWrite);
  EXPECT_EQ(pc::FileFailureText(pc::kDiskWrite), "No space left on device");
  EXPECT_FALSE(FileExists(d / "NEW.TXT"));
  EXPECT_EQ(pc::WriteWholeFile("NEW.TXT", "whole"), 0);
  EXPECT_EQ(ReadFile(d / "NEW.TXT"), "whole");
}

namespace {

// Waits (up to a minute) until thread tid of this process sleeps in an
// open, a read or a write, as /proc shows it twice in a row.
bool WaitBlockedInFileCall(pid_t tid) {
  return WaitBlockedInCall("/proc/self/task/" + std::to_string(tid), {SYS_openat, SYS_read, SYS_write});
}

}  // namespace

// A stop request (a real SIGTERM, through the run's own handlers) while an
// open, a read or a write is blocked on a FIFO ends the run with 128 + 15,
// however long the other end stays away.
TEST(StreamInput, AStopRequestEndsABlockedOpenReadOrWrite) {
  struct Case {
    const char* what;
    bool hold_writer;  // the test holds the FIFO open for writing, and never writes
    bool hold_reader;  // ... or for reading, and never reads
    int (*body)();
  };
  const Case cases[] = {
      {"open for reading, no writer", false, false,
       [] {
         pc::DosFile f;
         return pc::FileOpen(f, "FIFO", pc::OpenMode::Read) == 0 ? 0 : 1;
       }},
      {"open for writing, no reader", false, false,
       [] {
         pc::DosFile f;
         return pc::FileCreate(f, "FIFO") == 0 ? 0 : 1;
       }},
      {"read, a writer that never writes", true, false,
       [] {
         pc::DosFile f;
         return pc::FileOpen(f, "FIFO", pc::OpenMode::Read) == 0 ? 0 : 1;
       }},
      {"write, a reader that never reads", false, true,
       [] {
         pc::DosFile f;
         if (pc::FileCreate(f, "FIFO") != 0) return 1;
         pc::FileWriteText(f, std::string(1 << 20, 'w'));
         return pc::FileClose(f) == 0 ? 0 : 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    ASSERT_EQ(mkfifo((d / "FIFO").c_str(), 0666), 0);
    int held = -1;
    if (c.hold_writer) held = open((d / "FIFO").c_str(), O_RDWR);  // a writer, without waiting for a reader
    if (c.hold_reader) held = open((d / "FIFO").c_str(), O_RDONLY | O_NONBLOCK);
    // The request goes once the run sleeps in the call, however late it
    // gets there on a loaded machine; without it the call never returns.
    pthread_t runner = pthread_self();
    const pid_t runner_tid = static_cast<pid_t>(syscall(SYS_gettid));
    bool blocked = false;
    std::chrono::steady_clock::time_point stopped;
    std::thread stopper([&] {
      blocked = WaitBlockedInFileCall(runner_tid);
      stopped = std::chrono::steady_clock::now();
      pthread_kill(runner, SIGTERM);
    });
    pc::Machine m;
    m.cwd = d.path;
    int code = term::RunWithoutTerminal(m, c.body);
    auto ended = std::chrono::steady_clock::now();
    stopper.join();
    auto took = ended - stopped;
    if (held >= 0) close(held);
    EXPECT_TRUE(blocked);
    EXPECT_EQ(code, 128 + SIGTERM);
    EXPECT_LT(took, std::chrono::seconds(30));  // ended by the request, far below the tests' time limit
    EXPECT_TRUE(m.open_files.empty());
  }
}

// A file's identity follows links and DOS's case-blind names.
TEST(FileIdentity, LinksHardLinksAndCase) {
  TempDir d;
  WriteFile(d / "KV.EXE", "exe");
  WriteFile(d / "OTHER.EXE", "exe");
  ASSERT_EQ(symlink("KV.EXE", (d / "soft").c_str()), 0);
  ASSERT_EQ(link((d / "KV.EXE").c_str(), (d / "hard").c_str()), 0);
  Bench b;
  b.m.cwd = d.path;
  EXPECT_TRUE(pc::SameFile("KV.EXE", "kv.exe"));
  EXPECT_TRUE(pc::SameFile("KV.EXE", "soft"));
  EXPECT_TRUE(pc::SameFile("hard", d.path + "/KV.EXE"));
  EXPECT_FALSE(pc::SameFile("KV.EXE", "OTHER.EXE"));
  EXPECT_FALSE(pc::SameFile("KV.EXE", "MISSING.EXE"));
}

// The temporaries a killed run may leave are found by their mark: only old
// regular files of this user with one link whose name is the mark of their
// inode, never anything else, a user's own file of such a name included.
TEST(Replacement, StaleTemporariesAreOnlyOurOwnOldOnes) {
  TempDir d;
  auto age = [&](const std::string& name, int seconds) {
    struct timespec t[2];
    clock_gettime(CLOCK_REALTIME, &t[0]);
    t[0].tv_sec -= seconds;
    t[1] = t[0];
    ASSERT_EQ(utimensat(AT_FDCWD, (d / name).c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << name;
  };
  // Ours carry the mark: their letters tell their inode.
  auto ours = [&](int attempt) {
    WriteFile(d / "made", "x");
    struct stat st;
    EXPECT_EQ(stat((d / "made").c_str(), &st), 0);
    std::string name = pc::TemporaryNameFor(st.st_ino, attempt);
    EXPECT_EQ(rename((d / "made").c_str(), (d / name).c_str()), 0);
    return name;
  };
  const std::string first = ours(0), second = ours(7);
  // .kvtmp-aB3dE9 and .kvtmp-zzzzzz are a user's own files of such names.
  for (const char* name : {".kvtmp-aB3dE9", ".kvtmp-zzzzzz", ".kvtmp-new123", ".kvtmp-short", ".kvtmp-abc-ef",
                           "kvtmp-abcdef", ".kvtmp-hard01"})
    WriteFile(d / name, "x");
  ASSERT_EQ(link((d / ".kvtmp-hard01").c_str(), (d / "keep").c_str()), 0);
  ASSERT_EQ(symlink("keep", (d / ".kvtmp-link01").c_str()), 0);
  mkdir((d / ".kvtmp-dir001").c_str(), 0755);
  for (const std::string& name : {first, second}) age(name, 3600);
  for (const char* name : {".kvtmp-aB3dE9", ".kvtmp-zzzzzz", ".kvtmp-short", ".kvtmp-abc-ef", "kvtmp-abcdef",
                           ".kvtmp-hard01", ".kvtmp-link01", ".kvtmp-dir001"})
    age(name, 3600);
  time_t now = time(nullptr);
  std::vector<std::string> want = {d / first, d / second};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(pc::StaleTemporaries(d.path, now - 60), want);
  if (geteuid() == 0) {
    ASSERT_EQ(chown((d / second).c_str(), kOtherUid, kOtherUid), 0);
    want.erase(std::find(want.begin(), want.end(), d / second));
  }
  EXPECT_EQ(pc::RemoveStaleTemporaries(d.path, now - 60), static_cast<int>(want.size()));
  for (const std::string& gone : want) EXPECT_FALSE(FileExists(gone));
  EXPECT_TRUE(FileExists(d / ".kvtmp-aB3dE9"));
  EXPECT_TRUE(FileExists(d / ".kvtmp-zzzzzz"));
  EXPECT_EQ(ListDir(d.path).size(), 12u - want.size());
}

// A file with other hard links is rewritten in place, so that every name
// keeps seeing it; a program that ends before the close leaves it as it was.
TEST(Replacement, AFileWithOtherHardLinksIsRewrittenInPlace) {
  TempDir d;
  mkdir((d / "other").c_str(), 0755);
  WriteFile(d / "KVKEY.MAP", "an old listing that is longer than the new one");
  ASSERT_EQ(link((d / "KVKEY.MAP").c_str(), (d / "other/kvkey.map").c_str()), 0);
  ino_t inode = StatOf(d / "KVKEY.MAP").st_ino;
  {
    Bench b;
    b.m.cwd = d.path;
    pc::DosFile f;
    ASSERT_EQ(pc::FileCreate(f, "KVKEY.MAP"), 0);
    ASSERT_EQ(pc::FileWriteText(f, "half"), 0);
  }  // dropped before the close
  EXPECT_EQ(ReadFile(d / "other/kvkey.map"), "an old listing that is longer than the new one");
  ASSERT_EQ(Replace(d.path, "KVKEY.MAP", "new listing"), 0);
  EXPECT_EQ(ReadFile(d / "KVKEY.MAP"), "new listing");
  EXPECT_EQ(ReadFile(d / "other/kvkey.map"), "new listing");
  EXPECT_EQ(StatOf(d / "KVKEY.MAP").st_ino, inode);
  EXPECT_TRUE(Temporaries(d.path).empty());
}

// The temporary file has no name while it is written, so a program killed
// in the middle leaves nothing behind.
TEST(Replacement, AKilledProgramLeavesNoTemporaryFile) {
  TempDir d;
  WriteFile(d / "KV.HLP", "old help");
  pid_t pid = fork();
  if (pid == 0) {
    Bench b;
    b.m.cwd = d.path;
    pc::DosFile f;
    if (pc::FileCreate(f, "KV.HLP") != 0) _exit(1);
    std::string chunk(1024 * 1024, 'h');
    for (int i = 0; i < 4; ++i) pc::FileWriteText(f, chunk);
    raise(SIGKILL);
    _exit(2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(ListDir(d.path), std::vector<std::string>{"KV.HLP"});
  EXPECT_EQ(ReadFile(d / "KV.HLP"), "old help");
}

// A name that just fits the file system still gets a temporary file.
TEST(Replacement, LongNamesGetShortTemporaryNames) {
  TempDir d;
  for (size_t len : {200, 240, 251, 255}) {
    SCOPED_TRACE(len);
    std::string name(len, 'N');
    WriteFile(d / name, "old");
    ASSERT_EQ(Replace(d.path, name, "new content"), 0);
    EXPECT_EQ(ReadFile(d / name), "new content");
  }
  EXPECT_TRUE(Temporaries(d.path).empty());
}

// The new file keeps the old one's owner, group and mode; a set-id bit
// survives only where its owner could be kept.
TEST(Replacement, OwnerGroupAndModeAreKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to own files as other users";
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    uid_t runner;  // who replaces the file
    uid_t want_owner;
    mode_t want_mode;
  };
  const Case cases[] = {
      {"another user's 0640 file, replaced by root", kOtherUid, 0640, 0, kOtherUid, 0640},
      {"another user's setuid file, replaced by root", kOtherUid, 04755, 0, kOtherUid, 04755},
      {"a setuid file replaced by a user who cannot keep its owner", kOtherUid, 04777, kThirdUid, kThirdUid,
       0777},
      {"a setgid file replaced by a user who cannot keep its group", kOtherUid, 02777, kThirdUid, kThirdUid,
       0777},
      {"own 0600 file", kThirdUid, 0600, kThirdUid, kThirdUid, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    chmod(d.path.c_str(), 0777);
    WriteFile(d / "KVKEYF.ILE", "old");
    ASSERT_EQ(chown((d / "KVKEYF.ILE").c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod((d / "KVKEYF.ILE").c_str(), c.mode), 0);
    std::string dir = d.path;
    int rc = c.runner == 0 ? Replace(dir, "KVKEYF.ILE", "new keys")
                           : AsUser(c.runner, [&] { return Replace(dir, "KVKEYF.ILE", "new keys"); });
    ASSERT_EQ(rc, 0);
    struct stat st = StatOf(d / "KVKEYF.ILE");
    EXPECT_EQ(ReadFile(d / "KVKEYF.ILE"), "new keys");
    EXPECT_EQ(st.st_uid, c.want_owner);
    EXPECT_EQ(st.st_gid, c.want_owner);
    EXPECT_EQ(st.st_mode & 07777, c.want_mode) << std::oct << (st.st_mode & 07777);
  }
}

// Where the directory refuses a new file but the file itself may be
// written, the file is rewritten in place; where neither is possible, the
// create fails as before.
TEST(Replacement, ADirectoryThatTakesNoNewFileGetsARewriteInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user in a root-owned directory";
  TempDir d;
  chmod(d.path.c_str(), 0755);
  WriteFile(d / "KVKEY.MAP", "an old listing that is longer than the new one");
  chmod((d / "KVKEY.MAP").c_str(), 0666);
  WriteFile(d / "LOCKED.MAP", "locked");
  chmod((d / "LOCKED.MAP").c_str(), 0644);
  ino_t inode = StatOf(d / "KVKEY.MAP").st_ino;
  std::string dir = d.path;
  EXPECT_EQ(AsUser(kOtherUid, [&] { return Replace(dir, "KVKEY.MAP", "new listing"); }), 0);
  EXPECT_EQ(ReadFile(d / "KVKEY.MAP"), "new listing");
  EXPECT_EQ(StatOf(d / "KVKEY.MAP").st_ino, inode);
  EXPECT_EQ(StatOf(d / "KVKEY.MAP").st_uid, 0u);
  EXPECT_EQ(AsUser(kOtherUid, [&] { return Replace(dir, "NEW.MAP", "x"); }), pc::kAccessDenied);
  EXPECT_EQ(AsUser(kOtherUid, [&] { return Replace(dir, "LOCKED.MAP", "x"); }), pc::kAccessDenied);
  EXPECT_EQ(ReadFile(d / "LOCKED.MAP"), "locked");
  EXPECT_EQ(ListDir(d.path).size(), 2u);
}

// Without /proc an unnamed temporary file could not be linked in: a named
// one, with a short hidden name, takes its place.
TEST(Replacement, WithoutProcTheTemporaryFileHasAShortName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to hide /proc in a mount namespace of its own";
  TempDir d;
  WriteFile(d / "KV.HLP", "old help");
  std::string dir = d.path;
  pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
      _exit(77);
    Bench b;
    b.m.cwd = dir;
    pc::DosFile f;
    if (pc::FileCreate(f, "KV.HLP") != 0) _exit(1);
    if (pc::FileWriteText(f, "new help") != 0) _exit(2);
    std::vector<std::string> during = Temporaries(dir);
    if (during.size() != 1 || during[0].size() != 13 || during[0].rfind(".kvtmp-", 0) != 0) _exit(3);
    _exit(pc::FileClose(f) == 0 ? 0 : 4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here (unshare or mount refused)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(d / "KV.HLP"), "new help");
  EXPECT_EQ(ListDir(d.path), std::vector<std::string>{"KV.HLP"});
}

// ---- whole installer runs over files that can only be replaced one way ----

namespace {

// A directory with KV.EXE, KV.TXT and old files the installer replaces.
void StockInstallerFiles(const TempDir& d, mode_t mode) {
  WriteFile(d / "KV.EXE", SimpleExe(MakeList({{std::string("\0K", 2), 0},
                                              {"\x0B"
                                               "B",
                                               52}})));
  WriteFile(d / "KV.TXT",
            "@0\r\nLeft is \x10"
            "0.\r\n");
  for (const char* name : {"KV.EXE", "KV.TXT"}) chmod((d / name).c_str(), mode);
}

}  // namespace

// As another user in a root-owned 0755 directory whose files are 0666: the
// listing and the update rewrite the files in place, as DOS would have.
TEST(Replacement, InstallerRunWhereOnlyTheFilesAreWritable) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user in a root-owned directory";
  TempDir d;
  chmod(d.path.c_str(), 0755);
  StockInstallerFiles(d, 0666);
  for (const char* name : {"KVKEY.MAP", "KVKEYF.ILE", "KV.HLP"}) {
    WriteFile(d / name, "old");
    chmod((d / name).c_str(), 0666);
  }
  std::string dir = d.path;
  int code = AsUser(kOtherUid, [&] {
    RunResult r;
    r.h.Press("Enter Enter Esc p w");
    RunIn(r, keyinst::VoltkeysMain, dir);
    if (r.code != 0) std::fprintf(stderr, "%s\n", term::ScreenText(r.m).c_str());
    return r.code;
  });
  EXPECT_EQ(code, 0);
  // The same run where files can be replaced gives the same bytes.
  TempDir ref;
  StockInstallerFiles(ref, 0644);
  RunResult r;
  r.h.Press("Enter Enter Esc p w");
  RunIn(r, keyinst::VoltkeysMain, ref.path);
  ASSERT_EQ(r.code, 0);
  for (const char* name : {"KVKEY.MAP", "KVKEYF.ILE", "KV.HLP", "KV.EXE"}) {
    EXPECT_EQ(ReadFile(d / name), ReadFile(ref / name)) << name;
    EXPECT_NE(ReadFile(d / name), "old") << name;
  }
  EXPECT_EQ(ListDir(d.path).size(), 5u);
}

// A NAME argument that leaves just room for ".KEY" and ".HLP".
TEST(Replacement, InstallerRunWithALongName) {
  for (size_t len : {238, 245, 251}) {
    SCOPED_TRACE(len);
    TempDir d;
    StockInstallerFiles(d, 0644);
    std::string name(len, 'K');
    RunResult r;
    r.h.Press("Enter Enter Esc c w");
    RunIn(r, keyinst::VoltkeysMain, d.path, {name});
    EXPECT_EQ(r.code, 0) << term::ScreenText(r.m);
    EXPECT_EQ(ReadFile(d / (name + ".KEY")).size(), 1025u);
    EXPECT_TRUE(FileExists(d / (name + ".HLP")));
    EXPECT_TRUE(Temporaries(d.path).empty());
  }
}

// A full or read-only file system is no reason to rewrite in place: the old
// file stays exactly as it was and the create or the close fails.
TEST(Replacement, AFullOrReadOnlyFileSystemKeepsTheOldFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a small file system of its own";
  struct Case {
    const char* what;
    const char* options;  // of the tmpfs
    bool fill;            // fill its blocks before the replacement
    bool read_only;       // remount it read-only before the replacement
  };
  const Case cases[] = {
      {"no inode left", "size=1m,nr_inodes=2", false, false},
      {"no block left", "size=64k", true, false},
      {"read-only", "size=1m", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    std::string dir = d.path;
    pid_t pid = fork();
    if (pid == 0) {
      if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("none", dir.c_str(), "tmpfs", 0, c.options) != 0)
        _exit(77);
      std::string old(4000, 'o');
      WriteFile(dir + "/KV.HLP", old);
      if (c.fill) {
        FILE* f = std::fopen((dir + "/filler").c_str(), "w");
        std::string block(4096, 'f');
        while (f && std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
        }
        if (f) std::fclose(f);
      }
      if (c.read_only && mount("none", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) _exit(78);
      int err = Replace(dir, "KV.HLP", std::string(64 * 1024, 'n'));
      if (err == 0) _exit(1);
      if (ReadFile(dir + "/KV.HLP") != old) _exit(2);
      if (!Temporaries(dir).empty()) _exit(3);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here (unshare or mount refused)";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// The help source is only read: a KV.TXT that the user may read but not
// write compiles; a missing one still gives "Text help file not found".
TEST(ReadOnlySource, AReadOnlyHelpSourceCompiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as a user for whom KV.TXT is read-only";
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "read-only KV.TXT" : "no KV.TXT");
    TempDir d;
    chmod(d.path.c_str(), 0777);
    StockInstallerFiles(d, 0666);
    if (present) {
      chmod((d / "KV.TXT").c_str(), 0444);
    } else {
      unlink((d / "KV.TXT").c_str());
    }
    std::string dir = d.path;
    int code = AsUser(kOtherUid, [&] {
      RunResult r;
      r.h.Press("Enter Enter Esc c w");
      RunIn(r, keyinst::VoltkeysMain, dir);
      bool message = term::RowBytes(r.m, 2).rfind("Text help file not found", 0) == 0;
      return r.code * 10 + (message ? 1 : 0);
    });
    if (present) {
      EXPECT_EQ(code, 0);
      EXPECT_GT(ReadFile(d / "KV.HLP").size(), 1320u);
    } else {
      EXPECT_EQ(code, 11);
      EXPECT_FALSE(FileExists(d / "KV.HLP"));
    }
  }
}
