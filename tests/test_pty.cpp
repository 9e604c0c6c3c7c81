// The real programs in a pseudo-terminal, typed at as a terminal types and
// read back through a terminal emulator (libvterm).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "tests/harness.h"
#include "tests/ptyharness.h"

using namespace testing_kv;

namespace {

// Gives -1 for a cell whose foreground is not a palette colour, so a test that expects an index
// fails cleanly and does not read the other form of the colour.
int FgIndex(const VTermScreenCell& c) { return VTERM_COLOR_IS_INDEXED(&c.fg) ? c.fg.indexed.idx : -1; }
int BgIndex(const VTermScreenCell& c) { return VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : -1; }

// A fresh directory holding exactly KV.EXE and KV.TXT. Tests count on this: a listing of 2 files
// means the run wrote nothing new, and a KV.HLP found later can only come from the run.
struct DemoDir {
  TempDir dir;
  DemoDir() {
    WriteFile(dir / "KV.EXE", ReadFile(std::string(DEMO_DIR) + "/KV.EXE"));
    WriteFile(dir / "KV.TXT", ReadFile(std::string(DEMO_SRC) + "/KV.TXT"));
  }
};

// voltkeys's start: the two questions (Enhanced keyboard, Restore
// defaults) answered with the keys of answers, then the assignment list.
bool PastTheQuestions(Pty& t, const std::string& answers = "\r\r") {
  if (!t.WaitText(3, "Are you using an Enhanced")) return false;
  t.Type(answers);
  return t.WaitText(4, "Character left");
}

// A run with no controlling terminal at all, its input /dev/null: its exit
// status (as waitpid gives it) and what it wrote to stdout and stderr.
struct DetachedRun {
  int status = -1;
  std::string said;
};

DetachedRun RunDetached(const std::vector<std::string>& argv, const std::string& dir,
                        const std::function<void()>& in_child = nullptr) {
  DetachedRun r;
  int out[2];
  if (pipe(out) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (in_child) in_child();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) r.said.append(buf, static_cast<size_t>(n));
  close(out[0]);
  waitpid(pid, &r.status, 0);
  return r;
}

}  // namespace

TEST(Terminal, FatalMessageStaysReadableAndModesComeBack) {
  // The directory is empty, so the program stops at once because it finds no KV.EXE.
  TempDir d;
  Pty t({VOLTKEYS_BIN}, d.path);
  EXPECT_EQ(t.Wait(), 1);
  bool found = false;
  // The message may stand on whichever row the cursor was put back to, so all 25 rows are
  // searched. Rows count from 1.
  for (int r = 1; r <= 25; ++r)
    found |= t.Row(r).find("Executable file KV.EXE not found") != std::string::npos;
  EXPECT_TRUE(found);
  struct termios now;
  ASSERT_EQ(tcgetattr(t.fd, &now), 0);
  // Only echo, line editing and signal keys are compared, the local modes a full-screen program
  // has to change and a shell needs back.
  EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG), t.initial.c_lflag & (ECHO | ICANON | ISIG));
}

