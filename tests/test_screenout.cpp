// The screen as the terminal is told to show it: every update, fed to a
// terminal emulator (libvterm) with a real terminfo entry's strings, shows
// exactly the cells asked for, whatever the terminal showed before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vterm.h>

#include <random>
#include <string>

#include "pc/cp437.h"
#include "term/screenout.h"
#include "term/terminfo.h"

namespace {

struct Emulator {
  VTerm* vt;
  VTermScreen* screen;
  explicit Emulator(bool utf8, int rows = pc::kRows, int cols = pc::kCols) {
    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, utf8 ? 1 : 0);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~Emulator() { vterm_free(vt); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;
  void Feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
  VTermScreenCell Cell(int i) {
    VTermScreenCell c;
    vterm_screen_get_cell(screen, VTermPos{i / pc::kCols, i % pc::kCols}, &c);
    return c;
  }
  VTermPos Cursor() {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
    return p;
  }
};

int Index(const VTermColor& c) { return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -1; }

// What of a cell shows: the character, and of a blank only its background
// and the attributes that draw on it; under the cursor, everything.
std::string Shows(const VTermScreenCell& c, bool whole) {
  uint32_t ch = c.chars[0] ? c.chars[0] : U' ';
  std::string s = std::to_string(ch) + " bg " + std::to_string(Index(c.bg)) + " rev " +
                  std::to_string(c.attrs.reverse) + " ul " + std::to_string(c.attrs.underline);
  if (ch != U' ' || whole)
    s += " fg " + std::to_string(Index(c.fg)) + " bold " + std::to_string(c.attrs.bold) + " blink " +
         std::to_string(c.attrs.blink);
  return s;
}

struct Screen {
  std::array<uint16_t, pc::kCells> cells;
  int row = 1, col = 1;
};

// Screens of the kinds the programs draw: text in the colour roles, box
// lines, blanks of every kind, lists that scroll by a line or a page.
class Screens {
 public:
  explicit Screens(unsigned seed) : rng_(seed) {}
  uint16_t Cell() {
    static const uint8_t kAttrs[] = {0x07, 0x0E, 0x0F, 0x1E, 0x4F, 0x70, 0x01, 0x00, 0x8F, 0x17};
    static const uint8_t kChars[] = {' ',  ' ',  ' ',  0x00, 'A',  'b',  'z',  '<',  0xCD, 0xC4,
                                     0xB3, 0xC9, 0x18, 0x1A, 0xDB, 0xB1, 0xFF, 0x82, 0xE1, 0x10};
    return static_cast<uint16_t>(kAttrs[Pick(sizeof kAttrs)] << 8 | kChars[Pick(sizeof kChars)]);
  }
  void Row(Screen& s, int r) {
    uint16_t run = Cell();
    for (int c = 0; c < pc::kCols; ++c) {
      if (Pick(6) == 0) run = Cell();
      s.cells[r * pc::kCols + c] = run;
    }
  }
  Screen First() {
    Screen s;
    for (int r = 0; r < pc::kRows; ++r) Row(s, r);
    return s;
  }
  Screen Next(Screen s) {
    switch (Pick(5)) {
      case 0:  // a few cells
        for (int n = 1 + static_cast<int>(Pick(8)); n > 0; --n) s.cells[Pick(pc::kCells)] = Cell();
        break;
      case 1:
      case 2: {  // rows top..bottom moved up or down by k, the rows that come in new
        int top = static_cast<int>(Pick(pc::kRows - 1));
        int bottom = top + 1 + static_cast<int>(Pick(pc::kRows - 1 - top));
        int k = 1 + static_cast<int>(Pick(static_cast<unsigned>(bottom - top)));
        Screen before = s;
        for (int r = top; r <= bottom; ++r) {
          int from = Pick(2) ? r + k : r - k;
          if (from < top || from > bottom) Row(s, r);
          else std::copy_n(&before.cells[from * pc::kCols], pc::kCols, &s.cells[r * pc::kCols]);
        }
        if (Pick(2)) s.cells[Pick(pc::kCells)] = Cell();
        break;
      }
      case 3:  // the colours of a row
        for (int c = 0, r = static_cast<int>(Pick(pc::kRows)); c < pc::kCols; ++c)
          s.cells[r * pc::kCols + c] = static_cast<uint16_t>((s.cells[r * pc::kCols + c] & 0xFF) | 0x1E00);
        break;
      default: s = First();
    }
    s.row = 1 + static_cast<int>(Pick(pc::kRows));
    s.col = 1 + static_cast<int>(Pick(pc::kCols));
    return s;
  }
  unsigned Pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

