/*
 * Puts text and colours on the screen by storing cells straight into video memory, two bytes each:
 * the character, then its attribute. DetectVideo asks the BIOS for the mode and sets the segment,
 * snow flag and colour roles that the other functions and their callers read, so it has to run
 * before them. When SnowCheck is on, each access to video memory is bracketed by WaitRetrace,
 * which leaves interrupts off, and EnableInterrupts.
 */
#include "console/screen.h"

#include "pc/crt.h"
#include "pc/machine.h"

namespace console {

uint16_t VideoSegment = 0xB800;
uint16_t ScreenWidth = 80;
bool SnowCheck = false;
uint16_t DefaultCursor = 0x0607;
uint16_t ScreenHeight = 25;
uint8_t VideoMode = 3;

uint8_t NormalAttr = 0x07;
uint8_t HeadingAttr = 0x0E;
uint8_t ModifiedAttr = 0x0F;
uint8_t EditAttr = 0x1E;
uint8_t ConflictAttr = 0x4F;

namespace {

constexpr uint16_t kStatusPort = 0x3DA;

// On a CGA, touching video memory while the beam draws makes snow.  Wait for
// a retrace to begin (or use the vertical one if it is under way), with
// interrupts off so that the access follows at once.
void WaitRetrace() {
  pc::DisableInterrupts();
  uint8_t status = pc::InPort(kStatusPort);
  // Bit 3 is the vertical retrace. Otherwise the first loop lets a horizontal retrace under way
  // run out, so that the access gets a whole one and not its tail.
  if (status & 0x08) return;
  while (status & 0x01) status = pc::InPort(kStatusPort);
  while (!(status & 0x01)) status = pc::InPort(kStatusPort);
}

// Rows and columns count from 1 and are not checked: row 4, column 10 at width 80 gives (3 * 80 +
// 9) * 2 = 498.
uint32_t CellOffset(int row, int column) {
  return static_cast<uint32_t>(((row - 1) * ScreenWidth + (column - 1)) * 2);
}

void StoreCell(uint32_t offset, uint16_t value) {
  if (SnowCheck) {
    WaitRetrace();
    pc::PokeCell(VideoSegment, offset, value);
    pc::EnableInterrupts();
  } else {
    pc::PokeCell(VideoSegment, offset, value);
  }
}

}  // namespace

void SetColourRoles(bool mono) {
  if (mono) {
    NormalAttr = 0x07;
    HeadingAttr = 0x0F;
    ModifiedAttr = 0x0F;
    EditAttr = 0x70;
    ConflictAttr = 0x70;
  } else {
    NormalAttr = 0x07;
    HeadingAttr = 0x0E;
    ModifiedAttr = 0x0F;
    EditAttr = 0x1E;
    ConflictAttr = 0x4F;
  }
}

bool EgaPresent() {
  pc::Regs r;
  r.set_ah(0x12);
  r.bx = 0x0010;
  // A BIOS without this call leaves CX alone, so a changed CX means that an EGA or later answered.
  r.cx = 0xFFFF;
  pc::Int10(r);
  return r.cx != 0xFFFF;
}

void DetectVideo() {
  ScreenWidth = 80;
  ScreenHeight = 25;
  pc::Regs r;
  r.set_ah(0x0F);
  pc::Int10(r);
  VideoMode = r.al();
  // The 40-column modes 0 and 1 become their 80-column partners 2 and 3; the mode is then read
  // back, not assumed.
  if (VideoMode == 0 || VideoMode == 1) {
    pc::Regs s;
    s.ax = static_cast<uint16_t>(VideoMode + 2);  // AH 0: set mode
    pc::Int10(s);
    pc::Regs q;
    q.set_ah(0x0F);
    pc::Int10(q);
    VideoMode = q.al();
  }
  if (VideoMode == 7) {
    VideoSegment = 0xB000;
    DefaultCursor = 0x0B0C;
    SnowCheck = false;
    SetColourRoles(true);
  } else {
    VideoSegment = 0xB800;
    DefaultCursor = 0x0607;
    SnowCheck = !EgaPresent();
    SetColourRoles(VideoMode != 3);
  }
}

void FastWrite(std::string_view text, int row, int column, uint8_t attribute) {
  if (text.size() > 255) text = text.substr(0, 255);
  uint32_t offset = CellOffset(row, column);
  for (char c : text) {
    // Without the cast to uint8_t a character above 0x7F would be sign-extended and overwrite the
    // attribute.
    uint16_t cell = static_cast<uint16_t>((attribute << 8) | static_cast<uint8_t>(c));
    StoreCell(offset, cell);
    offset += 2;
  }
}

void ChangeAttribute(int count, int row, int column, uint8_t attribute) {
  uint32_t offset = CellOffset(row, column) + 1;
  for (int i = 0; i < count; ++i, offset += 2) {
    if (SnowCheck) WaitRetrace();
    pc::PokeByte(VideoSegment, offset, attribute);
    if (SnowCheck) pc::EnableInterrupts();
  }
}

void MoveToScreen(const uint16_t* source, uint16_t dest_segment, uint16_t dest_offset, int count) {
  for (int i = 0; i < count; ++i) {
    // Fetched before the wait, so that only the store has to fit into the retrace.
    uint16_t cell = source[i];
    if (SnowCheck) WaitRetrace();
    pc::PokeCell(dest_segment, dest_offset + 2u * i, cell);
    if (SnowCheck) pc::EnableInterrupts();
  }
}

void MoveFromScreen(uint16_t source_segment, uint16_t source_offset, uint16_t* dest, int count) {
  for (int i = 0; i < count; ++i) {
    if (SnowCheck) WaitRetrace();
    uint16_t cell = pc::PeekCell(source_segment, source_offset + 2u * i);
    if (SnowCheck) pc::EnableInterrupts();
    dest[i] = cell;
  }
}

void SetCursorShape(uint16_t shape) {
  pc::Regs r;
  r.set_ah(0x01);
  r.cx = shape;
  pc::Int10(r);
}

void NormalScreen() {
  pc::CrtNormVideo();
  pc::CrtClrScr();
}

void SetColours(uint8_t attribute) {
  pc::CrtTextColor(attribute & 0x0F);
  pc::CrtTextBackground((attribute >> 4) & 7);
}

}  // namespace console
