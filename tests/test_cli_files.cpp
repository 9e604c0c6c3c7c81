// The files that the command-line options name, as a user meets them: an
// output that is one of the run's inputs, devices and FIFOs, "-" for the
// standard streams, pipes as inputs, a stop request while a file blocks,
// and what a stop or a planted link leaves behind.  The real programs run
// where stdin, stdout or signals matter; the others run in-process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include "apps/options_voltkeys.h"
#include "keydata/commands.h"
#include "keyinst/guard.h"
#include "tests/harness.h"
#include "tests/optionrun.h"
#include "tools/kvexe.h"

using namespace testing_kv;

namespace {

const char kAssignments[] =
    "0   <Lft>      <CtrlS>\n"
    "5   <Dn>\n"
    "52  <CtrlK>B   <F7>\n"
    "53  <CtrlK>K\n";

std::string Exe() {
  keydata::KeyList list;
  std::string error;
  EXPECT_TRUE(tools::ParseAssignments(kAssignments, &list, &error)) << error;
  return SimpleExe(list);
}

// A directory with KV.EXE and KV.TXT.
struct Editor {
  TempDir dir;
  std::string exe = Exe();
  Editor() {
    WriteFile(dir / "KV.EXE", exe);
    WriteFile(dir / "KV.TXT",
              "@0\r\nLeft is \x10"
              "0.\r\n@52\r\nBlock with \x10"
              "52.\r\n");
  }
  std::string operator/(const std::string& name) const { return dir / name; }
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : ListDir(dir.path)) {
      struct stat st;
      lstat((dir / name).c_str(), &st);
      files[name] = S_ISREG(st.st_mode) ? ReadFile(dir / name) : std::string("(not a file)");
    }
    return files;
  }
  OptionRun Run(const std::vector<std::string>& args) const { return RunVoltkeysOptions(dir.path, args); }
};

struct Proc {
  int code = -1;  // exit status, or 128 + the signal that ended it
  std::string out, err;
  double seconds = 0;
};

// Runs a real program in dir with stdin from `in` (a pipe fed by a thread;
// none: /dev/null), stdout and stderr caught.  setup runs in the child
// before the exec (limits); during gets the child's pid while it runs.
Proc Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
           const std::string* in = nullptr, const std::function<void()>& setup = nullptr,
           const std::function<void(pid_t)>& during = nullptr) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  EXPECT_EQ(pipe(in_pipe), 0);
  EXPECT_EQ(pipe(out_pipe), 0);
  EXPECT_EQ(pipe(err_pipe), 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    if (in != nullptr) {
      dup2(in_pipe[0], 0);
    } else {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
    }
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    if (setup) setup();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  std::thread feeder([&] {
    if (in != nullptr) {
      size_t done = 0;
      signal(SIGPIPE, SIG_IGN);
      while (done < in->size()) {
        ssize_t n = write(in_pipe[1], in->data() + done, in->size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    }
    close(in_pipe[1]);
  });
  std::thread watcher([&] {
    if (during) during(pid);
  });
  Proc p;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? p.out : p.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  feeder.join();
  watcher.join();
  p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  p.code = ExitCode(status);
  return p;
}

char KindOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return '-';
  if (S_ISREG(st.st_mode)) return 'f';
  if (S_ISCHR(st.st_mode)) return 'c';
  if (S_ISFIFO(st.st_mode)) return 'p';
  return '?';
}

// Reads a FIFO to its end in a child process, into a file.
pid_t Drain(const std::string& fifo, const std::string& into) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(fifo.c_str(), O_RDONLY);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    WriteFile(into, got);
    _exit(fd < 0 ? 1 : 0);
  }
  return pid;
}

void Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

