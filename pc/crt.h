// The console, in the manner of a Crt unit: text output at the cursor in the
// current colours with scrolling at the bottom, cursor positioning, insert
// and delete line, and keyboard input through the classic BIOS read.
// Columns come before rows; both count from 1.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// Starts the console: the start-up attribute is the one under the cursor,
// without the blink bit.
void CrtInit();
void CrtClrScr();
void CrtGotoXY(int col, int row);
int CrtWhereX();
int CrtWhereY();
void CrtInsLine();
void CrtDelLine();
void CrtTextColor(uint8_t colour);
void CrtTextBackground(uint8_t colour);
void CrtNormVideo();
uint8_t CrtTextAttr();
void CrtWrite(std::string_view text);
void CrtWriteLn(std::string_view text = {});
// A key without echo; an extended key comes as 0, then its code.
uint8_t CrtReadKey();
bool CrtKeyPressed();
// A line with echo: printable characters are stored and shown, Backspace
// takes back the last one, Enter ends the line (and moves to the next row).
// At most max characters are taken.
std::string CrtReadLn(size_t max = 127);

}  // namespace pc
