#define NCURSES_NOMACROS 1
#include "term/screenout.h"

#include <ncursesw/curses.h>

#include <algorithm>

namespace term {
namespace {

// BIOS colour numbers (blue is 1, red 4) to the terminal's (ANSI) numbers.
constexpr int8_t kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A look: the character byte, the pen's colours (+1, so that 0 is the
// terminal's own) and attributes.  kUnknown is a cell whose look is not
// known; kAnyForeground, in the colour field, a blank whose foreground is
// not known (an erased cell).
constexpr uint32_t kUnknown = 0xFFFFFFFF;
constexpr uint32_t kAnyForeground = 31;
constexpr uint32_t kBlankMark = 0x80000000;

uint32_t Look(uint8_t ch, uint32_t fg_field, const Pen& p) {
  return ch | fg_field << 8 | static_cast<uint32_t>(p.bg + 1) << 13 | static_cast<uint32_t>(p.attrs) << 18;
}

// A string without its padding ("$<5>", "$<2*/>"): delays that only slow
// terminals need, and the terminal library's output would turn into waits.
std::string WithoutPadding(const char* s) {
  std::string out;
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = p + 2;
      while ((*end >= '0' && *end <= '9') || *end == '.' || *end == '*' || *end == '/') ++end;
      if (*end == '>') {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

std::string Cap(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

std::string Param(const std::string& cap, int a) {
  return cap.empty() ? "" : WithoutPadding(tiparm(cap.c_str(), a));
}
std::string Param(const std::string& cap, int a, int b) {
  return cap.empty() ? "" : WithoutPadding(tiparm(cap.c_str(), a, b));
}
std::string Plain(const char* name) { return WithoutPadding(Cap(name).c_str()); }

}  // namespace

ScreenCaps CapsFromTerminfo() {
  ScreenCaps c;
  c.cup = Cap("cup");
  c.hpa = Cap("hpa");
  c.el = Plain("el");
  c.ech = Cap("ech");
  c.rep = Cap("rep");
  c.dl = Cap("dl");
  c.dl1 = Plain("dl1");
  c.il = Cap("il");
  c.il1 = Plain("il1");
  c.clear = Plain("clear");
  c.sgr0 = Plain("sgr0");
  c.bold = Plain("bold");
  c.blink = Plain("blink");
  c.rev = Plain("rev");
  c.smul = Plain("smul");
  c.invis = Plain("invis");
  c.setaf = Cap("setaf");
  c.setab = Cap("setab");
  c.smacs = Plain("smacs");
  c.rmacs = Plain("rmacs");
  c.enacs = Plain("enacs");
  c.acsc = Cap("acsc");
  c.colors = tigetnum("colors") > 0 ? tigetnum("colors") : 0;
  c.bce = tigetflag("bce") > 0;
  c.am = tigetflag("am") > 0;
  c.xenl = tigetflag("xenl") > 0;
  return c;
}

Pen PenOf(uint8_t attr, bool colour, bool bright_colours) {
  Pen p;
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  if (attr & 0x80) p.attrs |= kPenBlink;
  if (!colour) {
    if (bg == 7 && (fg & 7) == 0) p.attrs |= kPenReverse;
    else if ((fg & 7) == 0) p.attrs |= kPenInvisible;
    else if ((fg & 7) == 1 && bg == 0) p.attrs |= kPenUnderline;
    if (fg & 8) p.attrs |= kPenBold;
    return p;
  }
  p.fg = kTerminalColour[fg & 7];
  if (fg & 8) {
    if (bright_colours) p.fg = static_cast<int8_t>(p.fg + 8);
    else p.attrs |= kPenBold;
  }
  p.bg = kTerminalColour[bg];
  return p;
}

uint32_t ScreenOut::LookOf(uint16_t cell) const {
  Pen p = PenOf(static_cast<uint8_t>(cell >> 8), colour, bright_colours);
  return Look(static_cast<uint8_t>(cell & 0xFF), static_cast<uint32_t>(p.fg + 1), p);
}

// What of a look shows: of a blank, only its background and the
// attributes that draw on it.
uint32_t ScreenOut::Canon(uint32_t look) const {
  if (look == kUnknown) return kUnknown;
  const term::Glyph& g = charset.glyph[look & 0xFF];
  if (g.acs || g.wc != U' ') return look;
  uint32_t attrs = (look >> 18) & (kPenReverse | kPenUnderline);
  return kBlankMark | (look & (0x1Fu << 13)) | attrs << 18;
}

// A cell just erased: blank in the pen's background where the terminal
// erases so, else not known.
uint32_t ScreenOut::BlankLook() const {
  if (colour && !caps.bce) return kUnknown;
  Pen p = pen;
  p.attrs = 0;
  return Look(' ', kAnyForeground, p);
}

bool ScreenOut::Shows(int i, uint32_t want, int cursor) const {
  if (shown[i] == want) return true;
  return i != cursor && Canon(shown[i]) == Canon(want);
}

bool ScreenOut::RowShows(int new_row, int old_row, const std::array<uint32_t, pc::kCells>& want) const {
  for (int c = 0; c < pc::kCols; ++c)
    if (Canon(shown[old_row * pc::kCols + c]) != Canon(want[new_row * pc::kCols + c])) return false;
  return true;
}

void ScreenOut::SetPen(const Pen& p, std::string& out) {
  if (pen_known && pen == p) return;
  if (!pen_known || (pen.attrs & ~p.attrs) != 0) {
    out += caps.sgr0;
    if (!pen_known) out += caps.rmacs;
    pen = Pen{};
    acs_on = false;
  }
  const uint8_t add = p.attrs & ~pen.attrs;
  if (add & kPenBold) out += caps.bold;
  if (add & kPenBlink) out += caps.blink;
  if (add & kPenReverse) out += caps.rev;
  if (add & kPenUnderline) out += caps.smul;
  if (add & kPenInvisible) out += caps.invis;
  if (p.fg >= 0 && p.fg != pen.fg) out += Param(caps.setaf, p.fg);
  if (p.bg >= 0 && p.bg != pen.bg) out += Param(caps.setab, p.bg);
  pen = p;
  pen_known = true;
}

void ScreenOut::MoveTo(int r, int c, std::string& out) {
  if (row == r && col == c) return;
  if (row == r && c == 0) {
    out += '\r';
  } else if (row == r && col >= 0 && !caps.hpa.empty()) {
    out += Param(caps.hpa, c);
  } else {
    out += Param(caps.cup, r, c);
  }
  row = r;
  col = c;
}

// Moves rows top to bottom (from 0) by rows up (by > 0) or down (by < 0)
// with deleted and inserted lines, which shift everything below the
// cursor: below bottom, what one of them takes away the other gives back.
void ScreenOut::Scroll(int top, int bottom, int by, std::string& out) {
  const int k = by > 0 ? by : -by;
  const int last = rows - 1;
  const int fresh = by > 0 ? bottom - k + 1 : top;
  auto lines = [&](const std::string& many, const std::string& one) {
    if (k == 1 && !one.empty()) out += one;
    else if (!many.empty()) out += Param(many, k);
    else
      for (int i = 0; i < k; ++i) out += one;
    col = -1;
  };
  if (by > 0) {
    MoveTo(top, 0, out);
    lines(caps.dl, caps.dl1);
    if (bottom < last) {
      MoveTo(bottom - k + 1, 0, out);
      lines(caps.il, caps.il1);
    }
    for (int r = top; r <= bottom - k; ++r)
      std::copy_n(&shown[(r + k) * pc::kCols], pc::kCols, &shown[r * pc::kCols]);
  } else {
    if (bottom < last) {
      MoveTo(bottom - k + 1, 0, out);
      lines(caps.dl, caps.dl1);
    }
    MoveTo(top, 0, out);
    lines(caps.il, caps.il1);
    for (int r = bottom; r >= top + k; --r)
      std::copy_n(&shown[(r - k) * pc::kCols], pc::kCols, &shown[r * pc::kCols]);
  }
  // Terminals differ in the colours of the lines that come in (some
  // erase them in the pen's background, others in their own): they are
  // drawn whole.
  std::fill_n(&shown[fresh * pc::kCols], k * pc::kCols, kUnknown);
}

// Where the rows that changed are, for the most part, rows that were
// shown a few lines away, they are moved there first.
void ScreenOut::ScrollLines(const std::array<uint32_t, pc::kCells>& want, std::string& out) {
  if ((caps.dl.empty() && caps.dl1.empty()) || (caps.il.empty() && caps.il1.empty())) return;
  int top = -1, bottom = -1;
  for (int r = 0; r < pc::kRows; ++r) {
    if (RowShows(r, r, want)) continue;
    if (top < 0) top = r;
    bottom = r;
  }
  if (top < 0 || bottom == top) return;
  int best = 0, best_gain = 0;
  for (int k = 1; k <= bottom - top; ++k) {
    int up = 0, down = 0;
    for (int r = top; r <= bottom - k; ++r) {
      if (RowShows(r, r + k, want) && !RowShows(r, r, want)) ++up;
      if (RowShows(r + k, r, want) && !RowShows(r + k, r + k, want)) ++down;
    }
    if (up > best_gain) best_gain = up, best = k;
    if (down > best_gain) best_gain = down, best = -k;
  }
  // Each row that comes right saves a row's drawing; the lines deleted and
  // inserted cost about as much as a short row.
  if (best == 0 || best_gain < (best > 0 ? best : -best)) return;
  Scroll(top, bottom, best, out);
}

// Whether erasing fills cells with the pen's background and nothing else:
// in colour on a terminal that erases so, and without colour where the pen
// draws nothing on a blank.
bool ScreenOut::ErasesClean() const {
  if (!pen_known) return false;
  return colour ? caps.bce : (pen.attrs & (kPenReverse | kPenUnderline | kPenInvisible)) == 0;
}

// Where nothing of the rest of cell i's row is known (a line that came in)
// and much of it is blank, the rest is erased first (the cursor at cell
// i), in the background of the row's last cell; true when it was.
bool ScreenOut::ClearRest(int i, const std::array<uint16_t, pc::kCells>& cells,
                          const std::array<uint32_t, pc::kCells>& want) {
  constexpr int kFewest = 8;
  const int end = (i / pc::kCols + 1) * pc::kCols;
  if (caps.el.empty() || cols != pc::kCols || !ErasesClean()) return false;
  for (int j = i; j < end; ++j)
    if (shown[j] != kUnknown) return false;
  const Pen p = PenOf(static_cast<uint8_t>(cells[end - 1] >> 8), colour, bright_colours);
  if (colour && p.bg != pen.bg) return false;
  if (!colour && (p.attrs & (kPenReverse | kPenUnderline))) return false;
  int blanks = 0;
  for (int j = i; j < end; ++j) blanks += Canon(want[j]) == Canon(want[end - 1]) ? 1 : 0;
  if (blanks < kFewest || Canon(want[end - 1]) == want[end - 1]) return false;
  std::fill(&shown[i], &shown[end], BlankLook());
  return true;
}

// A run of blanks from cell i (the cursor at it) erased where that is
// shorter than writing them: to the end of the row, or a count of cells.
// Gives the cells done, 0 for none.
int ScreenOut::Erase(int i, const std::array<uint16_t, pc::kCells>& cells,
                     const std::array<uint32_t, pc::kCells>& want, int cursor, std::string& out) {
  constexpr int kShortest = 8;
  const term::Glyph& g = charset.glyph[cells[i] & 0xFF];
  if (g.acs || g.wc != U' ' || i == cursor) return 0;
  const Pen p = PenOf(static_cast<uint8_t>(cells[i] >> 8), colour, bright_colours);
  if (!ErasesClean() || (!colour && (p.attrs & (kPenReverse | kPenUnderline)))) return 0;
  const int r = i / pc::kCols;
  int end = i;
  while (end < (r + 1) * pc::kCols && end != cursor && Canon(want[end]) == Canon(want[i])) ++end;
  const int n = end - i;
  const bool to_row_end = end == (r + 1) * pc::kCols && cols == pc::kCols;
  if (n < kShortest || (to_row_end ? caps.el.empty() : caps.ech.empty())) return 0;
  if (colour && p.bg != pen.bg) SetPen(p, out);
  out += to_row_end ? caps.el : Param(caps.ech, n);
  std::fill_n(&shown[i], n, BlankLook());
  return n;
}

// A run of one character from cell i written once and repeated, where the
// terminal repeats the character before (rep) and that is shorter.
int ScreenOut::Repeat(int i, const std::array<uint16_t, pc::kCells>& cells,
                      const std::array<uint32_t, pc::kCells>& want, int cursor, int spare, std::string& out) {
  if (caps.rep.empty()) return 0;
  const int r = i / pc::kCols;
  int end = i + 1;
  while (end < (r + 1) * pc::kCols && end != spare && cells[end] == cells[i] &&
         !Shows(end, want[end], cursor))
    ++end;
  // A repeat that leaves the cursor on the last column makes some
  // terminals (libvterm) wrap at the next character: it stops one short.
  if (end == (r + 1) * pc::kCols - 1 && cols == pc::kCols) --end;
  const int n = end - i;
  const std::string& text = charset.text[cells[i] & 0xFF];
  if (n < 2 || charset.glyph[cells[i] & 0xFF].acs) return 0;
  std::string again = Param(caps.rep, 'X', n);
  if (again.empty() || again[0] != 'X') return 0;
  again.erase(0, 1);
  if (again.size() >= (n - 1) * text.size()) return 0;
  SetPen(PenOf(static_cast<uint8_t>(cells[i] >> 8), colour, bright_colours), out);
  if (acs_on) {
    out += caps.rmacs;
    acs_on = false;
  }
  out += text + again;
  std::copy_n(&want[i], n, &shown[i]);
  col += n;
  if (col >= cols) row = col = -1;
  return n;
}

void ScreenOut::DrawCell(int i, uint16_t cell, uint32_t want, int cursor, std::string& out) {
  const uint8_t ch = static_cast<uint8_t>(cell & 0xFF);
  const term::Glyph& g = charset.glyph[ch];
  const Pen p = PenOf(static_cast<uint8_t>(cell >> 8), colour, bright_colours);
  const uint8_t blank_attrs = kPenReverse | kPenUnderline;
  const bool blank = !g.acs && g.wc == U' ';
  // A blank keeps the pen when its background and what draws on it agree.
  if (!(blank && i != cursor && pen_known && pen.bg == p.bg &&
        (pen.attrs & blank_attrs) == (p.attrs & blank_attrs)))
    SetPen(p, out);
  char acs_char = 0;
  if (g.acs && !caps.smacs.empty()) {
    for (size_t j = 0; j + 1 < caps.acsc.size(); j += 2)
      if (caps.acsc[j] == static_cast<char>(g.wc)) acs_char = caps.acsc[j + 1];
  }
  if ((acs_char != 0) != acs_on) {
    out += acs_char ? caps.smacs : caps.rmacs;
    acs_on = acs_char != 0;
  }
  if (acs_char) out += acs_char;
  else out += charset.text[ch];
  shown[i] = pen == p ? want : Look(ch, static_cast<uint32_t>(pen.fg + 1), pen);
  if (++col >= cols) row = col = -1;  // the wrap that the next character makes is the terminal's
}

// Where the cursor stands a few cells before cell i on its row, and those
// cells can be written again as they are shown in the pen as it is, writing
// them is shorter than moving over them.
bool ScreenOut::WriteThrough(int i, const std::array<uint16_t, pc::kCells>& cells,
                             const std::array<uint32_t, pc::kCells>& want, int cursor, std::string& out) {
  const int r = i / pc::kCols, c = i % pc::kCols;
  if (row != r || col < 0 || col >= c || c - col > 4 || !pen_known || acs_on) return false;
  std::string text;
  for (int j = r * pc::kCols + col; j < i; ++j) {
    const uint8_t ch = static_cast<uint8_t>(cells[j] & 0xFF);
    const term::Glyph& g = charset.glyph[ch];
    const uint32_t as_pen = Look(ch, static_cast<uint32_t>(pen.fg + 1), pen);
    if (g.acs || !(as_pen == want[j] || (j != cursor && Canon(as_pen) == Canon(want[j])))) return false;
    text += charset.text[ch];
  }
  if (text.size() > 3) return false;
  out += text;
  for (int j = r * pc::kCols + col; j < i; ++j)
    shown[j] = Look(static_cast<uint8_t>(cells[j] & 0xFF), static_cast<uint32_t>(pen.fg + 1), pen);
  col = c;
  return true;
}

std::string ScreenOut::Update(const std::array<uint16_t, pc::kCells>& cells, int cursor_row, int cursor_col) {
  std::string out;
  std::array<uint32_t, pc::kCells> want;
  for (int i = 0; i < pc::kCells; ++i) want[i] = LookOf(cells[i]);
  const bool cursor_on_screen = cursor_row >= 1 && cursor_row <= pc::kRows && cursor_col >= 1 &&
                                cursor_col <= pc::kCols;
  const int cursor = cursor_on_screen ? (cursor_row - 1) * pc::kCols + cursor_col - 1 : -1;
  if (!known) {
    if (!pen_known) out += caps.enacs;
    SetPen(PenOf(0x07, colour, bright_colours), out);
    out += caps.clear;
    row = col = 0;
    shown.fill(BlankLook());
    known = true;
  } else {
    ScrollLines(want, out);
  }
  // On a terminal that scrolls when its last cell is written, that cell
  // is left as it is.
  const int spare = caps.am && !caps.xenl && rows == pc::kRows && cols == pc::kCols ? pc::kCells - 1 : -1;
  for (int i = 0; i < pc::kCells;) {
    if (i == spare || Shows(i, want[i], cursor)) {
      ++i;
      continue;
    }
    if (!WriteThrough(i, cells, want, cursor, out)) MoveTo(i / pc::kCols, i % pc::kCols, out);
    if (ClearRest(i, cells, want)) {
      out += caps.el;
      continue;
    }
    int done = Erase(i, cells, want, cursor, out);
    if (done == 0) done = Repeat(i, cells, want, cursor, spare, out);
    if (done == 0) {
      DrawCell(i, cells[i], want[i], cursor, out);
      done = 1;
    }
    i += done;
  }
  if (cursor >= 0) MoveTo(cursor_row - 1, cursor_col - 1, out);
  return out;
}

std::string ScreenOut::Notice(const std::vector<std::string>& lines) {
  std::string out;
  if (!pen_known) out += caps.enacs;
  SetPen(PenOf(0x07, colour, bright_colours), out);
  if (acs_on) out += caps.rmacs;
  acs_on = false;
  out += caps.clear;
  row = col = 0;
  for (size_t r = 0; r < lines.size() && r < static_cast<size_t>(rows); ++r) {
    if (lines[r].empty()) continue;
    MoveTo(static_cast<int>(r), 0, out);
    out += lines[r].substr(0, static_cast<size_t>(cols));
    row = col = -1;
  }
  known = false;
  return out;
}

void ScreenOut::Forget() {
  known = false;
  row = col = -1;
  pen_known = false;
  acs_on = false;
}

}  // namespace term