// An output that is a file the run reads, by any name (the same, another
// case, a link, a hard link), is refused before anything is written, with
// exit 2; every file stays as it was.
TEST(OutputOverInput, RefusedBeforeAnythingIsWritten) {
  struct Case {
    std::vector<std::string> args;
    const char* shown;           // the output as the message names it
    const char* link = nullptr;  // a symbolic link made first: link -> to
    const char* to = nullptr;
  };
  const Case cases[] = {
      {{"--export", "KV.EXE"}, "KV.EXE"},
      {{"--export", "kv.exe"}, "kv.exe"},
      {{"--export", "editor"}, "editor"},    // a link to KV.EXE
      {{"--export", "hardexe"}, "hardexe"},  // a hard link
      {{"--export", "keys.txt", "--keys", "keys.txt"}, "keys.txt"},
      {{"--export", "KEYS.TXT", "--keys", "keys.txt"}, "KEYS.TXT"},
      {{"--sheet", "kv.exe"}, "kv.exe"},
      {{"--sheet", "keys.txt", "--keys", "keys.txt"}, "keys.txt"},
      {{"--map"}, "KVKEY.MAP", "KVKEY.MAP", "KV.EXE"},
      {{"--map", "--keys", "keys.txt"}, "KVKEY.MAP", "KVKEY.MAP", "keys.txt"},
      // The files of the update: the key file and KV.HLP are written, the
      // text, KV.TXT, KV.EXE and --keys read.
      {{"--import", "kv.hlp"}, "KV.HLP"},
      {{"--import", "KVKEYF.ILE"}, "KVKEYF.ILE"},
      {{"--import", "keys.txt"}, "KVKEYF.ILE", "KVKEYF.ILE", "KV.EXE"},
      {{"--import", "keys.txt"}, "KV.HLP", "KV.HLP", "KV.TXT"},
      {{"--import", "keys.txt", "--dry-run"}, "KV.HLP", "KV.HLP", "KV.TXT"},
      {{"--import", "keys.txt", "MINE"}, "MINE.KEY", "MINE.KEY", "keys.txt"},
      {{"--import", "keys.txt", "--keys", "old.txt"}, "KV.HLP", "KV.HLP", "old.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "") +
                 (c.link ? std::string(" ") + c.link : ""));
    Editor e;
    ASSERT_EQ(symlink("KV.EXE", (e / "editor").c_str()), 0);
    ASSERT_EQ(link((e / "KV.EXE").c_str(), (e / "hardexe").c_str()), 0);
    WriteFile(e / "keys.txt", "Line down = <F9>\n");
    WriteFile(e / "old.txt", "Line down = <F8>\n");
    if (c.link == nullptr || std::string(c.link) != "KV.HLP") WriteFile(e / "KV.HLP", "old help");
    if (c.link == nullptr || std::string(c.link) != "KVKEYF.ILE")
      WriteFile(e / "KVKEYF.ILE", std::string(1, '\0') + std::string(1024, '\0'));
    if (c.link) {
      ASSERT_EQ(symlink(c.to, (e / c.link).c_str()), 0);
    }
    auto before = e.Files();
    OptionRun r = e.Run(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("voltkeys: ") + c.shown + " is read by this run; nothing was written\n");
    EXPECT_TRUE(e.Files() == before) << "a file changed";
    EXPECT_TRUE(ReadFile(e / "KV.EXE") == e.exe) << "KV.EXE changed";
  }
  // The key file that --keys names is the one the update writes, as the
  // Restore question's key file is: that is no refusal.
  Editor e;
  OptionRun exported = e.Run({"--export", "-"});
  WriteFile(e / "KVKEYF.ILE", std::string(1025, '\0'));
  WriteFile(e / "keys.txt", "Line down = <F9>\n");
  OptionRun r = e.Run({"--import", "keys.txt", "--keys", "KVKEYF.ILE"});
  EXPECT_EQ(r.code, 0) << r.err;
}

