// Two programs updating one KV.EXE at once: the real voltkeys --import runs
// and the interactive installer (headless, in a process of its own) started
// in pairs, with readers looking on the whole time.  Every change ends up
// in KV.EXE, the key file and KV.HLP together, or is refused with KV.REJ
// written; a reader never sees the three files of two different updates.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "helpc/helpcheck.h"
#include "keydata/commands.h"
#include "keydata/keylist.h"
#include "keydata/keymaptext.h"
#include "keydata/keytext.h"
#include "keyinst/installer.h"
#include "pc/lock.h"
#include "pc/machine.h"
#include "tests/harness.h"

extern char** environ;

using namespace testing_kv;

namespace {

constexpr size_t kListAt = 4096 + 28;  // where SimpleExe puts the KeyList
const int kBeginBlock = keydata::FindCommand("Begin block");
const int kEndBlock = keydata::FindCommand("End block");
const int kWordLeft = keydata::FindCommand("Word left");
const char* kChanged = "KV.EXE was changed by another program; nothing was written";

// Each watched command's help names its two keys: "K <primary> / <secondary> .".
std::string HelpSource() {
  std::string text;
  for (int code : {kBeginBlock, kEndBlock, kWordLeft}) {
    std::string c = std::to_string(code);
    text += "@" + c + "\r\nK \x10" + c + " / \x13" + c + " .\r\n";
  }
  return text;
}

std::string StartExe() {
  return SimpleExe(MakeList({{"\x0B"
                              "B",
                              kBeginBlock},
                             {"\x0B"
                              "K",
                              kEndBlock},
                             {"\x01", kWordLeft}}));
}

std::string Extended(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }
std::string F(int n) { return Extended(0x3A + n); }  // F1 to F10
std::string ShiftF(int n) { return Extended(0x53 + n); }
std::string CtrlF(int n) { return Extended(0x5D + n); }
std::string AltF(int n) { return Extended(0x67 + n); }

std::string SlotText(const keydata::KeySlot& slot) {
  return slot.Keys.empty() ? "(None)" : keydata::KeyText(slot).str();
}

// The watched commands' keys in a table, as one text.
std::string Describe(const keydata::CommandSet& t) {
  std::string s;
  for (int code : {kBeginBlock, kEndBlock, kWordLeft})
    s += SlotText(t[code].Primary) + " / " + SlotText(t[code].Secondary) + ";";
  return s;
}

std::string DescribeList(const std::string& bytes) {
  if (bytes.size() < 1024) return "(short)";
  keydata::KeyList list{};
  std::copy(bytes.begin(), bytes.begin() + 1024, list.begin());
  keydata::CommandSet t;
  keydata::InitCommandTable(t);
  keydata::DecodeKeyList(list, t);
  return Describe(t);
}

// The keys that KV.HLP's help of each watched command names.
std::string DescribeHelp(const std::string& bytes) {
  helpc::HelpFileView view = helpc::ReadHelpFile(bytes);
  std::string s;
  for (int code : {kBeginBlock, kEndBlock, kWordLeft}) {
    std::string line = "(no section)";
    for (const helpc::HelpSection& sec : view.Sections)
      if (sec.Code == code && !sec.Pages.empty() && !sec.Pages[0].Lines.empty()) line = sec.Pages[0].Lines[0];
    std::string plain;
    for (char c : line)
      if (c != '\x02' && c != '\x03') plain += c;
    if (plain.size() > 4 && plain.substr(0, 2) == "K " && plain.substr(plain.size() - 2) == " .")
      plain = plain.substr(2, plain.size() - 4);
    s += plain + ";";
  }
  return s;
}

struct Seen {
  std::string exe, keys, help;
};

Seen Look(const std::string& dir) {
  std::string exe = ReadFile(dir + "/KV.EXE");
  return {DescribeList(exe.size() > kListAt ? exe.substr(kListAt, 1024) : ""),
          DescribeList(ReadFile(dir + "/KVKEYF.ILE")), DescribeHelp(ReadFile(dir + "/KV.HLP"))};
}

std::string ImportText(int code, const std::string& keys) {
  keydata::CommandSet t;
  keydata::InitCommandTable(t);
  t[code].Primary.Keys.Assign(keys);
  return keydata::KeyMapTextLine(t, code) + "\n";
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& err_file) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

pid_t Import(const std::string& dir, const std::string& text_file, const std::string& err_file) {
  return Spawn({VOLTKEYS_BIN, "--exe", dir + "/KV.EXE", "--import", text_file}, err_file);
}

// The interactive installer in a process of its own: Word left's primary
// key set to keys on the assignment screen, then W.
pid_t Interactive(const std::string& dir, const std::string& key_name) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  RunResult r;
  r.may_end_early = true;
  r.h.Press("Enter Enter Down Down Enter c " + key_name + " Enter Esc c w");
  RunIn(r, keyinst::VoltkeysMain, dir);
  _exit(r.code);
}

