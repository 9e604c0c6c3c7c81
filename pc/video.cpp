// The text adapter: video BIOS interrupt 10h, the text buffer and the CGA
// status port.
#include <algorithm>

#include "pc/machine.h"

namespace pc {
namespace {

bool ColourAdapter(const Machine& m) { return m.adapter != Adapter::Mda; }

void ClearForMode(Machine& m) {
  m.cells.fill(0x0720);
  m.cursor_col = 1;
  m.cursor_row = 1;
  m.cursor_shape = (m.mode == 7) ? 0x0B0C : 0x0607;
}

}  // namespace

uint16_t TextSegment() { return M().mode == 7 ? 0xB000 : 0xB800; }

void SetCursor(int col, int row) {
  // The cursor stays on the screen: a position beyond an edge stops at it.
  M().cursor_col = std::clamp(col, 1, kCols);
  M().cursor_row = std::clamp(row, 1, kRows);
}

void Int10(Regs& r) {
  Machine& m = M();
  switch (r.ah()) {
    case 0x00: {  // set mode; clears the screen
      uint8_t mode = r.al() & 0x7F;
      bool valid = ColourAdapter(m) ? (mode <= 3 || (mode == 7 && m.adapter != Adapter::Cga)) : mode == 7;
      if (valid) {
        m.mode = mode;
        ++m.mode_sets;
        ClearForMode(m);
      }
      break;
    }
    case 0x01:  // cursor shape
      m.cursor_shape = r.cx;
      break;
    case 0x02:  // cursor position, DH row and DL column from 0
      SetCursor((r.dx & 0xFF) + 1, (r.dx >> 8) + 1);
      break;
    case 0x03:
      r.dx = static_cast<uint16_t>(((m.cursor_row - 1) << 8) | (m.cursor_col - 1));
      r.cx = m.cursor_shape;
      break;
    case 0x0F:  // read mode: AL mode, AH columns, BH page
      r.ax = static_cast<uint16_t>(((m.mode <= 1 ? 40 : 80) << 8) | m.mode);
      r.bx &= 0x00FF;
      break;
    case 0x12:
      // Return EGA information.  Only an EGA or VGA BIOS answers; older
      // BIOSes leave every register as it was.
      if (r.bl() == 0x10 && (m.adapter == Adapter::Ega || m.adapter == Adapter::Vga)) {
        r.bx = static_cast<uint16_t>((m.mode == 7 ? 0x0100 : 0x0000) | 0x03);
        r.cx = 0x0009;
      }
      break;
    default: break;
  }
}

void PokeCell(uint16_t segment, uint32_t offset, uint16_t value) {
  // Only the segment the adapter decodes holds memory; the visible page is
  // the first 4000 bytes of it.  Other stores go nowhere, as on the bus.
  if (segment != TextSegment() || (offset & 1) != 0 || offset / 2 >= kCells) return;
  M().cells[offset / 2] = value;
}

uint16_t PeekCell(uint16_t segment, uint32_t offset) {
  if (segment != TextSegment() || (offset & 1) != 0 || offset / 2 >= kCells) return 0xFFFF;
  return M().cells[offset / 2];
}

void PokeByte(uint16_t segment, uint32_t offset, uint8_t value) {
  if (segment != TextSegment() || offset / 2 >= kCells) return;
  uint16_t& cell = M().cells[offset / 2];
  if (offset & 1) cell = static_cast<uint16_t>((cell & 0x00FF) | (value << 8));
  else cell = static_cast<uint16_t>((cell & 0xFF00) | value);
}

uint8_t InPort(uint16_t port) {
  Machine& m = M();
  if (port != 0x3DA || !ColourAdapter(m)) return 0xFF;
  // Input status: bit 0 is set during either retrace, bit 3 during the
  // vertical one.  A scan line of twelve reads of display time and six of
  // horizontal retrace; every 64th line a vertical retrace instead.
  uint32_t n = m.status_reads++;
  uint32_t line = n / 18, pos = n % 18;
  if (pos < 12) return 0x00;
  if (line % 64 == 63) return 0x09;
  return 0x01;
}

void DisableInterrupts() { M().interrupts = false; }
void EnableInterrupts() { M().interrupts = true; }

}  // namespace pc