// No option's output replaces a file of the editor's set beside KV.EXE, by
// its name in any case or through a link, nor a file whose content shows it
// is one of them: exit 2, a message that names the file and what it is,
// and every file as it was.  --map writes KVKEY.MAP, and the update its key
// file and help file, and nothing else of the set.
TEST(OutputOverEditorFiles, RefusedBeforeAnythingIsWritten) {
  struct Case {
    std::vector<std::string> args;
    const char* message;         // after "voltkeys: ", before "; nothing was written"
    const char* link = nullptr;  // a symbolic link made first: link -> to
    const char* to = nullptr;
  };
  const Case cases[] = {
      {{"--export", "KV.TXT"}, "KV.TXT is the editor's help source"},
      {{"--export", "kv.txt"}, "kv.txt is KV.TXT, the editor's help source"},
      {{"--sheet", "Kv.Txt"}, "Kv.Txt is KV.TXT, the editor's help source"},
      {{"--export", "KV.HLP"}, "KV.HLP is the editor's help file"},
      {{"--export", "kv.hlp"}, "kv.hlp is KV.HLP, the editor's help file"},
      {{"--export", "KVKEYF.ILE"}, "KVKEYF.ILE is the editor's key file"},
      {{"--sheet", "kvkeyf.ile"}, "kvkeyf.ile is KVKEYF.ILE, the editor's key file"},
      {{"--export", "KVKEY.MAP"}, "KVKEY.MAP is the editor's keyboard map listing"},
      {{"--export", "kvkey.map"}, "kvkey.map is KVKEY.MAP, the editor's keyboard map listing"},
      {{"--export", "kvcfgadd.bat"}, "kvcfgadd.bat is the editor's KVCFG batch file"},
      {{"--export", "KVCFGADD.BAT"}, "KVCFGADD.BAT is kvcfgadd.bat, the editor's KVCFG batch file"},
      {{"--export", "notes"}, "notes is KV.TXT, the editor's help source", "notes", "KV.TXT"},
      {{"--export", "help"}, "help is KV.HLP, the editor's help file", "help", "KV.HLP"},
      {{"--export", "hardhelp"}, "hardhelp is KV.HLP, the editor's help file"},
      {{"--export", "sub/old.hlp"}, "sub/old.hlp holds an indexed help file"},
      {{"--export", "sub/saved.key"}, "sub/saved.key holds a key file"},
      {{"--sheet", "sub/kv2.exe"}, "sub/kv2.exe holds an executable"},
      {{"--export", "sub/tool"}, "sub/tool holds an executable"},
      // The files that a run writes meet the same rule.
      {{"--map"}, "KVKEY.MAP is KV.TXT, the editor's help source", "KVKEY.MAP", "KV.TXT"},
      {{"--import", "keys.txt"}, "KVKEYF.ILE is KV.HLP, the editor's help file", "KVKEYF.ILE", "KV.HLP"},
      {{"--import", "keys.txt"},
       "KV.HLP is KVKEY.MAP, the editor's keyboard map listing",
       "KV.HLP",
       "KVKEY.MAP"},
      {{"--import", "keys.txt", "MINE"},
       "MINE.HLP is KVKEYF.ILE, the editor's key file",
       "MINE.HLP",
       "KVKEYF.ILE"},
      {{"--import", "keys.txt"}, "KV.HLP holds a key file", "KV.HLP", "sub/saved.key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "") +
                 (c.link ? std::string(" ") + c.link : ""));
    Editor e;
    WriteFile(e / "keys.txt", "Line down = <F9>\n");
    ASSERT_EQ(e.Run({"--import", "keys.txt"}).code, 0);  // KVKEYF.ILE and KV.HLP
    ASSERT_EQ(e.Run({"--map"}).code, 0);
    WriteFile(e / "kvcfgadd.bat", "SET KVCFG=11110001111111000110010011011111111U\r\n");
    WriteFile(e / "keys.txt", "Line down = <F8>\n");
    ASSERT_EQ(link((e / "KV.HLP").c_str(), (e / "hardhelp").c_str()), 0);
    ASSERT_EQ(mkdir((e / "sub").c_str(), 0755), 0);
    const std::string help = ReadFile(e / "KV.HLP");
    WriteFile(e / "sub/old.hlp", help);
    WriteFile(e / "sub/saved.key", ReadFile(e / "KVKEYF.ILE"));
    WriteFile(e / "sub/kv2.exe", e.exe);
    WriteFile(e / "sub/tool",
              "\x7F"
              "ELF and the rest of a program");
    if (c.link) {
      unlink((e / c.link).c_str());
      ASSERT_EQ(symlink(c.to, (e / c.link).c_str()), 0);
    }
    auto before = e.Files();
    auto sub_before = ListDir(e / "sub");
    OptionRun r = e.Run(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, std::string("voltkeys: ") + c.message + "; nothing was written\n");
    EXPECT_TRUE(e.Files() == before) << "a file changed";
    EXPECT_EQ(ListDir(e / "sub"), sub_before);
    EXPECT_EQ(ReadFile(e / "sub/old.hlp"), help);
  }
  // Beside another directory's KV.EXE, the same names are files like any.
  Editor e;
  ASSERT_EQ(mkdir((e / "sub").c_str(), 0755), 0);
  for (const char* name : {"sub/KV.TXT", "sub/kvkey.map", "sub/KV.HLP"}) {
    OptionRun r = e.Run({"--export", name});
    EXPECT_EQ(r.code, 0) << name << ": " << r.err;
    EXPECT_TRUE(FileExists(e / name)) << name;
  }
}

