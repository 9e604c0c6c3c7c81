// The screen module shared by both programs: video detection, the five
// colour roles, and direct writes into video memory with the retrace wait
// that a CGA needs against snow.
#pragma once
#include <cstdint>
#include <string_view>

namespace console {

extern uint16_t VideoSegment;
extern uint16_t ScreenWidth;
extern bool SnowCheck;
extern uint16_t DefaultCursor;
extern uint16_t ScreenHeight;
extern uint8_t VideoMode;

extern uint8_t NormalAttr;
extern uint8_t HeadingAttr;
extern uint8_t ModifiedAttr;
extern uint8_t EditAttr;
extern uint8_t ConflictAttr;

// Runs once when a program starts, before the program's own code.
void DetectVideo();
void SetColourRoles(bool mono);
bool EgaPresent();

// Writes text in one attribute from (row, column) on, straight into video
// memory; text past column 80 goes on at column 1 of the next row.  The
// cursor and the console colours stay as they are.
void FastWrite(std::string_view text, int row, int column, uint8_t attribute);
void ChangeAttribute(int count, int row, int column, uint8_t attribute);
void MoveToScreen(const uint16_t* source, uint16_t dest_segment, uint16_t dest_offset, int count);
void MoveFromScreen(uint16_t source_segment, uint16_t source_offset, uint16_t* dest, int count);
void SetCursorShape(uint16_t shape);

// The console's start-up colours and a cleared screen, cursor at 1,1.
void NormalScreen();
// Console colours from an attribute byte; the blink bit is not carried over.
void SetColours(uint8_t attribute);

}  // namespace console
