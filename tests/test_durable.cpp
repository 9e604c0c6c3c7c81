// What the files a run writes are when the run says they are written: on
// the disk (the data flushed, the rename, the directory flushed, in that
// order, before the program ends; the key file so before KV.EXE's area is
// written), of the mode they had (a set-user-ID bit kept by a user other
// than root), and whole where a rewrite in place meets a full file system.
// The real programs under strace, a real full tmpfs, a real other user.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "pc/files.h"
#include "tests/harness.h"
#include "tests/ptyharness.h"

using namespace testing_kv;

namespace {

// One traced call: its name, the path of its first descriptor (strace -y),
// and the last quoted string of its arguments.
struct Call {
  std::string name, fd_path, last_string;
};

std::vector<Call> ReadTrace(const std::string& log) {
  std::vector<Call> calls;
  std::ifstream in(log);
  static const std::regex kLine(R"(^\d+\s+(\w+)\((?:(?:\d+|AT_FDCWD)<([^>]*)>)?(.*)$)");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, kLine)) continue;
    Call c{m[1], m[2], ""};
    std::string rest = m[3];
    size_t end = rest.rfind('"');
    if (end != std::string::npos) {
      size_t start = rest.rfind('"', end - 1);
      if (start != std::string::npos) c.last_string = rest.substr(start + 1, end - start - 1);
    }
    calls.push_back(c);
  }
  return calls;
}

std::string Base(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// For each file of names in dir: the data flushed, then the rename onto
// it, then the directory flushed, and all of it before the program ends.
// Gives the index of the directory's flush after each file's rename.
std::vector<size_t> CheckDurable(const std::vector<Call>& calls, const std::string& dir,
                                 const std::vector<std::string>& names) {
  std::vector<size_t> synced;
  size_t end = calls.size();
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].name == "exit_group") end = i;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    size_t renamed = calls.size();
    for (size_t i = 0; i < end; ++i)
      if (calls[i].name.rfind("rename", 0) == 0 && Base(calls[i].last_string) == name) renamed = i;
    EXPECT_LT(renamed, end) << "no rename onto " << name;
    if (renamed >= end) {
      synced.push_back(calls.size());
      continue;
    }
    // The data: the last flush before the rename is of a file in dir.
    bool data = false;
    for (size_t i = renamed; i-- > 0;) {
      if (calls[i].name != "fsync" && calls[i].name != "fdatasync") continue;
      data = calls[i].fd_path.rfind(dir + "/", 0) == 0;
      break;
    }
    EXPECT_TRUE(data) << "the data of " << name << " is not flushed right before its rename";
    size_t dir_sync = calls.size();
    for (size_t i = renamed + 1; i < end && dir_sync == calls.size(); ++i)
      if (calls[i].name == "fsync" && calls[i].fd_path == dir) dir_sync = i;
    EXPECT_LT(dir_sync, end) << "the directory is not flushed after the rename of " << name;
    synced.push_back(dir_sync);
  }
  return synced;
}

// The index of the first write to dir's KV.EXE (its key area), or
// calls.size() when there is none.
size_t FirstWriteOfExe(const std::vector<Call>& calls, const std::string& dir) {
  for (size_t i = 0; i < calls.size(); ++i)
    if ((calls[i].name == "write" || calls[i].name == "pwrite64") && calls[i].fd_path == dir + "/KV.EXE")
      return i;
  return calls.size();
}

// Writes bytes to file with pc::WriteWholeFile as user (and its group), in
// a process of its own: 0 written, 3 could not become the user, 4 not
// written.
int WriteAsUser(uid_t user, const std::string& file, const std::string& bytes) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(user) != 0 || setuid(user) != 0) _exit(3);
    _exit(pc::WriteWholeFile(file, bytes) == 0 ? 0 : 4);
  }
  return WaitExit(pid);
}

}  // namespace