TEST(Terminal, VoltkeysBrowseRecordAndUpdate) {
  DemoDir demo;
  std::string exe_before = ReadFile(demo.dir / "KV.EXE");
  Pty t({VOLTKEYS_BIN}, demo.dir.path);
  ASSERT_TRUE(t.WaitText(3, "Are you using an Enhanced style keyboard"));
  // Row gives UTF-8, where ═ takes 3 bytes, so 27 columns are the first 81 bytes.
  EXPECT_EQ(t.Row(1).substr(0, 3 * 27), [] {
    std::string s;
    for (int i = 0; i < 27; ++i) s += "═";
    return s;
  }());
  // Two questions come before the list, and Enter takes the default of each.
  t.Key(VTERM_KEY_ENTER);
  t.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(t.WaitText(4, "Character left"));
  EXPECT_NE(t.Row(2).find("↑-↓-scroll  PgUp-PgDn-page  ◄┘-modify"), std::string::npos);
  EXPECT_EQ(FgIndex(t.Cell(4, 1)), 11);  // HeadingAttr: yellow on black
  EXPECT_EQ(FgIndex(t.Cell(1, 1)), 11);
  // The first command stands on row 4, and rows 4 to 25 hold 22 lines. The 22nd Down therefore
  // asks for a 23rd line, and the list has to scroll to show it.
  for (int i = 0; i < 22; ++i) t.Key(VTERM_KEY_DOWN);
  ASSERT_TRUE(t.WaitText(25, "Bottom of block"));
  // The cursor's row counts from 0, unlike Row, Cell and WaitText, so 24 is row 25.
  EXPECT_EQ(t.Cursor().row, 24);
  t.Key(VTERM_KEY_HOME);
  ASSERT_TRUE(t.WaitText(4, "Character left"));
  // Two steps down from row 4 select the command on row 6, which is why the recorded keys are
  // looked for there.
  t.Key(VTERM_KEY_DOWN);
  t.Key(VTERM_KEY_DOWN);
  t.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(t.WaitText(1, "Command"));
  // At the recorder c clears the keys assigned so far, so what is shown next is just what this
  // test types.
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
  // Of the four keystrokes since Literal mode ended, the first two give one <Ctrl^> and the last
  // two give q, which Command mode records as a capital Q.
  ASSERT_TRUE(t.WaitText(6, "<F9><Ctrl^>Q"));
  t.Key(VTERM_KEY_ENTER);
  // The recorder closes some time after Enter is sent. Waiting for its first row to go keeps the
  // colour check from looking at a screen still being redrawn.
  ASSERT_TRUE(t.WaitFor([&] { return t.Row(1).find("Command") == std::string::npos; }));
  EXPECT_EQ(FgIndex(t.Cell(6, 31)), 15);  // ModifiedAttr: bright white
  t.Key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(t.WaitText(1, "P to write keyboard map files"));
  t.Type("p");
  ASSERT_TRUE(t.WaitText(1, "W to update KV.EXE and KV.HLP files"));
  t.Type("w");
  EXPECT_EQ(t.Wait(), 0);
  // Under the screen's last lines, once the terminal is put back: what the
  // run wrote.
  EXPECT_NE(t.written.find("voltkeys: wrote KVKEYF.ILE, KV.EXE's key area, KVKEY.MAP, KV.HLP\r\n"),
            std::string::npos);
  EXPECT_EQ(ReadFile(demo.dir / "KVKEYF.ILE").size(), 1025u);
  EXPECT_TRUE(FileExists(demo.dir / "KV.HLP"));
  EXPECT_NE(ReadFile(demo.dir / "KVKEY.MAP").find("Word left                 <F9>"), std::string::npos);
  std::string exe_after = ReadFile(demo.dir / "KV.EXE");
  // The key list is patched in place, so KV.EXE must keep its length. The byte loop below also
  // needs this, since it indexes both strings with one counter.
  ASSERT_EQ(exe_after.size(), exe_before.size());
  // Where the two differ, the first and last byte: within the list only.
  size_t first = std::string::npos, last = 0;
  for (size_t i = 0; i < exe_after.size(); ++i)
    if (exe_after[i] != exe_before[i]) {
      // Set once, at the first difference, while last moves on with every one. Both ends together
      // bound the changed bytes.
      if (first == std::string::npos) first = i;
      last = i;
    }
  ASSERT_NE(first, std::string::npos);  // the edit did change the list
  // The list's bytes are 60028 up to, but not including, 61052. A change outside that range would
  // mean the update touched other parts of the program.
  EXPECT_GE(first, 60000u + 28);
  EXPECT_LT(last, 60000u + 28 + 1024);
}

// Twelve runs, four waiting places times three signals, each in a new directory. Each must exit
// with 128 plus the signal's number, such as 143 for SIGTERM, leave the same number of files and
// restore the terminal modes.
TEST(Terminal, SignalsEndTheRunWithoutWriting) {
  // Where each program may wait: a question, the list, the key recorder, the menu.
  struct Place {
    const char* what;
    bool voltenv;
    // 0 stays at the first question, 2 passes both questions to the list, and 3 also opens the
    // recorder on the first command.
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
      // Counted before the program starts, so the comparison after the signal shows files added by
      // the run.
      size_t files = ListDir(demo.dir.path).size();
      Pty t({p.voltenv ? VOLTENV_BIN : VOLTKEYS_BIN}, demo.dir.path);
      // voltkeys asks its questions first, so the Enters wait until the first one is on the
      // screen. voltenv goes straight to its menu and has no such text to wait for.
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
      // The input flags matter too: without ICRNL the Enter key would no longer end a line in the
      // shell, and IXON gives back Ctrl+S and Ctrl+Q.
      EXPECT_EQ(now.c_iflag & (ICRNL | IXON), t.initial.c_iflag & (ICRNL | IXON));
    }
  }
}

TEST(Terminal, NoTerminalAtAllSaysSoAndWritesNothing) {
  DemoDir demo;
  DetachedRun r = RunDetached({VOLTKEYS_BIN}, demo.dir.path);
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) != 0);
  EXPECT_EQ(std::count(r.said.begin(), r.said.end(), '\n'), 1);
  EXPECT_NE(r.said.find("terminal"), std::string::npos);
  EXPECT_EQ(ListDir(demo.dir.path).size(), 2u);
}

// With no terminal at all: --help and --version still work, and the run
// that needs the screen names the options that do not.
TEST(Terminal, WithoutATerminalTheOptionsStillWork) {
  const struct {
    const char* bin;
    const char* arg;  // nullptr: no argument
    int code;
    const char* first_line;
  } cases[] = {
      {VOLTKEYS_BIN, "--help", 0, "Usage: voltkeys [OPTION]... [NAME]"},
      {VOLTKEYS_BIN, "-V", 0, "voltkeys 4.52"},
      {VOLTKEYS_BIN, nullptr, 1,
       "voltkeys: needs a terminal to run on, and none is attached; "
       "without one, these work: --help, --version, --check-help, --show-help, "
       "--list, --check, --which, --key-names, --export, --import, --preset, --diff, --map, --sheet, --free"},
      {VOLTENV_BIN, "--version", 0, "voltenv 4.52"},
      {VOLTENV_BIN, "--bogus", 2, "voltenv: unknown option --bogus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bin) + " " + (c.arg ? c.arg : ""));
    DemoDir demo;
    std::vector<std::string> argv = {c.bin};
    if (c.arg != nullptr) argv.push_back(c.arg);
    DetachedRun r = RunDetached(argv, demo.dir.path);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), c.code);
    EXPECT_EQ(r.said.substr(0, r.said.find('\n')), c.first_line);
    EXPECT_EQ(ListDir(demo.dir.path).size(), 2u);
  }
}