// A reader in a process of its own that keeps to the lock: it looks at the
// three files under a shared lock until the stop file appears, and ends
// with 0 when every look agreed (1 otherwise); each look is counted in
// looks_file.
pid_t Reader(const std::string& dir, const std::string& stop_file, const std::string& looks_file) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  long looks = 0, torn = 0;
  while (!FileExists(stop_file)) {
    pc::LockHold hold;
    if (pc::TakeLock(hold, dir + "/KV.EXE", pc::LockMode::Shared) != 0) continue;
    Seen s = Look(dir);
    pc::DropLock(hold);
    ++looks;
    if (s.exe != s.keys || s.exe != s.help) ++torn;
    usleep(500);  // a gap for the writers, as readers run now and then
  }
  WriteFile(looks_file, std::to_string(looks) + " " + std::to_string(torn));
  _exit(torn == 0 ? 0 : 1);
}

// The real program as a reader: --diff of KV.EXE against the key file
// must find them equal every time.
pid_t DiffReader(const std::string& dir, const std::string& stop_file, const std::string& looks_file) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  long looks = 0, differ = 0;
  const std::string err_file = looks_file + ".err";
  while (!FileExists(stop_file)) {
    int rc = WaitExit(
        Spawn({VOLTKEYS_BIN, "--exe", dir + "/KV.EXE", "--diff", dir + "/KVKEYF.ILE"}, err_file));
    // A run that found the lock held past its wait read nothing: no look,
    // and no disagreement either.
    if (rc == 2 &&
        ReadFile(err_file) == "voltkeys: KV.EXE is being updated by another program; nothing was read\n")
      continue;
    ++looks;
    if (rc != 0) ++differ;
  }
  WriteFile(looks_file, std::to_string(looks) + " " + std::to_string(differ));
  _exit(differ == 0 ? 0 : 1);
}

}  // namespace

TEST(TwoWriters, PairsOfUpdatesAtOnceLoseNothing) {
  TempDir d;
  WriteFile(d / "KV.EXE", StartExe());
  WriteFile(d / "KV.TXT", HelpSource());
  WriteFile(d / "first.txt", ImportText(kBeginBlock,
                                        "\x0B"
                                        "B"));
  ASSERT_EQ(WaitExit(Import(d.path, d / "first.txt", d / "first.err")), 0) << ReadFile(d / "first.err");
  {
    Seen s = Look(d.path);
    ASSERT_EQ(s.exe, s.keys);
    ASSERT_EQ(s.exe, s.help);
  }
  const std::string stop = d / "stop";
  pid_t reader = Reader(d.path, stop, d / "looks");
  pid_t diff_reader = DiffReader(d.path, stop, d / "diffs");

  constexpr int kRounds = 60;
  int refused = 0, both_written = 0;
  // The rounds in a function of their own, so that a failed assertion in
  // one still stops the readers below.
  auto rounds = [&] {
    for (int i = 0; i < kRounds; ++i) {
      SCOPED_TRACE(testing::Message() << "round " << i);
      const int n = i % 10 + 1;
      struct Writer {
        int code;
        std::string keys;
        bool interactive;
        pid_t pid;
        int rc;
      };
      std::vector<Writer> w;
      w.push_back({kBeginBlock, F(n), false, -1, -1});
      switch (i % 3) {
        case 0: w.push_back({kEndBlock, ShiftF(n), false, -1, -1}); break;   // two commands
        case 1: w.push_back({kWordLeft, AltF(n), true, -1, -1}); break;      // and the interactive run
        case 2: w.push_back({kBeginBlock, CtrlF(n), false, -1, -1}); break;  // the same command
      }
      for (size_t k = 0; k < w.size(); ++k) {
        if (w[k].interactive) continue;
        WriteFile(d / ("w" + std::to_string(k) + ".txt"), ImportText(w[k].code, w[k].keys));
      }
      for (size_t k = 0; k < w.size(); ++k) {
        w[k].pid = w[k].interactive ? Interactive(d.path, "Alt+F" + std::to_string(n))
                                    : Import(d.path, d / ("w" + std::to_string(k) + ".txt"),
                                             d / ("w" + std::to_string(k) + ".err"));
      }
      for (Writer& x : w) x.rc = WaitExit(x.pid);
      Seen now = Look(d.path);
      EXPECT_EQ(now.exe, now.keys);
      EXPECT_EQ(now.exe, now.help);
      keydata::CommandSet t;
      keydata::InitCommandTable(t);
      std::string exe = ReadFile(d / "KV.EXE");
      keydata::KeyList list{};
      std::copy(exe.begin() + kListAt, exe.begin() + kListAt + 1024, list.begin());
      keydata::DecodeKeyList(list, t);
      int written = 0;
      for (size_t k = 0; k < w.size(); ++k) {
        const Writer& x = w[k];
        const int refusal = x.interactive ? 1 : 2;
        ASSERT_TRUE(x.rc == 0 || x.rc == refusal)
            << x.rc << " " << ReadFile(d / ("w" + std::to_string(k) + ".err"));
        if (x.rc == 0) {
          ++written;
          // Written, and still there unless the other run of the pair wrote
          // the same command after it.
          const Writer& other = w[1 - k];
          bool overwritten = other.code == x.code && other.rc == 0 &&
                             t[x.code].Primary.Keys.str() == other.keys;
          EXPECT_TRUE(t[x.code].Primary.Keys.str() == x.keys || overwritten) << k;
        } else {
          ++refused;
          std::string rej = ReadFile(d / "KV.REJ");
          EXPECT_NE(rej.find(ImportText(x.code, x.keys)), std::string::npos) << rej;
          unlink((d / "KV.REJ").c_str());
        }
      }
      if (written == 2) ++both_written;
    }
  };
  rounds();
  WriteFile(stop, "");
  EXPECT_EQ(WaitExit(reader), 0) << ReadFile(d / "looks");
  EXPECT_EQ(WaitExit(diff_reader), 0) << ReadFile(d / "diffs");
  long looks = 0, torn = 0, diffs = 0, differ = 0;
  std::sscanf(ReadFile(d / "looks").c_str(), "%ld %ld", &looks, &torn);
  std::sscanf(ReadFile(d / "diffs").c_str(), "%ld %ld", &diffs, &differ);
  EXPECT_GT(looks, kRounds);  // the readers did look meanwhile
  EXPECT_GT(diffs, 5);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(differ, 0);
  // The imports wait for each other: most pairs write both.  The
  // interactive run read KV.EXE before an import that went first, and so is
  // refused then, with its change in KV.REJ.
  EXPECT_GT(both_written, kRounds / 3);
  RecordProperty("refused", refused);
  std::printf("%d rounds: %d with both written, %d refused; readers looked %ld + %ld times\n", kRounds,
              both_written, refused, looks, diffs);
}

