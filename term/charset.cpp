#include "term/charset.h"

#include <iconv.h>

#include <cstring>

#include "pc/cp437.h"

namespace term {

namespace {

// Stand-ins, in CP437 order, for 0x00-0x1F, 0x80-0xAF and 0xE0-0xFF.
constexpr char kLow[] = " oo****.ooo?\?!!*><|!PS_|^v><L-^v";
// Indexed by the byte minus 0x80, so position matters: 0x9C is entry 28, 'L'.
constexpr char kHigh[] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--24!<>";
constexpr char kGreek[] = "aBGpSsmtFTOd8fen=+><()/=o..vn2# ";

bool IsUtf8(const char* codeset) {
  return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

// An empty name counts as ASCII, and ANSI_X3.4-1968 is glibc's name for the C locale's set.
// codeset must not be null, since its first byte is read.
bool IsAscii(const char* codeset) {
  return codeset[0] == '\0' || strcmp(codeset, "ANSI_X3.4-1968") == 0 || strcasecmp(codeset, "ASCII") == 0 ||
         strcasecmp(codeset, "US-ASCII") == 0;
}

// One character through iconv; false when the target set lacks it.
bool Convert(iconv_t cd, std::string_view from, std::string* to) {
  char in[8], out[16];
  // iconv takes a non-const input pointer, hence the copy. from must fit in 8 bytes, as one UTF-8
  // character or one locale byte does.
  std::memcpy(in, from.data(), from.size());
  char* ip = in;
  char* op = out;
  size_t il = from.size(), ol = sizeof out;
  // The descriptor serves many calls, so its shift state is reset before each character.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
  // A transliterating iconv may stand in '?' for what it lacks.
  to->assign(out, static_cast<size_t>(op - out));
  return !to->empty();
}

}  // namespace

// The switch sees only 0xB0-0xDF; corners and junctions there, such as 0xDA, take the default '+'.
char AsciiStandIn(uint8_t b) {
  if (b < 0x20) return kLow[b];
  if (b < 0x7F) return static_cast<char>(b);
  if (b == 0x7F) return '^';
  if (b < 0xB0) return kHigh[b - 0x80];
  if (b >= 0xE0) return kGreek[b - 0xE0];
  // clang-format off
  switch (b) {
    case 0xB3: case 0xBA: return '|';
    case 0xC4: return '-';
    case 0xCD: return '=';
    case 0xB0: case 0xB1: case 0xB2: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return '#';
    default: return '+';
  }
  // clang-format on
}

char AcsLetter(uint8_t b) {
  // clang-format off
  switch (b) {
    case 0xB3: case 0xBA: return 'x';
    case 0xC4: case 0xCD: return 'q';
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return 'l';
    case 0xBF: case 0xBB: case 0xB8: case 0xB7: return 'k';
    case 0xC0: case 0xC8: case 0xD4: case 0xD3: return 'm';
    case 0xD9: case 0xBC: case 0xBE: case 0xBD: return 'j';
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return 't';
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return 'u';
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return 'w';
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return 'v';
    case 0xC5: case 0xCE: case 0xD8: case 0xD7: return 'n';
    case 0xB0: return 'h';
    case 0xB1: case 0xB2: return 'a';
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: case 0xFE: return '0';
    case 0xF9: case 0xFA: return '~';
    case 0xF8: return 'f';
    case 0xF1: return 'g';
    case 0xF2: return 'z';
    case 0xF3: return 'y';
    case 0xE3: return '{';
    case 0x9C: return '}';
    case 0x04: return '`';
    case 0x10: case 0x1A: return '+';
    case 0x11: case 0x1B: return ',';
    case 0x18: case 0x1E: return '-';
    case 0x19: case 0x1F: return '.';
    default: return 0;
  }
  // clang-format on
}

Charset MakeCharset(const char* codeset) {
  Charset cs;
  cs.input.fill(-1);
  for (int b = 0; b < 0x80; ++b) cs.input[b] = static_cast<int16_t>(b);
  cs.kind = IsUtf8(codeset)    ? CharsetKind::Utf8
            : IsAscii(codeset) ? CharsetKind::Ascii
                               : CharsetKind::EightBit;
  iconv_t to_locale = reinterpret_cast<iconv_t>(-1), from_locale = reinterpret_cast<iconv_t>(-1);
  if (cs.kind == CharsetKind::EightBit) {
    to_locale = iconv_open(codeset, "UTF-8");
    from_locale = iconv_open("UTF-8", codeset);
    // This must be settled before the loop below, which picks each byte's form by cs.kind.
    if (to_locale == reinterpret_cast<iconv_t>(-1) || from_locale == reinterpret_cast<iconv_t>(-1))
      cs.kind = CharsetKind::Ascii;  // a set iconv does not know: as the C locale
  }
  for (int b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    const char32_t u = pc::Cp437ToUnicode(byte);
    std::string utf8;
    pc::AppendUtf8(utf8, u);
    if (cs.kind == CharsetKind::Utf8 || (b >= 0x20 && b < 0x7F)) {
      cs.glyph[b] = Glyph{cs.kind == CharsetKind::Utf8 ? u : static_cast<char32_t>(b), false};
      cs.text[b] = cs.kind == CharsetKind::Utf8 ? utf8 : std::string(1, static_cast<char>(b));
      continue;
    }
    std::string local;
    // A result longer than one byte is refused, because an 8-bit set has one byte per character;
    // the byte then takes the fallbacks below.
    if (cs.kind == CharsetKind::EightBit && u >= 0x80 && Convert(to_locale, utf8, &local) &&
        local.size() == 1) {
      cs.glyph[b] = Glyph{u, false};
      cs.text[b] = local;
      continue;
    }
    if (u == U' ' || u == 0xA0) {
      cs.glyph[b] = Glyph{U' ', false};
      cs.text[b].assign(1, ' ');  // (= " " draws a false -Wrestrict from GCC 12 at -O3)
      continue;
    }
    char acs = AcsLetter(byte);
    char ascii = AsciiStandIn(byte);
    // Only the glyph may use the alternate set; text has no way to switch sets, so it keeps the
    // ASCII form. Where iconv gave nothing, 0xC4 is drawn as ACS 'q' but printed as '-'.
    cs.glyph[b] = acs ? Glyph{static_cast<char32_t>(acs), true} : Glyph{static_cast<char32_t>(ascii), false};
    cs.text[b] = std::string(1, ascii);
  }
  if (cs.kind == CharsetKind::EightBit) {
    for (int b = 0x80; b < 256; ++b) {
      std::string utf8;
      char c = static_cast<char>(b);
      // A byte the codeset does not define keeps its -1.
      if (!Convert(from_locale, std::string_view(&c, 1), &utf8)) continue;
      char32_t u;
      size_t used = 0;
      // one character in UTF-8
      unsigned char l = static_cast<unsigned char>(utf8[0]);
      size_t need = l >= 0xF0 ? 4 : l >= 0xE0 ? 3 : l >= 0xC0 ? 2 : 1;
      // The length from the lead byte must equal the whole result, so a byte that converts to
      // several characters is skipped.
      if (need != utf8.size()) continue;
      u = need == 1 ? l : static_cast<char32_t>(l & (need == 4 ? 0x07 : need == 3 ? 0x0F : 0x1F));
      // Each continuation byte adds six bits: C3 A9 starts as 0x03, then (0x03 << 6) | 0x29 gives
      // 0xE9.
      for (used = 1; used < need; ++used) u = (u << 6) | (static_cast<unsigned char>(utf8[used]) & 0x3F);
      int v = pc::UnicodeToCp437(u);
      if (v >= 0x80) cs.input[b] = static_cast<int16_t>(v);
    }
  }
  // Each descriptor is tested on its own, since one may have opened where the other failed.
  if (to_locale != reinterpret_cast<iconv_t>(-1)) iconv_close(to_locale);
  if (from_locale != reinterpret_cast<iconv_t>(-1)) iconv_close(from_locale);
  return cs;
}

std::string LocaleText(const Charset& cs, std::string_view cp437) {
  std::string out;
  // Without the unsigned cast, bytes from 0x80 up would be negative indexes where char is signed.
  for (char c : cp437) out += cs.text[static_cast<unsigned char>(c)];
  return out;
}

}  // namespace term
