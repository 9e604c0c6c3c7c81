// The real programs in a pseudo-terminal, typed at as a terminal types and
// read back through a terminal emulator (libvterm).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "tests/harness.h"
#include "tests/ptyharness.h"

using namespace testing_kv;

namespace {

int FgIndex(const VTermScreenCell& c) { return VTERM_COLOR_IS_INDEXED(&c.fg) ? c.fg.indexed.idx : -1; }
int BgIndex(const VTermScreenCell& c) { return VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : -1; }

struct DemoDir {
  TempDir dir;
  DemoDir() {
    WriteFile(dir / "KV.EXE", ReadFile(std::string(DEMO_DIR) + "/KV.EXE"));
    WriteFile(dir / "KV.TXT", ReadFile(std::string(DEMO_SRC) + "/KV.TXT"));
  }
};

}  // namespace

TEST(Terminal, FatalMessageStaysReadableAndModesComeBack) {
  TempDir d;
  Pty t({VOLTKEYS_BIN}, d.path);
  EXPECT_EQ(t.Wait(), 1);
  bool found = false;
  for (int r = 1; r <= 25; ++r) found |= t.Row(r).find("Executable file KV.EXE not found") != std::string::npos;
  EXPECT_TRUE(found);
  struct termios now;
  ASSERT_EQ(tcgetattr(t.fd, &now), 0);
  EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG), t.initial.c_lflag & (ECHO | ICANON | ISIG));
}

TEST(Terminal, VoltkeysBrowseRecordAndUpdate) {
  DemoDir demo;
  std::string exe_before = ReadFile(demo.dir / "KV.EXE");
  Pty t({VOLTKEYS_BIN}, demo.dir.path);
  ASSERT_TRUE(t.WaitText(3, "Are you using an Enhanced style keyboard"));
  EXPECT_EQ(t.Row(1).substr(0, 3 * 27), [] {
    std::string s;
    for (int i = 0; i < 27; ++i) s += "═";
    return s;
  }());
  t.Key(VTERM_KEY_ENTER);
  t.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(t.WaitText(4, "Character left"));
  EXPECT_NE(t.Row(2).find("↑-↓-scroll  PgUp-PgDn-page  ◄┘-modify"), std::string::npos);
  EXPECT_EQ(FgIndex(t.Cell(4, 1)), 11);  // HeadingAttr: yellow on black
  EXPECT_EQ(FgIndex(t.Cell(1, 1)), 11);
  for (int i = 0; i < 22; ++i) t.Key(VTERM_KEY_DOWN);
  ASSERT_TRUE(t.WaitText(25, "Bottom of block"));
  EXPECT_EQ(t.Cursor().row, 24);
  t.Key(VTERM_KEY_HOME);
  ASSERT_TRUE(t.WaitText(4, "Character left"));
  t.Key(VTERM_KEY_DOWN);
  t.Key(VTERM_KEY_DOWN);
  t.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(t.WaitText(1, "Command"));
  t.Type("c");
  t.Key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(9)));
  ASSERT_TRUE(t.WaitText(6, "<F9>"));
  // Scroll Lock through the prefix key: Ctrl+^ then S.
  t.Type("^", VTERM_MOD_CTRL);
  t.Type("s");
  ASSERT_TRUE(t.WaitText(1, "Literal"));
  t.Type("^", VTERM_MOD_CTRL);
  t.Type("s");
  ASSERT_TRUE(t.WaitText(1, "Command"));
  // Ctrl+^ twice types Ctrl+^ (<Ctrl^>); after the prefix, another key
  // goes through as it is.
  t.Type("^", VTERM_MOD_CTRL);
  t.Type("^", VTERM_MOD_CTRL);
  t.Type("^", VTERM_MOD_CTRL);
  t.Type("q");
  ASSERT_TRUE(t.WaitText(6, "<F9><Ctrl^>Q"));
  t.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(t.WaitFor([&] { return t.Row(1).find("Command") == std::string::npos; }));
  EXPECT_EQ(FgIndex(t.Cell(6, 31)), 15);  // ModifiedAttr: bright white
  t.Key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(t.WaitText(1, "P to write keyboard map files"));
  t.Type("p");
  ASSERT_TRUE(t.WaitText(1, "W to update KV.EXE and KV.HLP files"));
  t.Type("w");
  EXPECT_EQ(t.Wait(), 0);
  EXPECT_EQ(ReadFile(demo.dir / "KVKEYF.ILE").size(), 1025u);
  EXPECT_TRUE(FileExists(demo.dir / "KV.HLP"));
  EXPECT_NE(ReadFile(demo.dir / "KVKEY.MAP").find("Word left                 <F9>"), std::string::npos);
  std::string exe_after = ReadFile(demo.dir / "KV.EXE");
  ASSERT_EQ(exe_after.size(), exe_before.size());
  size_t first = 0, last = 0;
  for (size_t i = 0; i < exe_after.size(); ++i)
    if (exe_after[i] != exe_before[i]) {
      if (!first) first = i;
      last = i;
    }
  EXPECT_GE(first, 60000u + 28);
  EXPECT_LT(last, 60000u + 28 + 1024);
}

