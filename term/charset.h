// The character-set edge: the screen is CP437 inside, the terminal shows
// the locale's character set (nl_langinfo(CODESET)).
//
// - UTF-8: every CP437 glyph as its Unicode character.
// - An 8-bit set (ISO-8859-1, KOI8-R...): through iconv, where the set has
//   the character.
// - Otherwise, and in the C locale: the line, box and block characters and
//   the arrows through the terminal's alternate character set (terminfo
//   acsc), an ASCII stand-in for the rest ('<' for the left triangle).
//
// What the programs write to files never passes here.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace term {

enum class CharsetKind { Utf8, EightBit, Ascii };

struct Glyph {
  char32_t wc;  // the character to draw; with acs, the acsc letter
  bool acs;
};

struct Charset {
  CharsetKind kind = CharsetKind::Utf8;
  std::array<Glyph, 256> glyph{};       // per CP437 byte, on the screen
  std::array<std::string, 256> text{};  // per CP437 byte, as plain text in the locale
  std::array<int16_t, 256> input{};     // 8-bit sets: the CP437 byte of each input byte, -1 none
};

// The charset for a locale's codeset name.
Charset MakeCharset(const char* codeset);

// CP437 text as plain text in the locale (what is printed after the screen).
std::string LocaleText(const Charset& cs, std::string_view cp437);

// The ASCII stand-in and the acsc letter (0: none) of a CP437 byte.
char AsciiStandIn(uint8_t byte);
char AcsLetter(uint8_t byte);

}  // namespace term
