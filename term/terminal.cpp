#define _XOPEN_SOURCE_EXTENDED 1
#include "term/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <ncursesw/curses.h>
#include <signal.h>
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
#include "pc/machine.h"
#include "term/keydecode.h"
#include "term/pckeys.h"

namespace term {
namespace {

volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_kitty_keys = 0;  // the kitty keyboard flags were pushed
int g_tty_fd = -1;
struct termios g_saved_termios;
bool g_have_termios = false;

// What an ending by a crash must undo without ncurses: leave the alternate
// screen, show the cursor, reset colours and the keypad mode, old modes.
void EmergencyRestore() {
  static const char kReset[] = "\033[0m\033[?25h\033[?1l\033>\033[?1049l";
  static const char kPopKeys[] = "\033[<u";
  if (g_tty_fd >= 0 && g_kitty_keys) {
    ssize_t r = write(g_tty_fd, kPopKeys, sizeof kPopKeys - 1);
    (void)r;
  }
  if (g_tty_fd >= 0) {
    ssize_t r = write(g_tty_fd, kReset, sizeof kReset - 1);
    (void)r;
    if (g_have_termios) tcsetattr(g_tty_fd, TCSANOW, &g_saved_termios);
  }
}

void OnStopSignal(int sig) { g_signal = sig; }

void OnCrash(int sig) {
  EmergencyRestore();
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallSignals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(s, &sa, nullptr);
  sa.sa_handler = OnCrash;
  sa.sa_flags = SA_RESETHAND;
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &sa, nullptr);
}

// BIOS colour numbers (blue is 1, red 4) to curses colour numbers.
const short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct Terminal : pc::Host {
  SCREEN* screen = nullptr;
  FILE* in = nullptr;
  FILE* out = nullptr;
  bool colour = false;
  bool bright_colours = false;  // 16 colours: bright foregrounds without bold
  std::map<int, short> pairs;   // (fg << 4 | bg) -> pair
  short next_pair = 1;
  std::array<uint16_t, pc::kCells> shown{};
  int shown_col = 0, shown_row = 0;
  bool shown_valid = false;
  bool too_small = false;
  bool prefix = false;  // Ctrl+^ seen
  std::map<int, CapKey> cap_keys;  // ncurses key code -> key

  short PairFor(int fg, int bg) {
    int id = (fg << 4) | bg;
    auto it = pairs.find(id);
    if (it != pairs.end()) return it->second;
    if (next_pair >= COLOR_PAIRS) return 0;
    short p = next_pair++;
    init_pair(p, static_cast<short>(fg), static_cast<short>(bg));
    pairs[id] = p;
    return p;
  }

  // An attribute byte as the terminal shows it.  Bit 7 is the blink bit of
  // the PC's default set-up and is shown as blink; the programs' colour
  // roles never set it.
  void Style(uint8_t attr, attr_t* a, short* pair) {
    *a = A_NORMAL;
    *pair = 0;
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    if (attr & 0x80) *a |= A_BLINK;
    if (!colour) {
      // Monochrome: reverse for a light background, underline for
      // foreground 1 on black, bold for intensity, nothing for black on black.
      if (bg == 7 && (fg & 7) == 0) *a |= A_REVERSE;
      else if ((fg & 7) == 0) *a |= A_INVIS;
      else if ((fg & 7) == 1 && bg == 0) *a |= A_UNDERLINE;
      if (fg & 8) *a |= A_BOLD;
      return;
    }
    int cf = kCursesColour[fg & 7];
    if (fg & 8) {
      if (bright_colours) cf += 8;
      else *a |= A_BOLD;
    }
    *pair = PairFor(cf, kCursesColour[bg]);
  }

  bool CheckSize() {
    int rows, cols;
    getmaxyx(stdscr, rows, cols);
    too_small = rows < pc::kRows || cols < pc::kCols;
    if (too_small) {
      erase();
      std::string msg = "Please make the terminal at least 80 x 25 (it is " + std::to_string(cols) +
                        " x " + std::to_string(rows) + ")";
      mvaddnstr(0, 0, msg.c_str(), cols);
      refresh();
    }
    return !too_small;
  }

  void Present(pc::Machine& m) override {
    if (too_small) return;
    if (shown_valid && shown == m.cells && shown_col == m.cursor_col && shown_row == m.cursor_row)
      return;
    for (int i = 0; i < pc::kCells; ++i) {
      if (shown_valid && shown[i] == m.cells[i]) continue;
      uint8_t ch = m.cells[i] & 0xFF, at = m.cells[i] >> 8;
      wchar_t wc[2] = {static_cast<wchar_t>(pc::Cp437ToUnicode(ch)), 0};
      attr_t a;
      short pair;
      Style(at, &a, &pair);
      cchar_t cc;
      setcchar(&cc, wc, a, pair, nullptr);
      mvadd_wch(i / pc::kCols, i % pc::kCols, &cc);
    }
    move(m.cursor_row - 1, m.cursor_col - 1);
    refresh();
    shown = m.cells;
    shown_col = m.cursor_col;
    shown_row = m.cursor_row;
    shown_valid = true;
  }

  void Push(pc::Machine& m, const KeyEvent& e) {
    if (e.key == Key::ScrollLock) {  // reported by the terminal itself
      m.kb_flags ^= 0x10;
      return;
    }
    // The front-end's own two-key command: Ctrl+^ then S toggles Scroll
    // Lock.  Ctrl+^ twice gives Ctrl+^ itself, and any other key after the
    // prefix goes through as it is, so no PC key is lost.
    bool is_prefix = e.key == Key::Char && e.ch == '6' && e.mods == kCtrl;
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
    int stored = PcKeystroke(e);
    if (stored >= 0) m.keys.push_back(static_cast<uint16_t>(stored));
  }

  // Bytes that arrived with an ESC, read without waiting; when they end in
  // the middle of a control sequence, its rest is waited for a little.
  std::string PendingBytes() {
    std::string s;
    nodelay(stdscr, TRUE);
    int waits = 0;
    for (;;) {
      int c = getch();
      if (c == ERR) {
        if (!EndsInsideSequence(s) || waits++ >= 5) break;
        napms(4);
        continue;
      }
      if (c > 0xFF) {
        ungetch(c);
        break;
      }
      s += static_cast<char>(c);
      if (s.size() > 4096 && !EndsInsideSequence(s)) break;
    }
    nodelay(stdscr, FALSE);
    return s;
  }

  // Whether the bytes after the ESC that starts s end before the final
  // byte of a CSI or SS3 sequence that follows the last ESC.
  static bool EndsInsideSequence(const std::string& after_esc) {
    std::string s = "\033" + after_esc;
    size_t esc = s.rfind('\033');
    std::string_view t = std::string_view(s).substr(esc + 1);
    if (t.empty()) return false;
    if (t[0] != '[' && t[0] != 'O') return false;
    for (size_t i = 1; i < t.size(); ++i)
      if (static_cast<unsigned char>(t[i]) >= 0x40 && static_cast<unsigned char>(t[i]) <= 0x7E) return false;
    return true;
  }

  // An ESC from ncurses: what came with it decides between the Esc key, Alt
  // with a character, and a sequence that terminfo does not describe.
  void HandleEsc(pc::Machine& m) {
    std::string s(1, '\033');
    s += PendingBytes();
    size_t i = 0;
    while (i < s.size()) {
      std::string_view rest = std::string_view(s).substr(i);
      if (rest[0] == '\033') {
        KeyEvent e;
        size_t used = 0;
        bool ok = DecodeAfterEsc(rest.substr(1), &e, &used);
        if (used == 0) {
          Push(m, KeyEvent{Key::Esc, 0, 0, 0});
          ++i;
          continue;
        }
        if (ok) Push(m, e);
        i += 1 + used;
      } else {
        char32_t c;
        size_t used = DecodeUtf8(rest, &c);
        KeyEvent e;
        if (CharEvent(c, 0, &e)) Push(m, e);
        i += used;
      }
    }
  }

  void HandleKeyCode(pc::Machine& m, int code) {
    KeyEvent e;
    switch (code) {
      case KEY_RESIZE:
        clearok(stdscr, TRUE);
        shown_valid = false;
        if (CheckSize()) {
          erase();
          Present(m);
        }
        return;
      case KEY_UP: e.key = Key::Up; break;
      case KEY_DOWN: e.key = Key::Down; break;
      case KEY_LEFT: e.key = Key::Left; break;
      case KEY_RIGHT: e.key = Key::Right; break;
      case KEY_HOME: e.key = Key::Home; break;
      case KEY_END: e.key = Key::End; break;
      case KEY_PPAGE: e.key = Key::PgUp; break;
      case KEY_NPAGE: e.key = Key::PgDn; break;
      case KEY_IC: e.key = Key::Ins; break;
      case KEY_DC: e.key = Key::Del; break;
      case KEY_SR: e = {Key::Up, 0, 0, kShift}; break;
      case KEY_SF: e = {Key::Down, 0, 0, kShift}; break;
      case KEY_SLEFT: e = {Key::Left, 0, 0, kShift}; break;
      case KEY_SRIGHT: e = {Key::Right, 0, 0, kShift}; break;
      case KEY_SHOME: e = {Key::Home, 0, 0, kShift}; break;
      case KEY_SEND: e = {Key::End, 0, 0, kShift}; break;
      case KEY_SPREVIOUS: e = {Key::PgUp, 0, 0, kShift}; break;
      case KEY_SNEXT: e = {Key::PgDn, 0, 0, kShift}; break;
      case KEY_SIC: e = {Key::Ins, 0, 0, kShift}; break;
      case KEY_SDC: e = {Key::Del, 0, 0, kShift}; break;
      case KEY_BTAB: e = {Key::Tab, 0, 0, kShift}; break;
      case KEY_BACKSPACE: e.key = Key::Backspace; break;
      case KEY_ENTER: e.key = Key::KpEnter; break;
      case KEY_A1: e.key = Key::KpHome; break;
      case KEY_A3: e.key = Key::KpPgUp; break;
      case KEY_B2: e.key = Key::Kp5; break;
      case KEY_C1: e.key = Key::KpEnd; break;
      case KEY_C3: e.key = Key::KpPgDn; break;
      default:
        if (code >= KEY_F(1) && code <= KEY_F(60)) {
          // xterm's terminfo numbers modified function keys in blocks of
          // twelve: Shift, Ctrl, Ctrl+Shift, Alt.
          int n = code - KEY_F(0) - 1;
          static const unsigned kBlockMods[5] = {0, kShift, kCtrl, kCtrl | kShift, kAlt};
          e = {Key::Function, 0, static_cast<uint8_t>(n % 12 + 1), kBlockMods[n / 12]};
          break;
        }
        if (auto it = cap_keys.find(code); it != cap_keys.end()) {
          e = {it->second.key, 0, static_cast<uint8_t>(it->second.fn), it->second.mods};
          break;
        }
        return;
    }
    Push(m, e);
  }

  void ReadInput(pc::Machine& m, int timeout_ms) {
    wtimeout(stdscr, timeout_ms);
    wint_t wc;
    int r = wget_wch(stdscr, &wc);
    if (r == ERR) return;
    if (r == KEY_CODE_YES) {
      HandleKeyCode(m, static_cast<int>(wc));
      return;
    }
    if (wc == 0x1B) {
      HandleEsc(m);
      return;
    }
    KeyEvent e;
    if (CharEvent(static_cast<char32_t>(wc), 0, &e)) Push(m, e);
  }

  void Poll(pc::Machine& m, int timeout_ms) override {
    // On a terminal too small for the screen the program waits; what is
    // typed meanwhile is kept for it.
    while (too_small) {
      if (g_signal) pc::Halt(128 + g_signal);
      ReadInput(m, 100);
    }
    // Wait in slices, so that a stop signal is seen within 100 ms.
    int left = timeout_ms;
    size_t before = m.keys.size();
    uint8_t flags = m.kb_flags;
    for (;;) {
      if (g_signal) pc::Halt(128 + g_signal);
      int slice = (left < 0 || left > 100) ? 100 : left;
      ReadInput(m, slice);
      if (m.keys.size() != before || m.kb_flags != flags) return;
      if (left >= 0) {
        left -= slice;
        if (left <= 0) return;
      }
    }
  }

  // Asks whether the terminal speaks the kitty keyboard protocol (a query of
  // its flags, then the primary device attributes, which every terminal
  // answers); when it does, has it report every key as an escape code, so
  // that Ctrl+Enter, Ctrl+Tab, Ctrl+Backspace, Alt+Enter and Scroll Lock
  // arrive as keys of their own and Esc needs no wait.  What the user types in the
  // meantime is given back to the input.
  bool EnableKittyKeys() {
    static const char kQuery[] = "\033[?u\033[c";
    if (std::fwrite(kQuery, 1, sizeof kQuery - 1, out) != sizeof kQuery - 1) return false;
    std::fflush(out);
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < end) {
      wtimeout(stdscr, 50);
      int c = wgetch(stdscr);
      if (c == ERR) continue;
      if (c > 0xFF) {
        ungetch(c);
        break;
      }
      got += static_cast<char>(c);
      size_t da = got.find("\033[?");
      while (da != std::string::npos) {
        size_t fin = got.find_first_not_of("0123456789;", da + 3);
        if (fin != std::string::npos && got[fin] == 'c') done = true;
        da = got.find("\033[?", da + 1);
      }
    }
    bool kitty = false;
    std::string rest;
    for (size_t i = 0; i < got.size();) {
      if (got.compare(i, 3, "\033[?") == 0) {
        size_t fin = got.find_first_not_of("0123456789;", i + 3);
        if (fin != std::string::npos && (got[fin] == 'u' || got[fin] == 'c')) {
          kitty |= got[fin] == 'u';
          i = fin + 1;
          continue;
        }
      }
      rest += got[i++];
    }
    for (size_t i = rest.size(); i-- > 0;) ungetch(static_cast<unsigned char>(rest[i]));
    if (!kitty) return false;
    // 1: unambiguous escape codes; 8: every key as an escape code, so that
    // Scroll Lock is reported too; 16: with the text the key makes.
    static const char kPush[] = "\033[>25u";
    std::fwrite(kPush, 1, sizeof kPush - 1, out);
    std::fflush(out);
    g_kitty_keys = 1;
    return true;
  }

