#include "pc/crt.h"

#include "pc/machine.h"

namespace pc {
namespace {

uint16_t Blank() { return static_cast<uint16_t>((M().text_attr << 8) | ' '); }

void ScrollUp() {
  auto& c = M().cells;
  for (int i = 0; i < (kRows - 1) * kCols; ++i) c[i] = c[i + kCols];
  for (int i = (kRows - 1) * kCols; i < kCells; ++i) c[i] = Blank();
}

void LineFeed() {
  Machine& m = M();
  if (m.cursor_row < kRows) ++m.cursor_row;
  else ScrollUp();
}

void PutChar(uint8_t ch) {
  Machine& m = M();
  switch (ch) {
    case 7: return;
    case 8:
      if (m.cursor_col > 1) --m.cursor_col;
      return;
    case 10: LineFeed(); return;
    case 13: m.cursor_col = 1; return;
    default: break;
  }
  m.cells[(m.cursor_row - 1) * kCols + (m.cursor_col - 1)] = static_cast<uint16_t>((m.text_attr << 8) | ch);
  if (++m.cursor_col > kCols) {
    m.cursor_col = 1;
    LineFeed();
  }
}

}  // namespace

void CrtInit() {
  Machine& m = M();
  uint16_t cell = m.cells[(m.cursor_row - 1) * kCols + (m.cursor_col - 1)];
  m.start_attr = static_cast<uint8_t>((cell >> 8) & 0x7F);
  m.text_attr = m.start_attr;
  m.pending_scan = -1;
}

void CrtClrScr() {
  Machine& m = M();
  m.cells.fill(Blank());
  m.cursor_col = 1;
  m.cursor_row = 1;
}

void CrtGotoXY(int col, int row) {
  if (col < 1 || col > kCols || row < 1 || row > kRows) return;
  M().cursor_col = col;
  M().cursor_row = row;
}

int CrtWhereX() { return M().cursor_col; }
int CrtWhereY() { return M().cursor_row; }

void CrtInsLine() {
  Machine& m = M();
  auto& c = m.cells;
  int top = (m.cursor_row - 1) * kCols;
  for (int i = kCells - 1; i >= top + kCols; --i) c[i] = c[i - kCols];
  for (int i = top; i < top + kCols; ++i) c[i] = Blank();
}

void CrtDelLine() {
  Machine& m = M();
  auto& c = m.cells;
  int top = (m.cursor_row - 1) * kCols;
  for (int i = top; i < kCells - kCols; ++i) c[i] = c[i + kCols];
  for (int i = kCells - kCols; i < kCells; ++i) c[i] = Blank();
}

void CrtTextColor(uint8_t colour) {
  Machine& m = M();
  m.text_attr = static_cast<uint8_t>((m.text_attr & 0x70) | (colour & 0x8F));
}

void CrtTextBackground(uint8_t colour) {
  Machine& m = M();
  m.text_attr = static_cast<uint8_t>((m.text_attr & 0x8F) | ((colour & 7) << 4));
}

void CrtNormVideo() { M().text_attr = M().start_attr; }
uint8_t CrtTextAttr() { return M().text_attr; }

void CrtWrite(std::string_view text) {
  for (char ch : text) PutChar(static_cast<uint8_t>(ch));
}

void CrtWriteLn(std::string_view text) {
  CrtWrite(text);
  PutChar(13);
  PutChar(10);
}

uint8_t CrtReadKey() {
  Machine& m = M();
  if (m.pending_scan >= 0) {
    uint8_t code = static_cast<uint8_t>(m.pending_scan);
    m.pending_scan = -1;
    return code;
  }
  Regs r;
  r.set_ah(0x00);
  Int16(r);
  if (r.al() == 0) m.pending_scan = r.ah();
  return r.al();
}

bool CrtKeyPressed() {
  if (M().pending_scan >= 0) return true;
  Regs r;
  r.set_ah(0x01);
  Int16(r);
  return !r.zf;
}

std::string CrtReadLn(size_t max) {
  std::string line;
  for (;;) {
    uint8_t ch = CrtReadKey();
    if (ch == 0) {
      CrtReadKey();  // extended keys do not edit the line
      continue;
    }
    if (ch == 13) break;
    if (ch == 8) {
      if (!line.empty()) {
        line.pop_back();
        CrtWrite("\x08 \x08");
      }
      continue;
    }
    if (ch < 32) continue;
    if (line.size() < max) {
      line += static_cast<char>(ch);
      CrtWrite(std::string_view(reinterpret_cast<const char*>(&ch), 1));
    }
  }
  CrtWriteLn();
  return line;
}

}  // namespace pc