TEST(Terminal, ResizedBelow80x25AndBackKeepsTheEditAndDropsKeysTypedAtTheNotice) {
  DemoDir demo;
  Pty t({VOLTKEYS_BIN}, demo.dir.path);
  ASSERT_TRUE(PastTheQuestions(t));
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
  // What the program has read so far, from /proc/PID/io: the keys below
  // are read at the notice before the size comes back, however late the
  // program runs.
  auto bytes_read = [&] {
    std::string io = ReadFile("/proc/" + std::to_string(t.pid) + "/io");
    size_t at = io.find("rchar: ");
    return at == std::string::npos ? -1L : std::atol(io.c_str() + at + 7);
  };
  const long before = bytes_read();
  ASSERT_GE(before, 0);
  t.Type("x");  // typed at the notice, unseen: dropped
  t.Key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(t.WaitFor([&] { return bytes_read() >= before + 2; }, 30000));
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
  ASSERT_TRUE(PastTheQuestions(t, "nn"));
  t.Key(VTERM_KEY_ESCAPE);
  t.Type("cq");
  EXPECT_EQ(t.Wait(15000), 0);
}

TEST(Terminal, VoltenvWritesTheBatchFileAndItsClosingLines) {
  TempDir d;
  Pty t({VOLTENV_BIN}, d.path);
  ASSERT_TRUE(t.WaitText(1, "Korvanix Environment Configuration Utility"));
  // The menu's colours may arrive after its heading, so the cell is waited for and not read once.
  // Palette index 4 is blue.
  EXPECT_TRUE(t.WaitFor([&] { return BgIndex(t.Cell(4, 10)) == 4; }));  // EditAttr: yellow on blue
  t.Type("t");
  ASSERT_TRUE(t.WaitText(10, "t: ENHANCED   :  ON"));
  t.Key(VTERM_KEY_ESCAPE);
  EXPECT_EQ(t.Wait(), 0);
  // The file is compared whole, its CR LF ending included, so a single changed switch or an extra
  // byte fails.
  EXPECT_EQ(ReadFile(d / "kvcfgadd.bat"), "SET KVCFG=11110001111111000111010011011111111U\r\n");
  bool first = false, second = false;
  // Where the closing lines land depends on where the cursor was put back, so both are looked for
  // on all rows.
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
  // The heading must be bold without reverse video. Otherwise a screen drawn all in reverse would
  // pass the check above.
  EXPECT_FALSE(t.Cell(1, 15).attrs.reverse);
  t.Key(VTERM_KEY_ESCAPE);
  EXPECT_EQ(t.Wait(), 0);
}

TEST(Terminal, KittyKeyboardProtocolWhereTheTerminalHasIt) {
  DemoDir demo;
  Pty t({VOLTKEYS_BIN}, demo.dir.path);
  // Set before the first wait, so the emulated terminal already counts as one with the protocol
  // when the program's start-up is followed.
  t.kitty = true;
  ASSERT_TRUE(t.WaitText(3, "Are you using an Enhanced"));
  // 25 is 1 + 8 + 16: unambiguous codes, every key as an escape sequence, and the key's text along
  // with it. The last is why the letter sent further down carries its character as a third field.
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
  // Key 97, modifiers 1 for none held, and text 97, the letter itself.
  send("\033[97;1;97u");  // a, kept in lower case in Literal mode
  send("\033[57359u");
  ASSERT_TRUE(t.WaitText(1, "Command"));
  ASSERT_TRUE(t.WaitText(4, "<CtrlJ><CtrlTab>a"));
  // Five bytes: ESC, [, 2, 7 and u.
  ssize_t w = write(t.fd, "\033[27u", 5);  // Esc, unambiguous: ends the capture
  ASSERT_GT(w, 0);
  // Row 1 losing "Command" shows the capture is over. Only then is the signal sent, so the program
  // ends at the list.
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
  // The help is longer than the screen: its first line has scrolled away.
  EXPECT_NE(h.written.find("Usage: voltenv [OPTION]..."), std::string::npos);
  EXPECT_NE(h.Row(24).find("The manual: man voltenv"), std::string::npos);
}

// ---- keys that terminals send in their own ways ----

TEST(Terminal, AltBackspaceIsAKeyNeverEsc) {
  for (bool enhanced : {true, false}) {
    SCOPED_TRACE(enhanced ? "Enhanced" : "classic");
    DemoDir demo;
    Pty t({VOLTKEYS_BIN}, demo.dir.path);
    ASSERT_TRUE(PastTheQuestions(t, enhanced ? "y\r" : "n\r"));
    t.Key(VTERM_KEY_ENTER);
    ASSERT_TRUE(t.WaitText(1, "Command"));
    t.Type("c");
    t.Send("\033\177");      // Alt+Backspace with the Esc prefix
    t.Send("\033\033[21~");  // Alt+F10 as rxvt sends it
    t.Type("z");
    // The capture is still on: the ESC was no Esc key.
    ASSERT_TRUE(t.WaitText(4, enhanced ? "<AltBks><AltF10>Z" : "<AltF10>Z"));
    EXPECT_NE(t.Row(1).find("Command"), std::string::npos);
    kill(t.pid, SIGTERM);
    EXPECT_EQ(t.Wait(), 128 + SIGTERM);
  }
}