  void DisableKittyKeys() {
    if (!g_kitty_keys) return;
    static const char kPop[] = "\033[<u";
    std::fwrite(kPop, 1, sizeof kPop - 1, out);
    std::fflush(out);
    g_kitty_keys = 0;
  }

  void LearnCapKeys() {
    for (size_t i = 0; i < kCapKeyCount; ++i) {
      const char* seq = tigetstr(const_cast<char*>(kCapKeys[i].cap));
      if (seq == nullptr || seq == reinterpret_cast<char*>(-1)) continue;
      int code = key_defined(seq);
      if (code > 0) cap_keys[code] = kCapKeys[i];
    }
  }
};

std::string LastScreenText(const pc::Machine& m) {
  std::vector<std::string> rows;
  for (int r = 1; r <= m.cursor_row && r <= pc::kRows; ++r) {
    std::string bytes;
    for (int c = 0; c < pc::kCols; ++c) bytes += static_cast<char>(m.cells[(r - 1) * pc::kCols + c] & 0xFF);
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.pop_back();
    rows.push_back(pc::Cp437ToUtf8(bytes));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (const auto& r : rows) out += r + "\n";
  return out;
}

}  // namespace

int RunOnTerminal(const char* name, const std::vector<std::string>& utf8_args,
                  std::function<int()> entry, const std::string& no_terminal_hint) {
  std::vector<std::string> args;
  for (const std::string& a : utf8_args) args.push_back(pc::Utf8ToCp437(a));

  Terminal t;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    g_tty_fd = STDOUT_FILENO;
    t.in = stdin;
    t.out = stdout;
  } else {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "%s: needs a terminal to run on, and none is attached%s%s\n", name,
                   no_terminal_hint.empty() ? "" : "; ", no_terminal_hint.c_str());
      return 1;
    }
    g_tty_fd = fd;
    t.in = fdopen(fd, "r");
    t.out = fdopen(dup(fd), "w");
  }
  g_have_termios = tcgetattr(g_tty_fd, &g_saved_termios) == 0;
  InstallSignals();

  // The screen is drawn in UTF-8 whatever the locale says of it; a terminal
  // that cannot show UTF-8 is rare enough today.
  setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) setlocale(LC_CTYPE, "C.UTF-8");
  set_escdelay(25);
  t.screen = newterm(nullptr, t.out, t.in);
  if (t.screen == nullptr) {
    std::fprintf(stderr, "%s: this terminal type is not known (TERM=%s)\n", name,
                 getenv("TERM") ? getenv("TERM") : "");
    return 1;
  }
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  idlok(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  bool no_colour = getenv("NO_COLOR") != nullptr && *getenv("NO_COLOR") != '\0';
  if (has_colors() && !no_colour) {
    start_color();
    t.colour = true;
    t.bright_colours = COLORS >= 16;
  }
  t.LearnCapKeys();
  t.EnableKittyKeys();
  t.CheckSize();

  pc::Machine m;
  m.adapter = t.colour ? pc::Adapter::Vga : pc::Adapter::Mda;
  m.start_mode = t.colour ? 3 : 7;
  m.args = args;
  m.start_break_check = 1;
  // A key test with nothing waiting blocks this long; a key or a Scroll
  // Lock toggle ends the wait at once, so only idle polling gets slower.
  m.poll_ms = 50;
  pc::PowerOn(m);
  int code = pc::RunProgram(m, t, entry);

  t.DisableKittyKeys();
  endwin();
  delscreen(t.screen);
  if (g_have_termios) tcsetattr(g_tty_fd, TCSANOW, &g_saved_termios);
  std::string text = LastScreenText(m);
  std::fputs(text.c_str(), code == 0 ? stdout : stderr);
  return code;
}

}  // namespace term