// The installer is open while an import ends: its W then must not put the
// old keys back.  It refuses, keeps its own change in KV.REJ and says so on
// its last line; an import of KV.REJ then makes that change on top of the
// other one.
TEST(TwoWriters, AnImportWhileTheInstallerIsOpenIsNotUndoneByW) {
  TempDir d;
  WriteFile(d / "KV.EXE", StartExe());
  WriteFile(d / "KV.TXT", HelpSource());
  WriteFile(d / "b.txt", ImportText(kBeginBlock, F(5)));
  int import_rc = -1;
  RunResult r;
  r.h.Press("Enter Enter Down Down Enter c Alt+F3 Enter Esc c")
      .Then([&](pc::Machine&) { import_rc = WaitExit(Import(d.path, d / "b.txt", d / "b.err")); })
      .Press("w");
  RunIn(r, keyinst::VoltkeysMain, d.path);
  EXPECT_EQ(import_rc, 0) << ReadFile(d / "b.err");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(term::RowText(r.m, 2).substr(0, 58), kChanged);
  std::string last = term::RowText(r.m, 3);
  while (!last.empty() && last.back() == ' ') last.pop_back();
  EXPECT_EQ(last, "This run's changes are kept in KV.REJ; voltkeys --import KV.REJ applies them");
  Seen s = Look(d.path);
  EXPECT_EQ(s.exe, "<F5> / (None);<CtrlK>K / (None);<CtrlA> / (None);");
  EXPECT_EQ(s.keys, s.exe);
  EXPECT_EQ(s.help, s.exe);
  // Only the run's own change, not the import's keys as the run had read them.
  std::string rej = ReadFile(d / "KV.REJ");
  EXPECT_NE(rej.find(ImportText(kWordLeft, AltF(3))), std::string::npos) << rej;
  EXPECT_EQ(rej.find("Begin block"), std::string::npos) << rej;
  ASSERT_EQ(WaitExit(Import(d.path, d / "KV.REJ", d / "rej.err")), 0) << ReadFile(d / "rej.err");
  s = Look(d.path);
  EXPECT_EQ(s.exe, "<F5> / (None);<CtrlK>K / (None);<AltF3> / (None);");
  EXPECT_EQ(s.keys, s.exe);
  EXPECT_EQ(s.help, s.exe);
}

