// The PC's screen as the terminal is told to show it.  What the terminal
// shows is kept, so that an update sends only the cells that differ from
// it, a colour or an attribute only when it changes, and a list that
// scrolled as lines deleted and inserted with the new lines drawn.  Cells
// that look alike are alike: a blank shows only its background, so one in
// another foreground colour is not sent again (except under the cursor,
// which some terminals draw in the cell's foreground colour).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "term/charset.h"

namespace term {

// The terminal's control strings and flags that drawing uses, by their
// terminfo names; an empty string is a capability the terminal lacks.
struct ScreenCaps {
  std::string cup, hpa, el, ech, rep, dl, dl1, il, il1, clear, sgr0, bold, blink, rev, smul, invis;
  std::string setaf, setab, smacs, rmacs, enacs, acsc;
  int colors = 0;
  bool bce = false;   // erasing fills with the current background
  bool am = false;    // writing the last column wraps
  bool xenl = false;  // ... only with the next character
};

// The capabilities of the terminfo entry in force (after setupterm or the
// screen library's start).
ScreenCaps CapsFromTerminfo();

// How an attribute byte is shown: attributes and terminal colour numbers.
struct Pen {
  uint8_t attrs = 0;        // kPenBold...
  int8_t fg = -1, bg = -1;  // -1: the terminal's own colour
  bool operator==(const Pen& o) const { return attrs == o.attrs && fg == o.fg && bg == o.bg; }
};
constexpr uint8_t kPenBold = 1, kPenBlink = 2, kPenReverse = 4, kPenUnderline = 8, kPenInvisible = 16;

// The pen of an attribute byte.  In colour, the BIOS colours as the
// terminal's (blue is 1 on the PC, 4 on the terminal), a bright foreground
// as colour 8 to 15 where the terminal has 16 colours, else as bold.
// Without colour: reverse for a light background, underline for foreground
// 1 on black, bold for intensity, invisible for black on black.  Bit 7 (the
// PC's blink bit) is blink.
Pen PenOf(uint8_t attr, bool colour, bool bright_colours);

struct ScreenOut {
  ScreenCaps caps;
  Charset charset;
  bool colour = false;
  bool bright_colours = false;             // 16 colours or more
  int rows = pc::kRows, cols = pc::kCols;  // the terminal's size, at least 25 x 80

  // The bytes that bring the terminal from what it shows to cells, with
  // the cursor at (row, col), from 1.  Until Forget(), what they draw is
  // taken to be on the terminal.
  std::string Update(const std::array<uint16_t, pc::kCells>& cells, int cursor_row, int cursor_col);
  // The terminal cleared in the colours of NormalAttr's kind (grey on
  // black) with lines of text in the locale from row 1, each cut at the
  // terminal's width; after it, the next update draws the whole screen.
  std::string Notice(const std::vector<std::string>& lines);
  // Nothing that the terminal shows is known any more (another program
  // wrote on it, its size changed): the next update draws the whole screen.
  void Forget();

  // ---- what the terminal shows, as far as it is known ----
  std::array<uint32_t, pc::kCells> shown{};  // one look per cell
  bool known = false;                        // false: nothing is
  int row = -1, col = -1;                    // the cursor, from 0; -1 unknown
  Pen pen;
  bool pen_known = false;
  bool acs_on = false;

 private:
  uint32_t LookOf(uint16_t cell) const;
  uint32_t Canon(uint32_t look) const;
  uint32_t BlankLook() const;
  bool Shows(int i, uint32_t want, int cursor) const;
  bool RowShows(int new_row, int old_row, const std::array<uint32_t, pc::kCells>& want) const;
  void SetPen(const Pen& p, std::string& out);
  void MoveTo(int r, int c, std::string& out);
  void Scroll(int top, int bottom, int by, std::string& out);
  void ScrollLines(const std::array<uint32_t, pc::kCells>& want, std::string& out);
  bool WriteThrough(int i, const std::array<uint16_t, pc::kCells>& cells,
                    const std::array<uint32_t, pc::kCells>& want, int cursor, std::string& out);
  bool ErasesClean() const;
  bool ClearRest(int i, const std::array<uint16_t, pc::kCells>& cells,
                 const std::array<uint32_t, pc::kCells>& want);
  int Erase(int i, const std::array<uint16_t, pc::kCells>& cells,
            const std::array<uint32_t, pc::kCells>& want, int cursor, std::string& out);
  int Repeat(int i, const std::array<uint16_t, pc::kCells>& cells,
             const std::array<uint32_t, pc::kCells>& want, int cursor, int spare, std::string& out);
  void DrawCell(int i, uint16_t cell, uint32_t want, int cursor, std::string& out);
};

}  // namespace term
