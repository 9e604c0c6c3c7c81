// CP437, the character set of the PC, against Unicode.  The programs work in
// CP437 bytes everywhere; only the terminal and the host file names see UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// The glyph that a PC shows for a character byte, the control range included
// (0x18 is an up arrow, 0x11 a left-pointing triangle, 0 and 0xFF blanks).
char32_t Cp437ToUnicode(uint8_t byte);

// The CP437 byte of a code point, or -1 when CP437 has no such character.
// ASCII maps to itself; the control-range glyphs map back to their bytes.
int UnicodeToCp437(char32_t code);

void AppendUtf8(std::string& out, char32_t code);
std::string Cp437ToUtf8(std::string_view bytes);
// Converts UTF-8 to CP437; characters that CP437 lacks become '?'.
std::string Utf8ToCp437(std::string_view utf8);
// True when utf8 is valid UTF-8 and CP437 has every character of it, so that
// Utf8ToCp437 loses nothing.
bool Utf8IsCp437(std::string_view utf8);

// A CP437 text as the UTF-8 of the host's files and pipes; line ends stay
// line ends (the PC would show a glyph for them).
std::string HostText(std::string_view cp437);
// A host text (UTF-8) as CP437, line by line, each ended by '\n'; a byte
// order mark at the start is dropped.  A line that is not UTF-8 or holds a
// character that CP437 lacks is left empty, and its number (from 1) is
// added to bad_lines.
std::string HostTextToCp437(std::string_view utf8, std::vector<int>* bad_lines);

}  // namespace pc
