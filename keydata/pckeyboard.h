// The keys of a 101-key US PC keyboard: where each key lies (as the key
// sheet draws them), and the keystroke that the installer records for it in
// each layer (alone, with Shift, with Ctrl, with Alt), once as the console
// reader gives it and once as the Enhanced reader gives it.  The free keys
// and the sheet both take the keyboard from this table.
//
// A keystroke is written as one 16-bit value: 0 for none (the reader never
// delivers the key), 0x100 | c for the character byte c, 0x200 | code for
// the extended key stored as the two bytes 0 and code.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keydata {

enum SheetLayer : int { kLayerPlain, kLayerShift, kLayerCtrl, kLayerAlt, kLayerCount };

using Stroke = uint16_t;
constexpr Stroke kNoStroke = 0;
constexpr Stroke CharStroke(uint8_t c) { return static_cast<Stroke>(0x100 | c); }
constexpr Stroke ExtStroke(uint8_t code) { return static_cast<Stroke>(0x200 | code); }

struct SheetKey {
  // The key as the key scripts of the tests name it ("a", "F1", "Home" for
  // the grey key, "KpHome" for the keypad's), "" for a key that records
  // nothing (Shift, Ctrl, Alt, the locks).
  const char* Name;
  const char* Cap;     // what its cap shows
  uint8_t X, Y, W, H;  // position and size in quarter key widths
  Stroke Classic[kLayerCount];
  Stroke Enhanced[kLayerCount];
};

// The keys of the drawing: the main block, the function row, the grey
// cursor block and the keypad (with Num Lock off).
extern const SheetKey kSheetKeys[];
extern const int kSheetKeyCount;

// The extended codes that have a name but no key on this keyboard (AltCtr,
// Ctrl0 to Ctrl9): sequences that use them are listed apart on the sheet.
bool NamedCodeWithoutKey(uint8_t code);

// The keystroke of a key in a layer with the chosen reader.
inline Stroke KeyStroke(const SheetKey& key, int layer, bool enhanced) {
  return enhanced ? key.Enhanced[layer] : key.Classic[layer];
}

// The bytes of a keystroke as a slot's Keys holds them ("" for none).
std::string StrokeBytes(Stroke s);
// The first keystroke of a keystroke string: one byte, or two when the
// first is 0 and another follows; kNoStroke for an empty string.
Stroke FirstStroke(std::string_view keys);

// The layer's name as the sheet writes it before a key ("", "Shift+",
// "Ctrl+", "Alt+"), and its title ("Plain", "Shift", "Ctrl", "Alt").
const char* LayerPrefix(int layer);
const char* LayerTitle(int layer);

// "Ctrl+K", "Shift+F5", "Alt+Kp*": a key in a layer, the key named as on a
// US keyboard.
std::string KeyCallName(const SheetKey& key, int layer);

// A character that the editor types when it comes alone: the printable
// bytes 32 to 126 and 128 to 255 (127 is Ctrl+Backspace).
bool TypesItself(Stroke s);

// One keystroke that the keyboard delivers through a reader.
struct KeyboardStroke {
  Stroke S = kNoStroke;
  int Layer = kLayerPlain;        // the first layer in which a key makes it
  std::vector<std::string> Keys;  // every key that makes it: "Enter", "Ctrl+M"
};

// Every keystroke that a key of the table makes with the reader, each once:
// the plain layer's first, in the order of the table, then those that only
// Shift gives, then Ctrl, then Alt.
std::vector<KeyboardStroke> KeyboardStrokes(bool enhanced);

// A keystroke string spelled as it is typed, blank-separated, in the form
// that ReadSpelledKeys reads back (as typed: a small letter stays small):
// "Ctrl+K B", "F9", "Alt+X", "Shift+F5".
// A printable character is itself ("Space" for the blank), another
// keystroke the first name of a key that makes it with the reader which
// reads back as it, else its key text ("<Ctrl0>", "<Kp5>").
std::string SpelledKeys(std::string_view keys, bool enhanced);

}  // namespace keydata