TEST(Terminal, SignalsEndTheRunWithoutWriting) {
  // Where each program may wait: a question, the list, the key recorder, the menu.
  struct Place {
    const char* what;
    bool voltenv;
    int enters;  // Enter keys typed at voltkeys before the signal
    int row;
    const char* shown;
  };
  const Place places[] = {
      {"a question", false, 0, 3, "Are you using an Enhanced"},
      {"the assignment screen", false, 2, 4, "Character left"},
      {"the capture", false, 3, 1, "Command"},
      {"the option menu", true, 0, 1, "Korvanix Environment"},
  };
  for (const Place& p : places) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
      SCOPED_TRACE(testing::Message() << p.what << ", signal " << sig);
      DemoDir demo;
      size_t files = ListDir(demo.dir.path).size();
      Pty t({p.voltenv ? VOLTENV_BIN : VOLTKEYS_BIN}, demo.dir.path);
      if (!p.voltenv) {
        ASSERT_TRUE(t.WaitText(3, "Are you using an Enhanced"));
      }
      for (int i = 0; i < p.enters; ++i) t.Key(VTERM_KEY_ENTER);
      ASSERT_TRUE(t.WaitText(p.row, p.shown));
      kill(t.pid, sig);
      EXPECT_EQ(t.Wait(), 128 + sig);
      EXPECT_EQ(ListDir(demo.dir.path).size(), files);
      struct termios now;
      ASSERT_EQ(tcgetattr(t.fd, &now), 0);
      EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG), t.initial.c_lflag & (ECHO | ICANON | ISIG));
      EXPECT_EQ(now.c_iflag & (ICRNL | IXON), t.initial.c_iflag & (ICRNL | IXON));
    }
  }
}

TEST(Terminal, NoTerminalAtAllSaysSoAndWritesNothing) {
  DemoDir demo;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    if (chdir(demo.dir.path.c_str()) != 0) _exit(126);
    execl(VOLTKEYS_BIN, VOLTKEYS_BIN, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string said;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) said.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
  EXPECT_NE(said.find("terminal"), std::string::npos);
  EXPECT_EQ(ListDir(demo.dir.path).size(), 2u);
}

TEST(Terminal, ResizedBelow80x25AndBackKeepsTheEditAndDropsKeysTypedAtTheNotice) {
  DemoDir demo;
  Pty t({VOLTKEYS_BIN}, demo.dir.path);
  ASSERT_TRUE(t.WaitText(3, "Are you using an Enhanced"));
  t.Key(VTERM_KEY_ENTER);
  t.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(t.WaitText(4, "Character left"));
  t.Key(VTERM_KEY_ENTER);
  t.Type("c");
  t.Key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(5)));
  ASSERT_TRUE(t.WaitText(4, "<F5>"));
  auto resize = [&](int rows, int cols) {
    struct winsize ws = {static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    ioctl(t.fd, TIOCSWINSZ, &ws);
    vterm_set_size(t.vt, rows, cols);
    kill(t.pid, SIGWINCH);
  };
  resize(20, 60);
  ASSERT_TRUE(t.WaitText(1, "at least 80 x 25"));
  EXPECT_TRUE(t.WaitText(3, "Ctrl+C or q ends the program"));
  t.Type("x");  // typed at the notice, unseen: dropped
  t.Key(VTERM_KEY_ESCAPE);
  resize(25, 80);
  ASSERT_TRUE(t.WaitText(4, "<F5>"));
  t.Type("y");
  ASSERT_TRUE(t.WaitText(4, "<F5>Y"));
  EXPECT_NE(t.Row(1).find("Command"), std::string::npos);
  EXPECT_NE(t.Row(2).find("accept edit"), std::string::npos);
  t.Key(VTERM_KEY_ENTER);
  t.Key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(t.WaitText(1, "P to write"));
  t.Type("pw");
  EXPECT_EQ(t.Wait(), 0);
  EXPECT_NE(ReadFile(demo.dir / "KVKEY.MAP").find("Character left            <F5>Y"), std::string::npos);
}

TEST(Terminal, SmallTerminalWaitsUntilResized) {
  DemoDir demo;
  Pty t({VOLTKEYS_BIN}, demo.dir.path, 20, 70);
  ASSERT_TRUE(t.WaitText(1, "at least 80 x 25"));
  struct winsize ws = {25, 80, 0, 0};
  ioctl(t.fd, TIOCSWINSZ, &ws);
  vterm_set_size(t.vt, 25, 80);
  kill(t.pid, SIGWINCH);
  ASSERT_TRUE(t.WaitText(3, "Are you using an Enhanced style keyboard"));
  t.Type("nn");
  ASSERT_TRUE(t.WaitText(4, "Character left"));
  t.Key(VTERM_KEY_ESCAPE);
  t.Type("cq");
  EXPECT_EQ(t.Wait(), 0);
}