// Every run that writes files, traced: each replacement's data flushed
// before its rename and the directory after it, before the program ends;
// the key file durable under its name before KV.EXE's area is written.
TEST(Durable, EveryWritingRunFlushesDataRenamesThenFlushesTheDirectory) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* program;
    std::string args;
    std::vector<std::string> files;  // replaced, in this order
    bool refused = false;            // another run holds the update lock: KV.REJ
  };
  const Case cases[] = {
      {VOLTKEYS_BIN, "--import a.txt", {"KVKEYF.ILE", "KV.HLP"}},
      {VOLTKEYS_BIN, "--import a.txt MINE", {"MINE.KEY", "MINE.HLP"}},
      {VOLTKEYS_BIN, "--export out.txt", {"out.txt"}},
      {VOLTKEYS_BIN, "--sheet out.html", {"out.html"}},
      {VOLTKEYS_BIN, "--map", {"KVKEY.MAP"}},
      {VOLTENV_BIN, "--set a=off", {"kvcfgadd.bat"}},
      {VOLTKEYS_BIN, "--import a.txt", {"KV.REJ"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Base(c.program) + " " + c.args);
    TempDir d;
    char real[PATH_MAX];
    ASSERT_NE(realpath(d.path.c_str(), real), nullptr);
    WriteFile(d / "KV.EXE", BlockExe());
    WriteFile(d / "KV.TXT", kBlockHelp);
    WriteFile(d / "a.txt", "Begin block = <F9>\n");
    for (const std::string& name : c.files) WriteFile(d / name, "old");
    int held = -1;
    if (c.refused) {
      held = open(d.path.c_str(), O_RDONLY | O_DIRECTORY);
      ASSERT_EQ(flock(held, LOCK_EX), 0);
    }
    const std::string log = d.path + ".trace";
    ShellRun r =
        RunShell(d.path,
                 "ASAN_OPTIONS=detect_leaks=0 strace -f -y -qq -o '" + log +
                     "' -e trace=fsync,fdatasync,rename,renameat,renameat2,write,pwrite64,exit_group",
                 c.program, c.args);
    if (held >= 0) close(held);
    EXPECT_EQ(r.code, c.refused ? 2 : 0) << r.err;
    std::vector<Call> calls = ReadTrace(log);
    unlink(log.c_str());
    ASSERT_FALSE(calls.empty());
    for (const std::string& name : c.files) EXPECT_NE(ReadFile(d / name), "old") << name;
    std::vector<size_t> synced = CheckDurable(calls, real, c.files);
    if (std::string(c.args).rfind("--import", 0) == 0 && !c.refused) {
      // KV.EXE's area is written after the key file is durable.
      size_t area = FirstWriteOfExe(calls, real);
      ASSERT_LT(area, calls.size()) << "KV.EXE's area is not written";
      EXPECT_LT(synced[0], area) << "KV.EXE's area is written before the key file is durable";
    }
  }
}

// The screens' P and W, traced in a terminal: KVKEY.MAP, the key file and
// KV.HLP each flushed, renamed and the directory flushed, before the
// program ends; KV.EXE's area written after the key file is durable.
TEST(Durable, TheScreensPAndWFlushDataRenameThenTheDirectory) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  TempDir d;
  char real[PATH_MAX];
  ASSERT_NE(realpath(d.path.c_str(), real), nullptr);
  WriteFile(d / "KV.EXE", BlockExe());
  WriteFile(d / "KV.TXT", kBlockHelp);
  for (const char* name : {"KVKEYF.ILE", "KV.HLP", "KVKEY.MAP"}) WriteFile(d / name, "old");
  const std::string log = d.path + ".trace";
  std::string strace = "/usr/bin/strace";
  if (access(strace.c_str(), X_OK) != 0) strace = "/bin/strace";
  Pty t({strace, "-f", "-y", "-qq", "-o", log, "-e",
         "trace=fsync,fdatasync,rename,renameat,renameat2,write,pwrite64,exit_group", VOLTKEYS_BIN},
        d.path, 25, 80, {"ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_TRUE(t.WaitText(3, "Are you using an Enhanced style keyboard", 15000));
  t.Key(VTERM_KEY_ENTER);
  t.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(t.WaitText(4, "Character left", 15000));
  t.Key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(t.WaitText(1, "P to write keyboard map files", 15000));
  t.Type("p");
  ASSERT_TRUE(t.WaitText(1, "W to update KV.EXE and KV.HLP files", 15000));
  t.Type("w");
  EXPECT_EQ(t.Wait(), 0);
  std::vector<Call> calls = ReadTrace(log);
  unlink(log.c_str());
  for (const char* name : {"KVKEYF.ILE", "KV.HLP", "KVKEY.MAP"}) EXPECT_NE(ReadFile(d / name), "old") << name;
  std::vector<size_t> synced = CheckDurable(calls, real, {"KVKEY.MAP", "KVKEYF.ILE", "KV.HLP"});
  size_t area = FirstWriteOfExe(calls, real);
  ASSERT_LT(area, calls.size()) << "KV.EXE's area is not written";
  EXPECT_LT(synced[1], area) << "KV.EXE's area is written before the key file is durable";
}

// A set-user-ID file that its owner, not root, has replaced keeps its mode,
// whether replaced by a new file or rewritten in place (a hard link).
TEST(Durable, AReplacementByItsOwnerKeepsTheSetUserIdBit) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kUser = 65534;  // nobody
  for (bool hard_linked : {false, true}) {
    SCOPED_TRACE(hard_linked ? "rewritten in place" : "replaced");
    TempDir d;
    ASSERT_EQ(chmod(d.path.c_str(), 0755), 0);
    const std::string dir = d / "own";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(chown(dir.c_str(), kUser, kUser), 0);
    const std::string file = dir + "/tool";
    WriteFile(file, "old");
    ASSERT_EQ(chown(file.c_str(), kUser, kUser), 0);
    ASSERT_EQ(chmod(file.c_str(), 04755), 0);
    if (hard_linked) {
      ASSERT_EQ(link(file.c_str(), (dir + "/other").c_str()), 0);
    }
    EXPECT_EQ(WriteAsUser(kUser, file, "new content"), 0);
    EXPECT_EQ(ReadFile(file), "new content");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 04755u);
    EXPECT_EQ(st.st_uid, kUser);
  }
}