TEST(Terminal, XtermModesWhereTheTerminalIsXtermAndBackAtTheEnd) {
  TempDir d;
  Pty t({VOLTENV_BIN}, d.path);
  t.xterm = true;
  ASSERT_TRUE(t.WaitText(1, "Korvanix Environment"));
  // Mode 1036 is saved before it is set, so that the end can restore the user's own value, and
  // modifyOtherKeys goes to level 2.
  EXPECT_NE(t.written.find("\033[?1036s\033[?1036h\033[>4;2m"), std::string::npos);
  // The Win32 input mode is for other terminals and must not be asked for once xterm is
  // recognised.
  EXPECT_EQ(t.written.find("\033[?9001h"), std::string::npos);
  // ENHANCED is a toggle, so either one of these taken for a plain t would make the real t below
  // switch it back off.
  t.Send("\033[27;5;116~");  // Ctrl+t as modifyOtherKeys reports it: no option key
  t.Send("\033t");           // Alt+t with Meta sending Escape: no option key either
  t.Type("t");
  ASSERT_TRUE(t.WaitText(10, "t: ENHANCED   :  ON"));
  t.Key(VTERM_KEY_ESCAPE);
  EXPECT_EQ(t.Wait(), 0);
  // The last occurrence is taken and must come after the first switching on, which proves that the
  // modes are undone in the right order.
  size_t off = t.written.rfind("\033[>4m\033[?1036r");
  ASSERT_NE(off, std::string::npos);
  EXPECT_GT(off, t.written.find("\033[?1036h"));
  EXPECT_EQ(ReadFile(d / "kvcfgadd.bat"), "SET KVCFG=11110001111111000111010011011111111U\r\n");
}

TEST(Terminal, Win32InputModeAskedForAndDecoded) {
  DemoDir demo;
  Pty t({VOLTKEYS_BIN}, demo.dir.path);
  ASSERT_TRUE(t.WaitText(3, "Are you using an Enhanced"));
  EXPECT_NE(t.written.find("\033[?9001h"), std::string::npos);
  // y, Enter, Enter as Windows Terminal reports them, with their releases.
  t.Send("\033[89;21;121;1;32;1_\033[89;21;121;0;32;1_");
  t.Send("\033[13;28;13;1;32;1_\033[13;28;13;0;32;1_");
  ASSERT_TRUE(t.WaitText(4, "Character left"));
  t.Send("\033[13;28;13;1;32;1_");
  ASSERT_TRUE(t.WaitText(1, "Command"));
  t.Send("\033[67;46;99;1;32;1_");  // c: clear
  // Both Home keys have key code 36 and scan code 71. Only the control state tells them apart: 288
  // is 256 + 32, where 256 marks the grey key, and the keypad's Home below has 0.
  t.Send("\033[36;71;0;1;288;1_");  // grey Home
  t.Send("\033[36;71;0;1;0;1_");    // keypad Home
  t.Send("\033[122;87;0;1;32;1_");  // F11
  ASSERT_TRUE(t.WaitText(4, "<ExHome><Home><F11>"));
  kill(t.pid, SIGTERM);
  EXPECT_EQ(t.Wait(), 128 + SIGTERM);
  EXPECT_NE(t.written.rfind("\033[?9001l"), std::string::npos);
}

// ---- long work, signals, hang-ups ----

namespace {
// True when the pseudo-terminal has the echo, line editing, signal key, Enter and flow control
// settings it had before the program started. A terminal that cannot be asked counts as not
// restored.
bool ModesBack(Pty& t) {
  struct termios now;
  if (tcgetattr(t.fd, &now) != 0) return false;
  return (now.c_lflag & (ECHO | ICANON | ISIG)) == (t.initial.c_lflag & (ECHO | ICANON | ISIG)) &&
         (now.c_iflag & (ICRNL | IXON)) == (t.initial.c_iflag & (ICRNL | IXON));
}
}  // namespace

TEST(Terminal, LongWorkIsShownAndAStopEndsIt) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    TempDir d;
    Pty t({TTYPROBE_BIN, "work"}, d.path);
    ASSERT_TRUE(t.WaitText(1, "Working"));
    // Kept for comparison: the wait below ends once row 1 still begins with "Working" but reads
    // differently, which shows the count moves without a key.
    std::string first = t.Row(1);
    // The count goes on on the screen with no key awaited.
    ASSERT_TRUE(t.WaitFor([&] { return t.Row(1).find("Working") == 0 && t.Row(1) != first; }));
    kill(t.pid, sig);
    // Has a limit of its own, since work that ignored the stop until its end could still give the
    // right code, only late.
    EXPECT_EQ(t.Wait(2000), 128 + sig);
    EXPECT_TRUE(ModesBack(t));
    EXPECT_NE(t.written.rfind("\033[?1049l"), std::string::npos);
    // The directory began empty, so this also catches temporary files the stop left behind.
    EXPECT_TRUE(ListDir(d.path).empty());
  }
}