TEST(Terminal, VoltenvWritesTheBatchFileAndItsClosingLines) {
  TempDir d;
  Pty t({VOLTENV_BIN}, d.path);
  ASSERT_TRUE(t.WaitText(1, "Korvanix Environment Configuration Utility"));
  EXPECT_TRUE(t.WaitFor([&] { return BgIndex(t.Cell(4, 10)) == 4; }));  // EditAttr: yellow on blue
  t.Type("t");
  ASSERT_TRUE(t.WaitText(10, "t: ENHANCED   :  ON"));
  t.Key(VTERM_KEY_ESCAPE);
  EXPECT_EQ(t.Wait(), 0);
  EXPECT_EQ(ReadFile(d / "kvcfgadd.bat"), "SET KVCFG=11110001111111000111010011011111111U\r\n");
  bool first = false, second = false;
  for (int r = 1; r <= 25; ++r) {
    first |= t.Row(r).find("File KVCFGADD.BAT contains the command") != std::string::npos;
    second |= t.Row(r).find("Add it to the end of AUTOEXEC.BAT") != std::string::npos;
  }
  EXPECT_TRUE(first && second);
}

TEST(Terminal, NoColorRunsAsOnAMonochromeAdapter) {
  TempDir d;
  Pty t({VOLTENV_BIN}, d.path, 25, 80, {"NO_COLOR=1"});
  ASSERT_TRUE(t.WaitText(1, "Korvanix Environment Configuration Utility"));
  // HeadingAttr 0x0F is bold; EditAttr 0x70 is reverse video; no colours.
  EXPECT_TRUE(t.WaitFor([&] { return t.Cell(4, 10).attrs.reverse && t.Cell(1, 15).attrs.bold; }));
  EXPECT_FALSE(t.Cell(1, 15).attrs.reverse);
  t.Key(VTERM_KEY_ESCAPE);
  EXPECT_EQ(t.Wait(), 0);
}

TEST(Terminal, KittyKeyboardProtocolWhereTheTerminalHasIt) {
  DemoDir demo;
  Pty t({VOLTKEYS_BIN}, demo.dir.path);
  t.kitty = true;
  ASSERT_TRUE(t.WaitText(3, "Are you using an Enhanced"));
  EXPECT_NE(t.written.find("\033[>25u"), std::string::npos);  // flags pushed
  t.Type("y");  // the Enhanced reader: Ctrl+Tab is a 101-key keystroke
  t.Key(VTERM_KEY_ENTER);
  t.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(t.WaitText(1, "Command"));
  t.Type("c");
  // Ctrl+Enter and Ctrl+Tab as kitty reports them: keys of their own.
  for (const char* seq : {"\033[13;5u", "\033[9;5u"}) {
    ssize_t w = write(t.fd, seq, strlen(seq));
    ASSERT_GT(w, 0);
    t.Settle();
  }
  ASSERT_TRUE(t.WaitText(4, "<CtrlJ><CtrlTab>"));
  // Scroll Lock as the terminal reports it, then a key with its text.
  auto send = [&](const char* seq) {
    ASSERT_GT(write(t.fd, seq, strlen(seq)), 0);
    t.Settle();
  };
  send("\033[57359u");
  ASSERT_TRUE(t.WaitText(1, "Literal"));
  send("\033[97;1;97u");  // a, kept in lower case in Literal mode
  send("\033[57359u");
  ASSERT_TRUE(t.WaitText(1, "Command"));
  ASSERT_TRUE(t.WaitText(4, "<CtrlJ><CtrlTab>a"));
  ssize_t w = write(t.fd, "\033[27u", 5);  // Esc, unambiguous: ends the capture
  ASSERT_GT(w, 0);
  ASSERT_TRUE(t.WaitFor([&] { return t.Row(1).find("Command") == std::string::npos; }));
  kill(t.pid, SIGTERM);
  EXPECT_EQ(t.Wait(), 128 + SIGTERM);
  EXPECT_NE(t.written.rfind("\033[<u"), std::string::npos);  // and popped at the end
}

TEST(Terminal, HelpAndVersion) {
  TempDir d;
  Pty t({VOLTKEYS_BIN, "--version"}, d.path);
  EXPECT_EQ(t.Wait(), 0);
  EXPECT_NE(t.Row(1).find("voltkeys 4.52"), std::string::npos);
  Pty h({VOLTENV_BIN, "--help"}, d.path);
  EXPECT_EQ(h.Wait(), 0);
  EXPECT_NE(h.Row(1).find("Usage: voltenv"), std::string::npos);
}