// A program that ignores the lock (the editor under an emulator, a tool)
// rewrites the keys in KV.EXE in place while the list is shown: same
// marker, same length, other keys.  W then writes nothing and keeps its
// own change in KV.REJ.
TEST(TwoWriters, KeysRewrittenInPlaceBetweenTheReadAndTheWrite) {
  TempDir d;
  WriteFile(d / "KV.EXE", StartExe());
  WriteFile(d / "KV.TXT", HelpSource());
  std::string theirs;
  RunResult r;
  r.h.Press("Enter Enter Down Down Enter c Alt+F3 Enter Esc c")
      .Then([&](pc::Machine&) {
        std::string exe = ReadFile(d / "KV.EXE");
        keydata::KeyList list = MakeList({{F(7), kBeginBlock},
                                          {"\x0B"
                                           "K",
                                           kEndBlock},
                                          {"\x01", kWordLeft}});
        exe.replace(kListAt, 1024, ListBytes(list).substr(0, 1024));
        theirs = exe;
        int fd = open((d / "KV.EXE").c_str(), O_WRONLY);  // in place: the same file
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, exe.data() + kListAt, 1024, kListAt), 1024);
        close(fd);
      })
      .Press("w");
  RunIn(r, keyinst::VoltkeysMain, d.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(term::RowText(r.m, 2).substr(0, 58), kChanged);
  EXPECT_TRUE(ReadFile(d / "KV.EXE") == theirs);
  EXPECT_FALSE(FileExists(d / "KVKEYF.ILE"));
  EXPECT_FALSE(FileExists(d / "KV.HLP"));
  std::string rej = ReadFile(d / "KV.REJ");
  EXPECT_NE(rej.find(ImportText(kWordLeft, AltF(3))), std::string::npos) << rej;
  ASSERT_EQ(WaitExit(Import(d.path, d / "KV.REJ", d / "rej.err")), 0) << ReadFile(d / "rej.err");
  Seen s = Look(d.path);
  EXPECT_EQ(s.exe, "<F7> / (None);<CtrlK>K / (None);<AltF3> / (None);");
  EXPECT_EQ(s.keys, s.exe);
  EXPECT_EQ(s.help, s.exe);
}

// Another run holds the lock past the wait: an import gives up after it,
// writes nothing but KV.REJ and says where its change is; a reader gives up
// too, and says that it read nothing.
TEST(TwoWriters, ALockHeldPastTheWaitIsReported) {
  TempDir d;
  WriteFile(d / "KV.EXE", StartExe());
  WriteFile(d / "KV.TXT", HelpSource());
  WriteFile(d / "b.txt", ImportText(kBeginBlock, F(5)));
  std::fflush(nullptr);
  pid_t holder = fork();
  if (holder == 0) {
    pc::LockHold hold;
    if (pc::TakeLock(hold, d / "KV.EXE", pc::LockMode::Exclusive) != 0) _exit(1);
    WriteFile(d / "held", "");
    sleep(30);
    _exit(0);
  }
  for (int i = 0; i < 5000 && !FileExists(d / "held"); ++i) usleep(1000);
  ASSERT_TRUE(FileExists(d / "held"));
  const std::string before = ReadFile(d / "KV.EXE");
  auto start = std::chrono::steady_clock::now();
  pid_t importer = Import(d.path, d / "b.txt", d / "b.err");
  pid_t lister = Spawn({VOLTKEYS_BIN, "--exe", d / "KV.EXE", "--list"}, d / "list.err");
  int import_rc = WaitExit(importer), list_rc = WaitExit(lister);
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                      start);
  kill(holder, SIGKILL);
  WaitExit(holder);
  EXPECT_GE(waited.count(), pc::kLockWaitMs);
  EXPECT_LT(waited.count(), 4 * pc::kLockWaitMs);  // one wait each, not one per step
  EXPECT_EQ(import_rc, 2);
  EXPECT_EQ(ReadFile(d / "b.err"),
            "voltkeys: KV.EXE is being updated by another program; nothing was written\n"
            "voltkeys: this run's changes are kept in " +
                d / "KV.REJ" + "; voltkeys --import " + d / "KV.REJ" + " applies them\n");
  EXPECT_EQ(list_rc, 2);
  EXPECT_EQ(ReadFile(d / "list.err"),
            "voltkeys: KV.EXE is being updated by another program; nothing was read\n");
  EXPECT_TRUE(ReadFile(d / "KV.EXE") == before);
  EXPECT_FALSE(FileExists(d / "KVKEYF.ILE"));
  EXPECT_FALSE(FileExists(d / "KV.HLP"));
  EXPECT_NE(ReadFile(d / "KV.REJ").find(ImportText(kBeginBlock, F(5))), std::string::npos);
  // The lock went with the process that held it: the same import now writes.
  ASSERT_EQ(WaitExit(Import(d.path, d / "KV.REJ", d / "rej.err")), 0) << ReadFile(d / "rej.err");
  EXPECT_EQ(Look(d.path).exe, "<F5> / (None);<CtrlK>K / (None);<CtrlA> / (None);");
}