 private:
  std::mt19937 rng_;
};

term::ScreenOut MakeOut(const char* locale, bool colour) {
  term::ScreenOut out;
  out.caps = term::CapsFromTerminfo();
  out.charset = term::MakeCharset(locale);
  out.colour = colour && !out.caps.setaf.empty();
  out.bright_colours = out.colour && out.caps.colors >= 16;
  return out;
}

struct Case {
  const char* type;
  const char* codeset;
  bool colour;
  int rows = pc::kRows, cols = pc::kCols;  // the terminal's size
};

const Case kCases[] = {
    {"xterm-256color", "UTF-8", true},   // erases in the background colour, 16 colours and more
    {"xterm-256color", "UTF-8", false},  // NO_COLOR
    {"xterm", "ANSI_X3.4-1968", true},   // 8 colours (bright as bold), the alternate character set
    {"screen", "UTF-8", true},           // erases in the terminal's own colour
    {"linux", "ANSI_X3.4-1968", true},   // the alternate set through shift out
    {"vt100", "UTF-8", false},           // no colour, no lines to insert or delete, no column move
    {"rxvt-unicode-256color", "ISO-8859-1", true},
    {"xterm-256color", "UTF-8", true, 40, 100},  // a bigger window: the rows below the screen stay
};

}  // namespace

// Each update, on the terminal as the updates before left it, shows what a
// whole drawing on a fresh terminal shows; and in UTF-8 with colour, that
// is every cell's character and colours themselves.
TEST(ScreenOut, EveryUpdateShowsTheScreenExactly) {
  int null = open("/dev/null", O_WRONLY);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.codeset + (c.colour ? " colour" : " monochrome"));
    ASSERT_TRUE(terminfo::Use(c.type, null));
    const bool utf8 = std::string(c.codeset) == "UTF-8";
    term::ScreenOut out = MakeOut(c.codeset, c.colour);
    out.rows = c.rows;
    out.cols = c.cols;
    Emulator live(utf8, c.rows, c.cols);
    Screens gen(static_cast<unsigned>(std::hash<std::string>()(c.type)) + (c.colour ? 1 : 0));
    Screen s = gen.First();
    for (int step = 0; step < 300; ++step) {
      SCOPED_TRACE(step);
      live.Feed(out.Update(s.cells, s.row, s.col));
      term::ScreenOut fresh = MakeOut(c.codeset, c.colour);
      fresh.rows = c.rows;
      fresh.cols = c.cols;
      Emulator whole(utf8, c.rows, c.cols);
      whole.Feed(fresh.Update(s.cells, s.row, s.col));
      ASSERT_EQ(live.Cursor().row, s.row - 1);
      ASSERT_EQ(live.Cursor().col, s.col - 1);
      const int cursor = (s.row - 1) * pc::kCols + s.col - 1;
      for (int i = 0; i < pc::kCells; ++i) {
        const std::string got = Shows(live.Cell(i), i == cursor);
        ASSERT_EQ(got, Shows(whole.Cell(i), i == cursor))
            << "cell " << i / pc::kCols + 1 << "," << i % pc::kCols + 1;
        if (!utf8 || !c.colour) continue;
        const uint8_t ch = s.cells[i] & 0xFF, attr = s.cells[i] >> 8;
        const term::Pen pen = term::PenOf(attr, true, out.bright_colours);
        VTermScreenCell cell = live.Cell(i);
        ASSERT_EQ(cell.chars[0] ? cell.chars[0] : U' ', pc::Cp437ToUnicode(ch)) << i;
        ASSERT_EQ(Index(cell.bg), pen.bg) << i;
        if (ch != ' ' && ch != 0) {
          ASSERT_EQ(Index(cell.fg), pen.fg) << i;
        }
      }
      for (int r = pc::kRows; r < c.rows; ++r) {
        for (int col = 0; col < c.cols; ++col) {
          VTermScreenCell cell;
          vterm_screen_get_cell(live.screen, VTermPos{r, col}, &cell);
          ASSERT_EQ(cell.chars[0], 0u) << "row " << r + 1 << " column " << col + 1;
        }
      }
      s = gen.Next(s);
    }
  }
  close(null);
}

// What a list that scrolls by a line costs: the line deleted at the top of
// the list, the new line's text, and a colour only where it changes.
TEST(ScreenOut, AScrolledLineSendsOnlyWhatChanged) {
  int null = open("/dev/null", O_WRONLY);
  ASSERT_TRUE(terminfo::Use("xterm-256color", null));
  close(null);
  term::ScreenOut out = MakeOut("UTF-8", true);
  Screen s;
  auto line = [](Screen& sc, int r, const std::string& name, const std::string& keys) {
    for (int c = 0; c < pc::kCols; ++c) sc.cells[r * pc::kCols + c] = 0x0E20;
    for (size_t c = 0; c < name.size(); ++c)
      sc.cells[r * pc::kCols + c] = static_cast<uint16_t>(0x0E00 | name[c]);
    for (size_t c = 0; c < keys.size(); ++c)
      sc.cells[r * pc::kCols + 30 + c] = static_cast<uint16_t>(0x0700 | keys[c]);
  };
  for (int r = 0; r < pc::kRows; ++r)
    line(s, r, "Command " + std::to_string(r), "<CtrlQ>" + std::to_string(r));
  s.row = 25;
  s.col = 31;
  out.Update(s.cells, s.row, s.col);
  Screen next = s;
  for (int r = 3; r < pc::kRows - 1; ++r)
    std::copy_n(&s.cells[(r + 1) * pc::kCols], pc::kCols, &next.cells[r * pc::kCols]);
  line(next, 24, "Command 25", "<CtrlQ>25");
  const std::string bytes = out.Update(next.cells, next.row, next.col);
  // The line that comes in is erased first, in the pen's background.
  EXPECT_EQ(bytes, "\033[4;1H\033[M\033[25;1H\033[K\033[93mCommand 25\033[31G\033[37m<CtrlQ>25\033[31G");
  EXPECT_EQ(out.Update(next.cells, next.row, next.col), "");  // nothing changed, nothing sent
}