// Stopped from outside and continued, as a shell's job control does: the
// shell meanwhile put the terminal into its own modes and wrote on it.  The
// program, asleep in its wait, sets its modes again and draws its screen whole.
TEST(Terminal, ContinuedAfterAStopTheModesAndTheScreenComeBack) {
  DemoDir demo;
  Pty t({VOLTKEYS_BIN}, demo.dir.path);
  ASSERT_TRUE(PastTheQuestions(t));
  ASSERT_TRUE(t.WaitText(4, "S: <CtrlS>"));  // the line drawn to its end
  const std::string list = t.Row(4);
  kill(t.pid, SIGSTOP);
  struct termios shell = t.initial;
  ASSERT_EQ(tcsetattr(t.fd, TCSANOW, &shell), 0);
  const char kShell[] = "\033[H\033[2J[1]+  Stopped    voltkeys\r\n$ ";
  vterm_input_write(t.vt, kShell, sizeof kShell - 1);
  ASSERT_EQ(t.Row(4).find("Character left"), std::string::npos);
  kill(t.pid, SIGCONT);
  // The whole screen drawn again, however slowly it arrives.
  EXPECT_TRUE(t.WaitFor([&] { return t.Row(4) == list; })) << t.Row(4);
  EXPECT_TRUE(t.WaitText(2, "PgUp-PgDn-page"));
  struct termios now;
  ASSERT_EQ(tcgetattr(t.fd, &now), 0);
  EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG), 0u);
  // The keys work as before.
  t.Key(VTERM_KEY_DOWN);
  t.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(t.WaitText(1, "Command"));
  kill(t.pid, SIGTERM);
  EXPECT_EQ(t.Wait(), 128 + SIGTERM);
  EXPECT_TRUE(ModesBack(t));
}

// With standard input not the terminal, the session opens /dev/tty, and
// closes what it opened when it ends.
TEST(Terminal, ASessionOnDevTtyClosesWhatItOpened) {
  TempDir d;
  Pty t({TTYPROBE_BIN, "twice"}, d.path, 25, 80, {}, [] {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    close(null);
  });
  EXPECT_EQ(t.Wait(), 0);
  EXPECT_TRUE(ModesBack(t));
}

// The test sends no signal itself; the probe's deferred mode brings the SIGTERM about. A stop held
// back that way must still show in the exit code and must not be lost in a normal end.
TEST(Terminal, AStopInADeferredRegionOrAfterTheLastSafePointIsNeverExitZero) {
  TempDir d;
  Pty t({TTYPROBE_BIN, "deferred"}, d.path);
  EXPECT_EQ(t.Wait(), 128 + SIGTERM);
  EXPECT_TRUE(ModesBack(t));
}