// A help file that is rewritten in place (it has another hard link) and
// grows past the free space of its file system: --dry-run and the import
// refuse before anything is written; and a rewrite in place that fails
// all the same puts the old bytes back.
TEST(Durable, AnInPlaceGrowthOnAFullFileSystemIsCheckedAndUndone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
  TempDir d;
  if (mount("tmpfs", d.path.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "cannot mount a tmpfs";
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{d.path};
  std::string source = kBlockHelp;
  for (int i = 0; i < 1200; ++i) source += "A line of help text that takes its room on the disk.\r\n";
  WriteFile(d / "KV.EXE", BlockExe());
  WriteFile(d / "KV.TXT", source);
  WriteFile(d / "a.txt", "Begin block = <F9>\n");
  WriteFile(d / "KVKEYF.ILE", std::string(1025, '\0'));
  WriteFile(d / "KV.HLP", "old help");
  ASSERT_EQ(link((d / "KV.HLP").c_str(), (d / "HELP.LNK").c_str()), 0);
  // The rest of the room taken but for a few blocks.
  {
    int fd = open((d / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
    }
    close(fd);
    std::string all = ReadFile(d / "filler");
    ASSERT_GT(all.size(), 8u * 4096);
    ASSERT_EQ(truncate((d / "filler").c_str(), static_cast<off_t>(all.size() - 8 * 4096)), 0);
  }
  const std::string exe = ReadFile(d / "KV.EXE");
  for (const char* args : {"--import a.txt --dry-run", "--import a.txt"}) {
    SCOPED_TRACE(args);
    ShellRun r = RunShell(d.path, "", VOLTKEYS_BIN, args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("KV.HLP: No space left on device"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(d / "KV.HLP"), "old help");
    EXPECT_EQ(ReadFile(d / "KVKEYF.ILE"), std::string(1025, '\0'));
    EXPECT_EQ(ReadFile(d / "KV.EXE"), exe);
  }
  // The write itself: it fails for want of room, and the old bytes are back.
  std::string old(3000, 'o');
  WriteFile(d / "KV.HLP", old);
  int err = pc::WriteWholeFile(d / "KV.HLP", std::string(200 * 1024, 'n'));
  EXPECT_EQ(err, pc::kDiskWrite);
  EXPECT_EQ(pc::FileFailureText(err), "No space left on device");
  EXPECT_EQ(ReadFile(d / "KV.HLP"), old);
  EXPECT_EQ(ReadFile(d / "HELP.LNK"), old);
}

// A rewrite in place of KV.HLP (it has another hard link) that fails
// half-way: the old bytes are put back, and where even that fails the message
// says that the file is damaged.
TEST(Durable, AFailedRewriteInPlacePutsTheOldBytesBackOrSaysItCannot) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* inject;
    bool restored;
  };
  const Case cases[] = {
      // The new bytes are written over the old, then the cut to their
      // length fails; the restore's cut goes through, or fails as well.
      {"ftruncate:error=EIO:when=1", true},
      {"ftruncate:error=EIO", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inject);
    TempDir d;
    WriteFile(d / "KV.EXE", BlockExe());
    WriteFile(d / "KV.TXT", kBlockHelp);
    WriteFile(d / "a.txt", "Begin block = <F9>\n");
    WriteFile(d / "KV.HLP", "old help");
    ASSERT_EQ(link((d / "KV.HLP").c_str(), (d / "HELP.LNK").c_str()), 0);
    ShellRun r = RunShell(d.path,
                          std::string(
                              "ASAN_OPTIONS=detect_leaks=0 strace -qq -f -o /dev/null -e trace=ftruncate ") +
                              "-e inject=" + c.inject,
                          VOLTKEYS_BIN, "--import a.txt");
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("not written: KV.HLP"), std::string::npos) << r.err;
    bool damaged = r.err.find("its old content could not be put back either: the file is damaged") !=
                   std::string::npos;
    EXPECT_EQ(damaged, !c.restored) << r.err;
    if (c.restored) {
      EXPECT_EQ(ReadFile(d / "KV.HLP"), "old help");
    }
  }
}

// Two runs refused in a row, by a lock held past the wait: both are told
// that their changes are kept, and both changes are in KV.REJ, the later
// one's keys for a command that both changed; --import KV.REJ then makes
// them.
TEST(Durable, TwoRefusedRunsInARowKeepBothChangesInKvRej) {
  TempDir d;
  WriteFile(d / "KV.EXE", BlockExe());
  WriteFile(d / "KV.TXT", kBlockHelp);
  WriteFile(d / "a.txt", "Begin block = <F9>\nLine up = <F5>\n");
  WriteFile(d / "b.txt", "Begin block = <F8>\nLine down = <F6>\n");
  int held = open(d.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const std::string kept =
      "voltkeys: KV.EXE is being updated by another program; nothing was written\n"
      "voltkeys: this run's changes are kept in KV.REJ; voltkeys --import KV.REJ applies them\n";
  for (const char* file : {"a.txt", "b.txt"}) {
    ShellRun r = RunShell(d.path, "", VOLTKEYS_BIN, std::string("--import ") + file);
    EXPECT_EQ(r.code, 2) << file;
    EXPECT_EQ(r.err, kept) << file;
  }
  close(held);
  std::string rej = ReadFile(d / "KV.REJ");
  EXPECT_EQ(std::count(rej.begin(), rej.end(), '\n'), 3 + 2 + 3) << rej;  // heading; two runs: comment, lines
  EXPECT_NE(rej.find("\nLine up = <F5>\n"), std::string::npos) << rej;
  EXPECT_NE(rej.find("\nLine down = <F6>\n"), std::string::npos) << rej;
  EXPECT_NE(rej.find("\nBegin block = <F8>\n"), std::string::npos) << rej;
  EXPECT_EQ(rej.find("<F9>"), std::string::npos) << rej;
  ShellRun r = RunShell(d.path, "", VOLTKEYS_BIN, "--import KV.REJ");
  EXPECT_EQ(r.code, 0) << r.err;
  std::string cmd = "cd '" + d.path + "' && '" VOLTKEYS_BIN "' --export now.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string now = ReadFile(d / "now.txt");
  for (const char* line : {"\nLine up = <F5>\n", "\nLine down = <F6>\n", "\nBegin block = <F8>\n"})
    EXPECT_NE(now.find(line), std::string::npos) << line << now;
}

// A user who may write in a directory but not read it replaces a file
// there: the rename is made and the run says so, though the directory
// cannot be opened to be flushed.
TEST(Durable, AWriteOnlyDirectoryStillTakesTheReplacement) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kUser = 65534;  // nobody
  TempDir d;
  ASSERT_EQ(chmod(d.path.c_str(), 0755), 0);
  const std::string dir = d / "drop";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string file = dir + "/box";
  WriteFile(file, "old");
  ASSERT_EQ(chown(file.c_str(), kUser, kUser), 0);
  ASSERT_EQ(chown(dir.c_str(), kUser, kUser), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0333), 0);
  EXPECT_EQ(WriteAsUser(kUser, file, "new"), 0);
  EXPECT_EQ(ReadFile(file), "new");
}
