#define _XOPEN_SOURCE_EXTENDED 1
#include "term/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "pc/files.h"
#include "pc/machine.h"
#include "term/batch.h"
#include "term/charset.h"
#include "term/keydecode.h"
#include "term/keyproto.h"
#include "term/pckeys.h"
#include "term/screenout.h"
#include "term/signals.h"
#include "term/terminfo.h"

namespace term {
namespace {

using Clock = std::chrono::steady_clock;

// The largest screen handed to the terminal library: the programs draw 80 x
// 25, and a bigger window only needs its size known.
constexpr int kMaxRows = 300;
constexpr int kMaxCols = 600;
// The longest a size in the environment (LINES, COLUMNS) can be: a
// terminal's size is a 16-bit number.
constexpr long kMaxEnvSize = 32767;
// How long the rest of an escape sequence is waited for, and how often the
// screen is sent while the program works.
constexpr int kEscWaitMs = 25;
constexpr auto kTickInterval = std::chrono::milliseconds(50);

std::string Cap(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

// The session on the controlling terminal: Open() takes it and sets it up
// for the PC's screen and keyboard, Close() (or the end of the object)
// puts it back as it was; between the two, the front-end of the machine.
struct Terminal : pc::Host {
  SCREEN* screen = nullptr;
  FILE* in = nullptr;
  FILE* out = nullptr;
  int in_fd = -1;
  int tty_fd = -1;            // where the modes and the size are
  FILE* opened_in = nullptr;  // the streams on /dev/tty opened here, if any
  FILE* opened_out = nullptr;
  bool signals_installed = false;
  std::string key_modes_off;  // sent at Close() once the key modes are on
  Charset charset;
  ScreenOut screen_out;  // what the terminal shows, and the bytes that change it
  KeyMap keymap;
  InputDecoder input;
  KeyProtocols protocols;
  Clock::time_point last_byte{};
  Clock::time_point last_tick{};
  bool hung_up = false;
  bool colour = false;
  std::array<uint16_t, pc::kCells> shown{};
  int shown_col = 0, shown_row = 0;
  bool shown_valid = false;
  int rows = 0, cols = 0;  // the terminal's real size
  bool too_small = false;
  bool prefix = false;  // Ctrl+^ seen

  void Send(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fflush(out);
  }

  bool CheckSize() {
    too_small = rows < pc::kRows || cols < pc::kCols;
    if (too_small) {
      std::string msg = "Please make the terminal at least 80 x 25 (it is " + std::to_string(cols) + " x " +
                        std::to_string(rows) + ").";
      const char kKeys[] = "Keys are ignored until then; Ctrl+C or q ends the program.";
      screen_out.rows = std::min(rows, kMaxRows);
      screen_out.cols = std::min(cols, kMaxCols);
      Send(screen_out.Notice({msg, "", kKeys}));
    }
    return !too_small;
  }

  // The terminal's size after a change, clamped before the library sees it.
  // What the terminal sent before the change is taken at the old size: at
  // the notice all of it is dropped, a sequence not yet ended included, so
  // that no key typed at the notice reaches the program after it.
  void Resize(pc::Machine& m) {
    g_window_changed = 0;
    if (too_small) {
      while (ReadTerminal(0)) {
      }
      TakeKeys(m, true);
    }
    struct winsize ws;
    if (ioctl(tty_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      rows = ws.ws_row;
      cols = ws.ws_col;
      resizeterm(std::min(rows, kMaxRows), std::min(cols, kMaxCols));
    }
    screen_out.Forget();
    shown_valid = false;
    if (CheckSize()) Present(m);
  }

  void Present(pc::Machine& m) override {
    if (too_small) return;
    if (shown_valid && shown == m.cells && shown_col == m.cursor_col && shown_row == m.cursor_row) return;
    screen_out.rows = std::min(rows, kMaxRows);
    screen_out.cols = std::min(cols, kMaxCols);
    Send(screen_out.Update(m.cells, m.cursor_row, m.cursor_col));
    shown = m.cells;
    shown_col = m.cursor_col;
    shown_row = m.cursor_row;
    shown_valid = true;
  }

  void Push(pc::Machine& m, const KeyEvent& e) {
    int stored = PcKeystroke(e);
    if (too_small) {
      // Nothing typed at the notice reaches the program; Ctrl+C or q ends
      // it as a hang-up would.
      bool quit = stored == 0x2E03 ||
                  (e.key == Key::Char && (e.ch == 'q' || e.ch == 'Q') && !(e.mods & (kCtrl | kAlt)));
      if (quit && !g_stop_signal) g_stop_signal = SIGHUP;
      prefix = false;
      return;
    }
    if (e.key == Key::ScrollLock) {  // reported by the terminal itself
      m.kb_flags ^= 0x10;
      return;
    }
    // The front-end's own two-key command: Ctrl+^ then S toggles Scroll
    // Lock.  Ctrl+^ twice gives Ctrl+^ itself, and any other key after the
    // prefix goes through as it is, so no PC key is lost.
    bool is_prefix = stored == 0x071E;
    if (prefix) {
      prefix = false;
      if (e.key == Key::Char && (e.ch == 's' || e.ch == 'S') && !(e.mods & (kCtrl | kAlt))) {
        m.kb_flags ^= 0x10;
        return;
      }
    } else if (is_prefix) {
      prefix = true;
      return;
    }
    if (stored >= 0) m.keys.push_back(static_cast<uint16_t>(stored));
    // A key that the PC keyboard does not have is no keystroke; a program
    // that tells of keys may still say that it came.
    else if (e.key != Key::None) pc::NoteForeignKey(m, KeyEventName(e));
  }

  void HangUp() {
    hung_up = true;
    if (!g_stop_signal) g_stop_signal = SIGHUP;
  }

  // Waits up to wait_ms (forever when negative) for bytes from the
  // terminal and takes what came; a signal handled by the front-end, when
  // woken says it must be acted on, ends the wait.  End of file, an error or
  // POLLHUP is a hang-up.
  bool ReadTerminal(
      int wait_ms, const std::function<bool()>& woken = [] { return g_stop_signal != 0; }) {
    short revents = WaitForInput(hung_up ? -1 : in_fd, wait_ms, woken);
    if (hung_up) return false;
    if (revents & POLLIN) {
      char buf[4096];
      ssize_t n = read(in_fd, buf, sizeof buf);
      if (n > 0) {
        FeedInput(input, std::string_view(buf, static_cast<size_t>(n)));
        last_byte = Clock::now();
        return true;
      }
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) HangUp();
      return false;
    }
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) HangUp();
    return false;
  }

  // The keys in what has arrived.  An incomplete sequence waits for its
  // rest until kEscWaitMs after its last byte; then it stands as it is (a
  // lone ESC is the Esc key).
  void TakeKeys(pc::Machine& m, bool all = false) {
    KeyEvent e;
    for (;;) {
      bool complete = InputPending(input) &&
                      (all || Clock::now() - last_byte >= std::chrono::milliseconds(kEscWaitMs));
      Decoded r = NextInputKey(input, keymap, complete, &e);
      if (r != Decoded::Key) break;
      Push(m, e);
    }
  }

  void StopIfAsked(pc::Machine& m) {
    if (g_stop_signal && m.stop_deferred == 0) pc::Halt(128 + g_stop_signal);
  }

  // What a signal asked of the screen: a new size, or, after the process
  // was stopped and goes on, the program's modes set again and the screen
  // drawn whole, since another program may have used the terminal.
  void FollowSignals(pc::Machine& m) {
    if (g_continued) {
      g_continued = 0;
      reset_prog_mode();
      g_window_changed = 1;
    }
    if (g_window_changed) Resize(m);
  }

  void Poll(pc::Machine& m, int timeout_ms) override {
    // On a terminal too small for the screen the program waits, whatever
    // the timeout, and what is typed meanwhile is dropped.
    const auto start = Clock::now();
    const size_t before = m.keys.size();
    const uint8_t flags = m.kb_flags;
    const uint32_t foreign = m.foreign_noted;
    for (;;) {
      StopIfAsked(m);
      FollowSignals(m);
      TakeKeys(m);
      StopIfAsked(m);
      if (!too_small && (m.keys.size() != before || m.kb_flags != flags || m.foreign_noted != foreign))
        return;
      // Blocks until the terminal sends something or a signal comes; only
      // a sequence not yet ended is waited for with a time limit.
      int wait = InputPending(input) ? kEscWaitMs : -1;
      if (timeout_ms >= 0 && !too_small) {
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        long left = timeout_ms - spent;
        if (left <= 0 && !InputPending(input)) return;
        if (left > 0 && (wait < 0 || left < wait)) wait = static_cast<int>(left);
      }
      ReadTerminal(wait, [&] {
        return (g_stop_signal && m.stop_deferred == 0) || g_window_changed || g_continued;
      });
    }
  }

  // Long work: the changed screen at most every kTickInterval, keys typed
  // meanwhile queued, and a stop request or hang-up ends the run.
  void Tick(pc::Machine& m) override {
    StopIfAsked(m);
    auto now = Clock::now();
    if (now - last_tick < kTickInterval) return;
    last_tick = now;
    FollowSignals(m);
    while (ReadTerminal(0)) {
    }
    TakeKeys(m);
    StopIfAsked(m);
    Present(m);
  }

  // Sends the queries and reads the replies, for at most 300 ms; keys
  // typed meanwhile stay in the input.
  TerminalReplies AskTerminal(bool linux_console) {
    std::string q = ProtocolQuery(linux_console);
    if (write(tty_fd, q.data(), q.size()) != static_cast<ssize_t>(q.size())) return {};
    auto end = Clock::now() + std::chrono::milliseconds(300);
    TerminalReplies r;
    while (Clock::now() < end) {
      ReadTerminal(50);
      r = ParseReplies(std::string_view(input.buf).substr(input.pos));
      if (r.done || hung_up) break;
    }
    input = InputDecoder{};
    FeedInput(input, r.typed);
    return r;
  }

  Terminal() = default;
  ~Terminal() { Close(); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Gives "" once the terminal is set up, else what failed, with the
  // terminal left to Close().
  std::string Open(const std::string& no_terminal_hint);
  void Close();
  bool Attach();
  void TakeSize();
  std::string StartLibrary(const char* term_name);
  void SetModes();
  void StartOutputAndKeys(const char* term_name);

  void SetUpKeys(const char* term_name) {
    std::string t = term_name ? term_name : "";
    keymap.rxvt = t.compare(0, 4, "rxvt") == 0;
    keymap.fn_numbering = keymap.rxvt || t.compare(0, 5, "linux") == 0 ? FnNumbering::Vt220
                                                                       : FnNumbering::Xterm;
    keymap.eight_bit = charset.kind == CharsetKind::EightBit ? &charset.input : nullptr;
    for (size_t i = 0; i < kTerminfoKeyCapCount; ++i)
      AddTerminfoKey(keymap, kTerminfoKeyCaps[i], Cap(kTerminfoKeyCaps[i]));
  }
};

// LINES or COLUMNS as the environment gives them: 0 when unset, -1 when
// they are no size a terminal can have.
long EnvSize(const char* name) {
  const char* v = getenv(name);
  if (v == nullptr || *v == '\0') return 0;
  char* end = nullptr;
  errno = 0;
  long n = strtol(v, &end, 10);
  if (errno || *end != '\0' || n < 1 || n > kMaxEnvSize) return -1;
  return n;
}

void SetEnvSize(const char* name, int n) { setenv(name, std::to_string(n).c_str(), 1); }

// What the environment says of the terminal's size, checked before
// anything is touched: "" or what is wrong.
std::string CheckEnvironmentSizes() {
  for (const char* var : {"LINES", "COLUMNS"}) {
    if (EnvSize(var) < 0)
      return std::string(var) + "=" + getenv(var) + " in the environment is no terminal size (1 to " +
             std::to_string(kMaxEnvSize) + "); unset " + var;
  }
  return {};
}

// Standard input and output where both are the terminal, else /dev/tty.
bool Terminal::Attach() {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    tty_fd = STDOUT_FILENO;
    in_fd = STDIN_FILENO;
    in = stdin;
    out = stdout;
    return true;
  }
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  tty_fd = in_fd = fd;
  in = opened_in = fdopen(fd, "r");
  if (in == nullptr) {
    close(fd);
    tty_fd = in_fd = -1;
    return false;
  }
  int out_fd = dup(fd);
  out = opened_out = out_fd >= 0 ? fdopen(out_fd, "w") : nullptr;
  if (out == nullptr && out_fd >= 0) close(out_fd);
  return out != nullptr;
}

// The size the library starts with: the environment's where it gives one,
// else the terminal's, clamped to what can be drawn.
void Terminal::TakeSize() {
  struct winsize ws;
  if (ioctl(tty_fd, TIOCGWINSZ, &ws) == 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  if (EnvSize("LINES") > 0) rows = static_cast<int>(EnvSize("LINES"));
  if (EnvSize("COLUMNS") > 0) cols = static_cast<int>(EnvSize("COLUMNS"));
  if (rows > 0 && cols > 0) {
    SetEnvSize("LINES", std::min(rows, kMaxRows));
    SetEnvSize("COLUMNS", std::min(cols, kMaxCols));
  }
}

std::string Terminal::StartLibrary(const char* term_name) {
  const std::string type = term_name ? term_name : "";
  // An unknown terminal type is found by setupterm first: newterm, which
  // would find it too, keeps a block of its own allocated when it fails.
  screen = terminfo::TypeKnown(term_name, fileno(out)) ? newterm(nullptr, out, in) : nullptr;
  if (screen == nullptr) return "this terminal type is not known (TERM=" + type + ")";
  // A terminal that cannot place its cursor (TERM=dumb, a printing
  // terminal) cannot show the screen; nothing has been drawn yet.
  if (Cap("cup").empty())
    return "this terminal (TERM=" + type + ") cannot move its cursor, which a full screen needs";
  if (rows <= 0 || cols <= 0) {
    rows = LINES;
    cols = COLS;
  }
  return {};
}

void Terminal::SetModes() {
  raw();
  noecho();
  nonl();
  // Keys are decoded here, not by the library; the keypad is still put
  // into application mode, so that its Enter and signs are keys of their own.
  keypad(stdscr, FALSE);
  meta(stdscr, TRUE);
  // Eight-bit input (UTF-8, the 8-bit sets) whatever the terminal's modes
  // were: raw() leaves ISTRIP as it found it.
  struct termios tm;
  if (tcgetattr(tty_fd, &tm) == 0 && (tm.c_iflag & ISTRIP)) {
    tm.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);
    tcsetattr(tty_fd, TCSANOW, &tm);
    def_prog_mode();
  }
  idlok(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  HandleWindowChanges();
}

void Terminal::StartOutputAndKeys(const char* term_name) {
  bool no_colour = getenv("NO_COLOR") != nullptr && *getenv("NO_COLOR") != '\0';
  screen_out.caps = CapsFromTerminfo();
  screen_out.charset = charset;
  if (has_colors() && !no_colour && !screen_out.caps.setaf.empty() && !screen_out.caps.setab.empty()) {
    start_color();
    colour = true;
    screen_out.colour = true;
    screen_out.bright_colours = COLORS >= 16;
  }
  const std::string smkx = Cap("smkx"), rmkx = Cap("rmkx");
  SetUpKeys(term_name);
  bool linux_console = term_name != nullptr && std::strncmp(term_name, "linux", 5) == 0;
  protocols = ChooseProtocols(AskTerminal(linux_console));
  ArmRestore(DisableSequence(protocols) + rmkx + Cap("sgr0") + Cap("cnorm") + Cap("rmcup"));
  key_modes_off = DisableSequence(protocols) + rmkx + Cap("sgr0");
  Send(smkx + EnableSequence(protocols));
}

std::string Terminal::Open(const std::string& no_terminal_hint) {
  if (!Attach())
    return std::string("needs a terminal to run on, and none is attached") +
           (no_terminal_hint.empty() ? "" : "; ") + no_terminal_hint;
  InstallSignals(tty_fd);
  signals_installed = true;
  // The screen is drawn in the locale's character set.
  setlocale(LC_ALL, "");
  charset = MakeCharset(nl_langinfo(CODESET));
  TakeSize();
  const char* term_name = getenv("TERM");
  std::string failed = StartLibrary(term_name);
  if (!failed.empty()) return failed;
  SetModes();
  StartOutputAndKeys(term_name);
  CheckSize();
  return {};
}

void Terminal::Close() {
  if (!key_modes_off.empty()) Send(key_modes_off);
  key_modes_off.clear();
  if (screen != nullptr) {
    endwin();
    delscreen(screen);
    screen = nullptr;
    DisarmRestore();
  }
  if (signals_installed) RestoreModes();
  signals_installed = false;
  if (opened_out != nullptr) std::fclose(opened_out);
  if (opened_in != nullptr) std::fclose(opened_in);
  opened_in = opened_out = in = out = nullptr;
  in_fd = tty_fd = -1;
}

// The machine of a run on the terminal, with args (CP437) as its command line.
void PowerOnFor(const Terminal& t, const std::vector<std::string>& args, pc::Machine& m) {
  m.adapter = t.colour ? pc::Adapter::Vga : pc::Adapter::Mda;
  m.start_mode = t.colour ? 3 : 7;
  m.args = args;
  m.start_break_check = 1;
  // The queue and the flags byte change only with what the terminal sends
  // (Scroll Lock is a key here), so a key test with nothing waiting waits
  // for the terminal: a program that polls the keyboard sleeps until a key,
  // a Scroll Lock toggle, a signal or a resize.
  m.poll_ms = -1;
  pc::PowerOn(m);
}

// The program's last screen lines, under the terminal put back: on stdout
// after a run that ended well, else on stderr.  Gives the exit code.
int PrintLastLines(const pc::Machine& m, const Charset& charset, int code) {
  std::string text = LeftOnScreen(m, [&](std::string_view cp437) { return LocaleText(charset, cp437); });
  FILE* to = code == 0 ? stdout : stderr;
  bool written = std::fputs(text.c_str(), to) >= 0;
  written = std::fflush(to) == 0 && written;
  if (!written && code == 0) {
    // The closing lines are the program's output: losing them is a failed
    // console write, reported as the run-time error.
    std::fprintf(stderr, "Runtime error %d: %s\n", pc::kDiskWrite, pc::DosErrorText(pc::kDiskWrite));
    code = pc::kDiskWrite;
  }
  return code;
}

}  // namespace

bool StdoutHighlights() {
  const char* no_color = std::getenv("NO_COLOR");
  return isatty(STDOUT_FILENO) && (no_color == nullptr || *no_color == '\0');
}

int RunOnTerminal(const char* name, const std::vector<std::string>& utf8_args, std::function<int()> entry,
                  const std::string& no_terminal_hint) {
  std::vector<std::string> args;
  for (const std::string& a : utf8_args) args.push_back(pc::Utf8ToCp437(a));
  std::string failed = CheckEnvironmentSizes();
  Terminal t;
  if (failed.empty()) failed = t.Open(no_terminal_hint);
  if (!failed.empty()) {
    t.Close();
    std::fprintf(stderr, "%s: %s\n", name, failed.c_str());
    return 1;
  }
  pc::Machine m;
  PowerOnFor(t, args, m);
  int code = pc::RunProgram(m, t, entry);
  // A stop request that came after the program's last safe point still
  // ends the run as a stop.
  if (g_stop_signal) code = 128 + g_stop_signal;
  t.Close();
  return PrintLastLines(m, t.charset, code);
}

}  // namespace term