// Signals beyond the usual three, whose default action would kill the program with the terminal
// still in its own modes. Here each must still lead to a tidy end with 128 plus its number.
TEST(Terminal, EveryTerminatingSignalPutsTheTerminalBack) {
  for (int sig :
       {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS, SIGTRAP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir d;
    Pty t({VOLTENV_BIN}, d.path);
    t.kitty = true;
    ASSERT_TRUE(t.WaitText(1, "Korvanix Environment"));
    // Marks the end of the output before the signal. The searches below look only past it, so
    // sequences sent at start-up cannot satisfy them.
    size_t before = t.written.size();
    kill(t.pid, sig);
    EXPECT_EQ(t.Wait(), 128 + sig);
    EXPECT_TRUE(ModesBack(t));
    std::string after = t.written.substr(before);
    EXPECT_NE(after.find("\033[<u"), std::string::npos);      // kitty flags popped
    EXPECT_NE(after.find("\033[?1049l"), std::string::npos);  // the alternate screen left
    EXPECT_NE(after.find("\033>"), std::string::npos);        // keypad back to normal
    EXPECT_FALSE(FileExists(d / "kvcfgadd.bat"));
  }
}

TEST(Terminal, FileSizeLimitIsAWriteErrorNotAKill) {
  DemoDir demo;
  std::string big;
  while (big.size() < 300000) big += "Filler text for the help file, long enough to pass the limit.\r\n";
  WriteFile(demo.dir / "KV.TXT", ReadFile(std::string(DEMO_SRC) + "/KV.TXT") + big);
  Pty t({VOLTKEYS_BIN}, demo.dir.path, 25, 80, {}, [] {
    struct rlimit r = {100 * 1024, 100 * 1024};
    setrlimit(RLIMIT_FSIZE, &r);
  });
  ASSERT_TRUE(PastTheQuestions(t));
  t.Key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(t.WaitText(1, "P to write"));
  t.Type("c");
  ASSERT_TRUE(t.WaitText(1, "W to update"));
  t.Type("w");
  int code = t.Wait(20000);
  EXPECT_EQ(code, 1);  // the help file's write error, not SIGXFSZ
  EXPECT_TRUE(ModesBack(t));
  EXPECT_FALSE(FileExists(demo.dir / "KV.HLP"));
  for (const std::string& f : ListDir(demo.dir.path)) EXPECT_EQ(f.find("kvtmp"), std::string::npos) << f;
}

// The pseudo-terminal is opened by hand because its master has to be closed in the middle of the
// run. The program must notice this by itself and exit with 128 + SIGHUP, though no signal reaches
// it.
TEST(Terminal, TheTerminalGoingAwayIsAHangUp) {
  TempDir d;
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct winsize ws = {25, 80, 0, 0};
  ioctl(master, TIOCSWINSZ, &ws);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: closing the master sends no SIGHUP
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    // The child inherits the master too. If it kept this copy, the parent's close would not be the
    // last one, and the program would never see its terminal go.
    close(master);
    if (chdir(d.path.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    execl(VOLTENV_BIN, VOLTENV_BIN, static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent needs only the master; the slave stays open in the child alone.
  close(slave);
  std::string seen;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Reads until the program has drawn its heading, for 5 seconds at most. Polling 50 ms at a time
  // keeps read from blocking past that limit.
  while (seen.find("Korvanix") == std::string::npos && std::chrono::steady_clock::now() < end) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) seen.append(buf, static_cast<size_t>(n));
    }
  }
  ASSERT_NE(seen.find("Korvanix"), std::string::npos);
  // This closes the last master, so from here the program's reads and writes on the terminal meet
  // a hang-up.
  close(master);
  int status = 0;
  struct rusage usage {};
  pid_t got = 0;
  end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // WNOHANG makes wait4 return 0 while the child still runs, so it is asked again every 10 ms for
  // up to 3 seconds.
  while ((got = wait4(pid, &status, WNOHANG, &usage)) == 0 && std::chrono::steady_clock::now() < end)
    usleep(10000);
  if (got == 0) {
    // A child still running is killed and reaped before the test fails, so that it does not go on
    // after the test.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "still running after the terminal went away";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
  EXPECT_FALSE(FileExists(d / "kvcfgadd.bat"));
}

// ---- terminals the programs cannot serve, sizes, locales ----

TEST(Terminal, KeysAtTheTooSmallNoticeAreDroppedAndQOrCtrlCEnds) {
  const struct {
    const char* what;
    // Ctrl+C is tried as its plain byte 3 and as kitty's report, key 99 (c) with 5 for Ctrl,
    // because the notice has to understand both.
    std::string key;
  } ends[] = {{"q", "q"}, {"Ctrl+C", "\003"}, {"kitty Ctrl+C", "\033[99;5u"}};
  for (const auto& e : ends) {
    SCOPED_TRACE(e.what);
    TempDir d;
    Pty t({VOLTENV_BIN}, d.path, 20, 70);
    ASSERT_TRUE(t.WaitText(1, "at least 80 x 25"));
    ASSERT_TRUE(t.WaitText(3, "Ctrl+C or q ends the program"));
    t.Send("\033[27u");  // an Esc typed at the notice: dropped, so nothing is written
    t.Send(e.key);
    // Leaving at the notice counts as a hang-up, exit code 129, not as a normal end, which would
    // write the batch file.
    EXPECT_EQ(t.Wait(), 128 + SIGHUP);
    EXPECT_TRUE(ModesBack(t));
    EXPECT_FALSE(FileExists(d / "kvcfgadd.bat"));
  }
  // An Esc at the notice does not act once the window grows.
  TempDir d;
  Pty t({VOLTENV_BIN}, d.path, 20, 70);
  ASSERT_TRUE(t.WaitText(1, "at least 80 x 25"));
  t.Key(VTERM_KEY_ESCAPE);
  // Gives the program time to read the Esc while the notice is still up. Growing the window at
  // once could hand the key to the menu.
  t.Pump(100);
  struct winsize ws = {25, 80, 0, 0};
  ioctl(t.fd, TIOCSWINSZ, &ws);
  vterm_set_size(t.vt, 25, 80);
  kill(t.pid, SIGWINCH);
  ASSERT_TRUE(t.WaitText(1, "Korvanix Environment"));
  // Leaves time for a leftover Esc to act. No batch file afterwards, and the normal end by the
  // next Esc, show that the first one was dropped.
  t.Pump(200);
  EXPECT_FALSE(FileExists(d / "kvcfgadd.bat"));
  t.Key(VTERM_KEY_ESCAPE);
  EXPECT_EQ(t.Wait(), 0);
}

// Each case must end with code 1 before anything is drawn: no control sequence sent, the reason
// given in words, and no file added. 80x begins with a valid number, so the whole value has to be
// checked and not just its first digits.
TEST(Terminal, TerminalsThatCannotShowTheScreenAreRefused) {
  const struct {
    std::vector<std::string> env;
    const char* says;
  } cases[] = {
      {{"TERM=dumb"}, "cannot move its cursor"},
      {{"TERM=no-such-terminal-kv"}, "not known"},
      {{"LINES=100000"}, "LINES=100000 in the environment is no terminal size"},
      {{"COLUMNS=80x"}, "COLUMNS=80x in the environment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env[0]);
    DemoDir demo;
    Pty t({VOLTKEYS_BIN}, demo.dir.path, 25, 80, c.env);
    EXPECT_EQ(t.Wait(), 1);
    EXPECT_NE(t.written.find(c.says), std::string::npos) << t.written;
    EXPECT_EQ(t.written.find("\033["), std::string::npos);  // nothing drawn
    EXPECT_EQ(ListDir(demo.dir.path).size(), 2u);
  }
}

TEST(Terminal, AbsurdSizesAreClampedAndTheRunGoesOn) {
  DemoDir demo;
  Pty t({VOLTKEYS_BIN}, demo.dir.path);
  ASSERT_TRUE(t.WaitText(3, "Are you using an Enhanced"));
  // One number serves for rows and columns. 32768 and 65535 do not fit a signed 16-bit number,
  // where they would turn into -32768 and -1. The emulator keeps its 25 x 80, as only the
  // program's handling is tried.
  for (unsigned short n : {32768, 65535, 20000}) {
    struct winsize ws = {n, n, 0, 0};
    ioctl(t.fd, TIOCSWINSZ, &ws);
    kill(t.pid, SIGWINCH);
    t.Pump(300);
    t.Settle();
  }
  struct winsize ws = {25, 80, 0, 0};
  ioctl(t.fd, TIOCSWINSZ, &ws);
  kill(t.pid, SIGWINCH);
  // Allows 15 seconds, since the program may still have redraws for the huge sizes to work
  // through.
  ASSERT_TRUE(t.WaitText(3, "Are you using an Enhanced", 15000));
  t.Type("n");
  t.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(t.WaitText(4, "Character left"));
  t.Key(VTERM_KEY_ESCAPE);
  t.Type("cq");
  EXPECT_EQ(t.Wait(15000), 0);
}

TEST(Terminal, LegacyLocalesDrawWithTheAlternateCharacterSet) {
  for (const char* term : {"xterm-256color", "linux"}) {
    for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
      SCOPED_TRACE(std::string(term) + " " + locale);
      bool utf8 = std::string(locale) == "LC_ALL=C.UTF-8";
      DemoDir demo;
      Pty t({VOLTKEYS_BIN}, demo.dir.path, 25, 80, {std::string("TERM=") + term, locale});
      ASSERT_TRUE(PastTheQuestions(t));
      size_t high = std::count_if(t.written.begin(), t.written.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
      if (utf8) {
        EXPECT_GT(high, 0u);
        EXPECT_EQ(t.Row(3).substr(0, 3), "═");
        EXPECT_NE(t.Row(2).find("↑-↓-scroll"), std::string::npos);
      } else {
        EXPECT_EQ(high, 0u);
        // The double line through the alternate set, the arrows as the
        // terminal's set or the library's ASCII stand-ins have them.
        EXPECT_EQ(t.Row(3).substr(0, 9), "───");
        EXPECT_NE(t.Row(2).find("-scroll  PgUp-PgDn-page"), std::string::npos);
        EXPECT_EQ(t.Row(2).find("?"), std::string::npos);
      }
      kill(t.pid, SIGTERM);
      EXPECT_EQ(t.Wait(), 128 + SIGTERM);
    }
  }
}

TEST(Terminal, LostClosingLinesAreARunTimeError) {
  TempDir d;
  Pty t({VOLTENV_BIN}, d.path, 25, 80, {}, [] {
    // Every write to /dev/full fails for lack of space, so the closing lines on standard output
    // are lost. The menu still appears, which shows that the screen is not drawn through
    // descriptor 1.
    int full = open("/dev/full", O_WRONLY);
    dup2(full, 1);
  });
  ASSERT_TRUE(t.WaitText(1, "Korvanix Environment"));
  t.Key(VTERM_KEY_ESCAPE);
  // The lost lines must show in the exit code, though the Esc before it would otherwise end the
  // run with 0.
  EXPECT_EQ(t.Wait(), 101);
  EXPECT_NE(t.written.find("Runtime error 101"), std::string::npos);
}

// voltenv's options on the real binary: --set with no terminal at all
// writes the file; --from then opens the menu on it in the terminal.
TEST(Terminal, VoltenvSetWithoutATerminalThenFromOnIt) {
  TempDir d;
  DetachedRun r = RunDetached({VOLTENV_BIN, "--set", "a=off,t=on,hotkey=2,search=UW"}, d.path,
                              [] { unsetenv("KVCFG"); });
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.said;
  EXPECT_EQ(r.said,
            "File KVCFGADD.BAT contains the command to set your environment variable\n"
            "Add it to the end of AUTOEXEC.BAT\n");
  EXPECT_EQ(ReadFile(d / "kvcfgadd.bat"), "SET KVCFG=01110001111111000111010012011111111UW\r\n");

  Pty t({VOLTENV_BIN, "--from", "kvcfgadd.bat"}, d.path);
  ASSERT_TRUE(t.WaitText(4, " a: READROW    : OFF"));
  EXPECT_TRUE(t.WaitText(10, " t: ENHANCED   :  ON"));
  t.Type("a");
  ASSERT_TRUE(t.WaitText(4, " a: READROW    :  ON"));
  t.Key(VTERM_KEY_ESCAPE);
  EXPECT_EQ(t.Wait(), 0);
  EXPECT_EQ(ReadFile(d / "kvcfgadd.bat"), "SET KVCFG=11110001111111000111010012011111111UW\r\n");
}

TEST(Terminal, EightBitInputEvenWhereTheTerminalStripsTheEighthBit) {
  DemoDir demo;
  Pty t({VOLTKEYS_BIN}, demo.dir.path, 25, 80, {}, [] {
    struct termios m;
    tcgetattr(0, &m);
    m.c_iflag |= ISTRIP;
    tcsetattr(0, TCSANOW, &m);
  });
  ASSERT_TRUE(PastTheQuestions(t));
  t.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(t.WaitText(1, "Command"));
  t.Type("c");
  t.Type("^", VTERM_MOD_CTRL);  // Literal mode, where characters above 127 are kept
  t.Type("s");
  ASSERT_TRUE(t.WaitText(1, "Literal"));
  t.Send("\xC3\xA9");  // é in UTF-8; with the eighth bit stripped, C (clear) and )
  ASSERT_TRUE(t.WaitText(4, "P: é")) << t.Row(4);
  kill(t.pid, SIGTERM);
  EXPECT_EQ(t.Wait(), 128 + SIGTERM);
}

TEST(Terminal, FileSizeLimitWithoutATerminalIsAWriteErrorToo) {
  // The command-line update (--import) writes the same files with no
  // terminal at all.
  DemoDir demo;
  std::string big;
  while (big.size() < 300000) big += "Filler text for the help file, long enough to pass the limit.\r\n";
  WriteFile(demo.dir / "KV.TXT", ReadFile(std::string(DEMO_SRC) + "/KV.TXT") + big);
  ASSERT_EQ(RunDetached({VOLTKEYS_BIN, "--export", "map.txt"}, demo.dir.path).status, 0);
  int status = RunDetached({VOLTKEYS_BIN, "--import", "map.txt"}, demo.dir.path, [] {
                 struct rlimit r = {100 * 1024, 100 * 1024};
                 setrlimit(RLIMIT_FSIZE, &r);
               }).status;
  EXPECT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  EXPECT_FALSE(FileExists(demo.dir / "KV.HLP"));
  for (const std::string& f : ListDir(demo.dir.path)) EXPECT_EQ(f.find("kvtmp"), std::string::npos) << f;
}

namespace {

// Whether a row of the screen holds the text.
bool ScreenHas(Pty& t, const std::string& text) {
  for (int r = 1; r <= 25; ++r)
    if (t.Row(r).find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

// --describe in a terminal: a bound sequence, a prefix with what may follow
// it, a free sequence, Literal mode through Ctrl+^ S, a key that the PC
// keyboard lacks, and the end key; then the terminal as it was.
TEST(Terminal, DescribeSaysWhatTheKeysTypedRun) {
  // As xterm sends the keys, and as the Linux console does, whose F5 is
  // ESC [ [ E and which sends no Alt with the keypad.
  for (bool linux_console : {false, true}) {
    SCOPED_TRACE(linux_console ? "TERM=linux" : "TERM=xterm-256color");
    DemoDir demo;
    std::vector<std::string> env;
    if (linux_console) env.push_back("TERM=linux");
    Pty t({VOLTKEYS_BIN, "--describe"}, demo.dir.path, 25, 80, env);
    ASSERT_TRUE(t.WaitText(1, "Press keys to see what they run; Ctrl+C twice ends."));
    ASSERT_TRUE(t.WaitText(3, "Command mode: letters are taken as capitals"));
    t.Type("k", VTERM_MOD_CTRL);
    EXPECT_TRUE(t.WaitFor([&] { return ScreenHas(t, "<CtrlK> ...  0 Set marker 0 \u00B7 1 Set marker 1"); }));
    t.Type("b");
    EXPECT_TRUE(t.WaitFor([&] { return ScreenHas(t, "<CtrlK>B   Ctrl+K B   Begin block (primary)"); }));
    if (linux_console) t.Send("\033[[E");
    else t.Key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(5)));
    EXPECT_TRUE(t.WaitFor([&] { return ScreenHas(t, "<F5>   F5   free"); }));
    t.Send("\x1e");
    t.Type("s");
    EXPECT_TRUE(t.WaitFor([&] { return ScreenHas(t, "Literal mode: every key is taken as it is"); }));
    t.Type("k", VTERM_MOD_CTRL);
    t.Type("b");
    EXPECT_TRUE(t.WaitFor([&] { return ScreenHas(t, "<CtrlK>b   Ctrl+K b   free"); }));
    t.Send("\x1e");
    t.Type("s");
    if (!linux_console) {
      t.Send("\033[1;3E");  // Alt with the keypad's 5, which the PC keyboard does not make
      EXPECT_TRUE(t.WaitFor([&] { return ScreenHas(t, "Alt+Kp5 arrived: no PC key makes it"); }));
    }
    t.Type("c", VTERM_MOD_CTRL);
    EXPECT_TRUE(t.WaitFor([&] { return ScreenHas(t, "<CtrlC>   Ctrl+C   Page down (secondary)"); }));
    t.Type("c", VTERM_MOD_CTRL);
    EXPECT_EQ(t.Wait(), 0);
    // The last lines stay after the run, on the terminal's own screen.
    EXPECT_TRUE(ScreenHas(t, "Ctrl+C twice: the end."));
    EXPECT_TRUE(ScreenHas(t, "<CtrlC>   Ctrl+C   Page down (secondary)"));
    struct termios now;
    ASSERT_EQ(tcgetattr(t.fd, &now), 0);
    EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG), t.initial.c_lflag & (ECHO | ICANON | ISIG));
  }
}

TEST(Terminal, DescribeWithoutATerminalSaysSo) {
  DemoDir demo;
  DetachedRun r = RunDetached({VOLTKEYS_BIN, "--describe"}, demo.dir.path);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 1);
  EXPECT_EQ(r.said.substr(0, r.said.find(';')), "voltkeys: needs a terminal to run on, and none is attached");
  EXPECT_EQ(ListDir(demo.dir.path).size(), 2u);
}
