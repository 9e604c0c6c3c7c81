// What a 101/102-key PC keyboard puts into the BIOS queue for a key and its
// modifiers: the (scan code, character) pair as an enhanced BIOS stores it.
// Both front-ends turn their input into these pairs through this one table.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace term {

enum Mod : unsigned { kShift = 1, kCtrl = 2, kAlt = 4 };

// clang-format off
enum class Key : uint8_t {
  None, Char, Esc, Enter, Tab, Backspace, Function,
  // the grey cursor pad
  Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del,
  // the keypad with Num Lock off
  KpHome, KpUp, KpPgUp, KpLeft, Kp5, KpRight, KpEnd, KpDown, KpPgDn, KpIns, KpDel,
  KpEnter, KpSlash, KpStar, KpMinus, KpPlus, PrtSc,
  // Scroll Lock, where the terminal reports it: no keystroke of its own,
  // it toggles the Scroll Lock bit of the flags byte.
  ScrollLock,
};
// clang-format on

struct KeyEvent {
  Key key = Key::None;
  uint8_t ch = 0;     // Key::Char: the CP437 character (ASCII for the main keys)
  uint8_t fn = 0;     // Key::Function: 1 to 12
  unsigned mods = 0;  // Mod bits
};

// The stored keystroke, (scan << 8) | character, or -1 when the PC keyboard
// makes none for this key and these modifiers (Alt+keypad 5, say).
int PcKeystroke(const KeyEvent& e);

// The character that the main-block key with this scan code makes without
// modifiers ('a' for 0x1E), or 0 when no such key.
char MainKeyChar(uint8_t scan);

// Key names as tests and the documentation write them: a single character,
// "Esc", "Enter", "Tab", "Backspace", "Space", "F1" to "F12", the grey keys
// "Home" "Up" "PgUp" "Left" "Right" "End" "Down" "PgDn" "Ins" "Del", the
// keypad keys "KpHome" ... "KpDel", "Kp5", "KpEnter", "Kp/", "Kp*", "Kp-",
// "Kp+", "PrtSc", each with any of the prefixes "Shift+", "Ctrl+", "Alt+".
bool ParseKeyName(std::string_view name, KeyEvent* out);

// The name of a key as ParseKeyName reads it ("Ctrl+Shift+F5", "Alt+Kp5",
// "Space"), with F13 and up for the function keys the PC keyboard lacks.
std::string KeyEventName(const KeyEvent& e);

}  // namespace term