// The names of the command line are host paths, taken as given: a
// backslash is a character of the name, a drive letter is none, and a name
// in another case is another file.  Only the DOS program's own names (the
// companions of KV.EXE) are matched without regard to case.
TEST(CommandLineNames, AreHostPathsTakenAsGiven) {
  struct Case {
    std::vector<std::string> args;
    std::string made;                 // the file the run writes
    std::vector<std::string> intact;  // files that stay as they were
  };
  Editor probe;
  std::string drive = "C:";
  for (char ch : probe.dir.path + "/sub/x.txt") drive += ch == '/' ? '\\' : ch;
  const Case cases[] = {
      {{"--export", "sub/notes.txt"}, "sub/notes.txt", {"sub/Notes.TXT"}},
      {{"--sheet", "sub/notes.txt"}, "sub/notes.txt", {"sub/Notes.TXT"}},
      {{"--export", "sub/NOTES.TXT"}, "sub/NOTES.TXT", {"sub/Notes.TXT"}},
      {{"--export", "Sub/Notes.TXT"}, "", {"sub/Notes.TXT"}},  // no directory Sub: refused
      {{"--export", "sub\\x.txt"}, "sub\\x.txt", {"sub/x.txt"}},
      {{"--export", "C:sub\\x.txt"}, "C:sub\\x.txt", {"sub/x.txt"}},
      {{"--export", drive}, drive, {"sub/x.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Editor e;
    ASSERT_EQ(mkdir((e / "sub").c_str(), 0755), 0);
    WriteFile(e / "sub/Notes.TXT", "the user's notes\n");
    WriteFile(e / "sub/x.txt", "the user's x\n");
    OptionRun r = e.Run(c.args);
    if (c.made.empty()) {
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.err, "voltkeys: " + c.args[1] + ": No such file or directory; nothing was written\n");
    } else {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_GT(ReadFile(e / c.made).size(), 100u);
    }
    EXPECT_EQ(ReadFile(e / "sub/Notes.TXT"), "the user's notes\n");
    EXPECT_EQ(ReadFile(e / "sub/x.txt"), "the user's x\n");
    size_t files = ListDir(e.dir.path).size() + ListDir(e / "sub").size();
    EXPECT_EQ(files, 3u + 2u + (c.made.empty() ? 0u : 1u));  // KV.EXE, KV.TXT, sub; the two; the new one
  }
  // A name of the command line that differs only in case from a file of
  // the editor's set beside KV.EXE is refused, as under DOS it is that file.
  Editor e;
  OptionRun r = e.Run({"--export", "kv.txt"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "voltkeys: kv.txt is KV.TXT, the editor's help source; nothing was written\n");
  EXPECT_FALSE(FileExists(e / "kv.txt"));
  // The companions of KV.EXE are the DOS program's names: a help source in
  // lower case beside an --exe PATH is the one that --check-help reads.
  ASSERT_EQ(mkdir((e / "inst").c_str(), 0755), 0);
  WriteFile(e / "inst/KV.EXE", e.exe);
  WriteFile(e / "inst/kv.txt", "@0\r\nLeft.\r\n");
  OptionRun check = e.Run({"--check-help", "--exe", "inst/KV.EXE"});
  EXPECT_EQ(check.code, 0) << check.err;
}

// KV.REJ is written as every output is: a link, a FIFO or a hard-linked
// file in its place is refused, at once, with the reason, and left as it
// is; what it names stays too.
TEST(RejectFile, NoLinkFifoOrHardLinkIsWritten) {
  const int line_up = keydata::FindCommand("Line up");
  const keydata::KeyList read = MakeList({{"\x05", line_up}});
  const keydata::KeyList wanted = MakeList({{std::string("\0\x3F", 2), line_up}});  // <F5>
  struct Case {
    const char* what;
    std::function<void(const Editor&)> make;
    const char* why;
  };
  const Case cases[] = {
      {"a link to KV.EXE", [](const Editor& e) { ASSERT_EQ(symlink("KV.EXE", (e / "KV.REJ").c_str()), 0); },
       "KV.REJ is a symbolic link"},
      {"a link out of the directory",
       [](const Editor& e) { ASSERT_EQ(symlink((e / "sub/away").c_str(), (e / "KV.REJ").c_str()), 0); },
       "KV.REJ is a symbolic link"},
      {"a FIFO", [](const Editor& e) { ASSERT_EQ(mkfifo((e / "KV.REJ").c_str(), 0644), 0); },
       "KV.REJ is not a regular file"},
      {"a hard link",
       [](const Editor& e) { ASSERT_EQ(link((e / "sub/away").c_str(), (e / "KV.REJ").c_str()), 0); },
       "KV.REJ has other hard links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor e;
    ASSERT_EQ(mkdir((e / "sub").c_str(), 0755), 0);
    WriteFile(e / "sub/away", "the user's file\n");
    c.make(e);
    auto before = e.Files();
    auto start = std::chrono::steady_clock::now();
    keyinst::RejectKept kept = keyinst::WriteRejectFile(e / "KV.REJ", read, wanted, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(kept.What, keyinst::RejectKept::NotKept);
    EXPECT_EQ(kept.Why, e.dir.path + "/" + c.why);
    EXPECT_TRUE(e.Files() == before) << "a file changed";
    EXPECT_EQ(ReadFile(e / "sub/away"), "the user's file\n");
    EXPECT_EQ(ReadFile(e / "KV.EXE"), e.exe);
  }
}

// Refusals in a row keep every run's changes in KV.REJ, each run named with
// its time, a command changed by both with the later run's keys; a refusal
// that changes nothing leaves KV.REJ as it is; --import KV.REJ makes them.
TEST(RejectFile, RefusalsInARowMergeTheirChanges) {
  const int line_up = keydata::FindCommand("Line up");
  const int line_down = keydata::FindCommand("Line down");
  const int begin_block = keydata::FindCommand("Begin block");
  auto f = [](int n) { return std::string(1, '\0') + static_cast<char>(0x3A + n); };
  Editor e;
  const keydata::KeyList read = MakeList({{"\x05", line_up},
                                          {"\x18", line_down},
                                          {"\x0B"
                                           "B",
                                           begin_block}});
  const keydata::KeyList first = MakeList({{f(5), line_up},
                                           {"\x18", line_down},
                                           {"\x0B"
                                            "B",
                                            begin_block},
                                           {f(6), begin_block}});
  const keydata::KeyList second = MakeList({{"\x05", line_up},
                                            {f(8), line_down},
                                            {"\x0B"
                                             "B",
                                             begin_block},
                                            {f(7), begin_block}});
  const std::string rej = e / "KV.REJ";
  ASSERT_EQ(keyinst::WriteRejectFile(rej, read, first, 1798761600).What, keyinst::RejectKept::Kept);
  ASSERT_EQ(keyinst::WriteRejectFile(rej, read, second, 1798761661).What, keyinst::RejectKept::Kept);
  const std::string text = ReadFile(rej);
  EXPECT_EQ(text,
            "# Key changes that voltkeys did not write into KV.EXE, because another\n"
            "# program was updating it or had changed it.  voltkeys --import KV.REJ\n"
            "# makes them again, on KV.EXE as it is now.\n"
            "# Run of 2027-01-01 00:00:00 UTC:\n"
            "Line up = <F5>\n"
            "# Run of 2027-01-01 00:01:01 UTC:\n"
            "Line down = <F8>\n"
            "Begin block = <CtrlK>B <F7>\n")
      << text;
  // Nothing changed: KV.REJ as it was.
  EXPECT_EQ(keyinst::WriteRejectFile(rej, read, read, 1798761722).What, keyinst::RejectKept::Nothing);
  EXPECT_EQ(ReadFile(rej), text);
  OptionRun imported = e.Run({"--import", "KV.REJ"});
  ASSERT_EQ(imported.code, 0) << imported.err;
  OptionRun now = e.Run({"--export", "-"});
  EXPECT_NE(now.out.find("\nLine up = <F5>\n"), std::string::npos) << now.out;
  EXPECT_NE(now.out.find("\nLine down = <F8>\n"), std::string::npos) << now.out;
  EXPECT_NE(now.out.find("\nBegin block = <CtrlK>B <F7>\n"), std::string::npos) << now.out;
}

// A FIFO (and, as root, a character device made with mknod) named as the
// output of --export or --sheet stays what it is, and the FIFO's reader
// gets exactly what the file would have held.
TEST(DevicesAndFifos, WrittenInPlaceNeverReplaced) {
  for (const char* option : {"--export", "--sheet"}) {
    SCOPED_TRACE(option);
    Editor e;
    OptionRun plain = e.Run({option, "-"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    ASSERT_GT(plain.out.size(), 1000u);
    ASSERT_EQ(mkfifo((e / "out.fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("out.fifo", (e / "link.fifo").c_str()), 0);
    for (const char* name : {"out.fifo", "link.fifo"}) {
      SCOPED_TRACE(name);
      pid_t reader = Drain(e / "out.fifo", e.dir.path + ".got");
      OptionRun r = e.Run({option, name});
      Wait(reader);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(ReadFile(e.dir.path + ".got"), plain.out);
      EXPECT_EQ(KindOf(e / "out.fifo"), 'p');
      unlink((e.dir.path + ".got").c_str());
    }
    EXPECT_TRUE(ReadFile(e / "KV.EXE") == e.exe) << "KV.EXE changed";
    EXPECT_EQ(ListDir(e.dir.path).size(), 4u);  // KV.EXE, KV.TXT and the two: no temporary file
  }
}

TEST(DevicesAndFifos, ACharacterDeviceStaysADevice) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a device node with mknod";
  for (const char* option : {"--export", "--sheet"}) {
    SCOPED_TRACE(option);
    Editor e;
    ASSERT_EQ(mknod((e / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // as /dev/null
    ASSERT_EQ(mknod((e / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);  // as /dev/full
    OptionRun r = e.Run({option, "null"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(KindOf(e / "null"), 'c');
    OptionRun full = e.Run({option, "full"});
    EXPECT_EQ(full.code, 2);
    EXPECT_EQ(
        full.err,
        "voltkeys: full: No space left on device; what was sent before the failure is all that was written\n");
    EXPECT_EQ(KindOf(e / "full"), 'c');
    EXPECT_EQ(ListDir(e.dir.path).size(), 4u);
  }
}

// "-" is stdout for --export and --sheet, and stdin for --import, --diff
// and --keys; a pipe as /dev/stdin reads as well as a file.
TEST(StandardStreams, DashAndPipes) {
  Editor e;
  Proc exported = Spawn(VOLTKEYS_BIN, {"--export", "-"}, e.dir.path);
  ASSERT_EQ(exported.code, 0) << exported.err;
  EXPECT_NE(exported.out.find("Begin block = <CtrlK>B <F7>\n"), std::string::npos);
  EXPECT_EQ(Spawn(VOLTKEYS_BIN, {"--export"}, e.dir.path).out, exported.out);
  Proc sheet = Spawn(VOLTKEYS_BIN, {"--sheet", "-"}, e.dir.path);
  EXPECT_EQ(sheet.code, 0) << sheet.err;
  EXPECT_EQ(sheet.out.rfind("<!DOCTYPE html>", 0), 0u) << sheet.out.substr(0, 40);
  EXPECT_FALSE(FileExists(e / "-"));
  // A standard output that cannot take it: one message, with the reason.
  for (const char* option : {"--export", "--sheet"}) {
    Proc full = Spawn(VOLTKEYS_BIN, {option, "-"}, e.dir.path, nullptr, [] {
      int f = open("/dev/full", O_WRONLY);
      if (f >= 0) dup2(f, 1);
    });
    EXPECT_EQ(full.code, 2) << option;
    EXPECT_EQ(full.err, "voltkeys: error writing the output: No space left on device\n") << option;
  }

  std::string changed = "Begin block = <CtrlK>B <F9>\n";
  for (const char* name : {"-", "/dev/stdin"}) {
    SCOPED_TRACE(name);
    Proc diff = Spawn(VOLTKEYS_BIN, {"--diff", name}, e.dir.path, &changed);
    EXPECT_EQ(diff.code, 1) << diff.err;
    EXPECT_EQ(diff.out, std::string("--- KV.EXE\n+++ ") + name +
                            "\n-Begin block = <CtrlK>B <F7>\n+Begin block = <CtrlK>B <F9>\n");
    Proc listed = Spawn(VOLTKEYS_BIN, {"--list", "--keys", name}, e.dir.path, &changed);
    EXPECT_EQ(listed.code, 0) << listed.err;
    size_t line = listed.out.find("\nBegin block ");
    ASSERT_NE(line, std::string::npos) << listed.out;
    std::string begin = listed.out.substr(line + 1, listed.out.find('\n', line + 1) - line - 1);
    EXPECT_NE(begin.find("<CtrlK>B"), std::string::npos) << begin;
    EXPECT_NE(begin.find("<F9>"), std::string::npos) << begin;
  }
  // A whole export through a pipe, larger than a pipe holds, diffs clean.
  Proc same = Spawn(VOLTKEYS_BIN, {"--diff", "-"}, e.dir.path, &exported.out);
  EXPECT_EQ(same.code, 0) << same.err;
  Proc imported = Spawn(VOLTKEYS_BIN, {"--import", "-"}, e.dir.path, &changed);
  EXPECT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(Spawn(VOLTKEYS_BIN, {"--diff", "-"}, e.dir.path, &changed).code, 0);
  EXPECT_TRUE(ReadFile(e / "KV.EXE") != e.exe);
  EXPECT_FALSE(FileExists(e / "-"));

  std::string line = "SET KVCFG=11110001111111000110010011011111111U\r\n";
  Proc explained = Spawn(VOLTENV_BIN, {"--explain", "-"}, e.dir.path, &line);
  EXPECT_EQ(explained.code, 0) << explained.err;
  EXPECT_EQ(explained.out.rfind("SET KVCFG=11110001111111000110010011011111111U\nkey  option", 0), 0u)
      << explained.out;
}

// A stop request while the run waits in the open of a FIFO that nobody
// writes ends it with 128 + 15, for every option that reads a file.
TEST(StopRequest, WhileBlockedInAnOpen) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {VOLTKEYS_BIN, {"--import", "ff"}},         {VOLTKEYS_BIN, {"--diff", "ff"}},
      {VOLTKEYS_BIN, {"--check-help", "ff"}},     {VOLTKEYS_BIN, {"--list", "--exe", "ff"}},
      {VOLTKEYS_BIN, {"--list", "--keys", "ff"}}, {VOLTKEYS_BIN, {"--show-help", "--hlp", "ff"}},
      {VOLTENV_BIN, {"--explain", "ff"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Editor e;
    ASSERT_EQ(mkfifo((e / "ff").c_str(), 0644), 0);
    bool blocked = false;
    std::chrono::steady_clock::time_point stopped;
    Proc p = Spawn(c.program, c.args, e.dir.path, nullptr, nullptr, [&](pid_t pid) {
      blocked = WaitBlockedInOpen(pid);
      stopped = std::chrono::steady_clock::now();
      kill(pid, SIGTERM);
    });
    EXPECT_TRUE(blocked);
    EXPECT_EQ(p.code, 128 + SIGTERM) << p.err;
    EXPECT_EQ(p.err, "");
    // It ends on the request, not on something else later: generously
    // soon after it, far below the tests' own time limit.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count(), 30.0);
    EXPECT_TRUE(ReadFile(e / "KV.EXE") == e.exe);
    EXPECT_EQ(ListDir(e.dir.path).size(), 3u);
  }
}

// --sheet never uses a name of its own beside FILE: a link planted as
// FILE.part (or any such name) is not followed and stays, and its target
// is not touched.
TEST(SheetOutput, APlantedPartLinkIsNeverFollowed) {
  Editor e;
  WriteFile(e / "victim", "victim's bytes");
  ASSERT_EQ(symlink("victim", (e / "keys.html.part").c_str()), 0);
  OptionRun r = e.Run({"--sheet", "keys.html"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(e / "victim"), "victim's bytes");
  char target[64] = {};
  ASSERT_GT(readlink((e / "keys.html.part").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "victim");
  EXPECT_EQ(ReadFile(e / "keys.html").rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(ListDir(e.dir.path).size(), 5u);
}

namespace {

// A host of the option run that halts with 128 + 15 at its stop_at-th safe
// point, as a stop request then would; every step of file work passes one.
struct StopAtHost : pc::Host {
  long stop_at = 0, ticks = 0;
  void Present(pc::Machine&) override {}
  void Poll(pc::Machine&, int) override { pc::Halt(1); }
  void Tick(pc::Machine& m) override {
    m.work_since_safe_point = pc::kSafePointWork;
    if (++ticks >= stop_at && m.stop_deferred == 0) pc::Halt(128 + SIGTERM);
  }
};

}  // namespace

// A stop at each safe point of --sheet and --export in turn: the output is
// its old content or the whole new one, and nothing else is left.
TEST(SheetOutput, AStopAnywhereLeavesTheOldFileOrTheWholeNewOne) {
  for (const char* option : {"--sheet", "--export"}) {
    SCOPED_TRACE(option);
    Editor e;
    OptionRun whole = e.Run({option, "-"});
    ASSERT_EQ(whole.code, 0);
    int stopped = 0;
    for (long n = 1;; ++n) {
      SCOPED_TRACE(n);
      WriteFile(e / "out", "old");
      OptionSetup setup;
      setup.plain = [&](std::function<int()> entry) {
        pc::Machine m;
        m.cwd = e.dir.path;
        pc::PowerOn(m);
        m.work_since_safe_point = pc::kSafePointWork;  // every step of file work a safe point
        StopAtHost host;
        host.stop_at = n;
        return pc::RunProgram(m, host, entry);
      };
      int code = RunVoltkeysOptions(e.dir.path, {option, "out"}, setup).code;
      std::string now = ReadFile(e / "out");
      EXPECT_EQ(ListDir(e.dir.path).size(), 3u);
      if (code == 0) {
        EXPECT_EQ(now, whole.out);
        break;
      }
      EXPECT_EQ(code, 128 + SIGTERM);
      EXPECT_EQ(now, "old");
      ++stopped;
      ASSERT_LT(n, 10000);
    }
    EXPECT_GE(stopped, 2);  // at least once in the reading of KV.EXE and once in the writing
  }
}

// A help file that never ends is read no further than its index and its
// sections allow: it ends at once with a message, in little memory.
TEST(BoundedReads, ShowHelpOnDevZeroUnderAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
#endif
  Editor e;
  Proc p = Spawn(VOLTKEYS_BIN, {"--show-help", "--hlp", "/dev/zero"}, e.dir.path, nullptr, [] {
    struct rlimit lim = {64u << 20, 64u << 20};
    setrlimit(RLIMIT_AS, &lim);
  });
  EXPECT_LT(p.seconds, 5.0);
  EXPECT_EQ(p.code, 2);
  EXPECT_EQ(p.err.find("Runtime error"), std::string::npos) << p.err;
  EXPECT_NE(p.err.find("/dev/zero"), std::string::npos) << p.err;
}

// A key file that cannot be written is named with its reason, not as a
// seek error of KV.EXE; nothing is written.
TEST(ImportFailure, TheKeyFileIsNamedWithItsReason) {
  Editor e;
  WriteFile(e / "edit.txt", "Begin block = <CtrlK>B <F9>\n");
  auto before = e.Files();
  Proc p = Spawn(VOLTKEYS_BIN, {"--import", "edit.txt"}, e.dir.path, nullptr, [] {
    struct rlimit lim = {1024, 1024};  // less than the key file's 1025 bytes
    setrlimit(RLIMIT_FSIZE, &lim);
  });
  EXPECT_EQ(p.code, 2);
  // Found before anything is written, for each file the limit stops.
  EXPECT_EQ(p.err,
            "voltkeys: KVKEYF.ILE: File too large: 1025 bytes, the file size limit (ulimit -f) is 1024\n"
            "voltkeys: KV.EXE: File too large: 5148 bytes, the file size limit (ulimit -f) is 1024\n"
            "voltkeys: KV.HLP: File too large: 1362 bytes, the file size limit (ulimit -f) is 1024\n"
            "voltkeys: nothing was written\n");
  EXPECT_TRUE(e.Files() == before) << "a file changed";
}

// A control character in a name (a newline from a script's quoting) would
// come out as a glyph of the PC's character set in the host's name: the
// name is refused and nothing is made.
TEST(FileNames, AControlCharacterIsRefused) {
  for (const char* option : {"--export", "--sheet", "--diff", "--import"}) {
    SCOPED_TRACE(option);
    Editor e;
    OptionRun r = e.Run({option, "new\nline.txt"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err,
              "voltkeys: the name new\\x0Aline.txt has a control character, which DOS file names cannot "
              "hold; nothing was done\n");
    EXPECT_EQ(ListDir(e.dir.path).size(), 2u);
  }
}

// /dev/stdout names the stream the shell opened: after ">>" the export is
// appended to what the file held, not put in its place.
TEST(StandardStreams, DevStdoutIsTheStreamEvenWhenItIsAFile) {
  Editor e;
  OptionRun plain = e.Run({"--export", "-"});
  std::string log = e.dir.path + ".log";
  WriteFile(log, "first line\n");
  Proc p = Spawn(VOLTKEYS_BIN, {"--export", "/dev/stdout"}, e.dir.path, nullptr, [&] {
    int fd = open(log.c_str(), O_WRONLY | O_APPEND);
    dup2(fd, 1);
    close(fd);
  });
  EXPECT_EQ(p.code, 0) << p.err;
  EXPECT_EQ(ReadFile(log), "first line\n" + plain.out);
  unlink(log.c_str());
}
