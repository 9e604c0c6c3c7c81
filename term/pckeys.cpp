/*
 * Maps a key event to the word a PC BIOS keyboard read returns, scan code in the high byte and
 * character in the low byte, and converts events to and from readable names. PcKeystroke sends
 * characters and function keys to their own helpers and looks up the other keys in a table that
 * has one column per modifier state. Where several modifiers are held, Alt wins over Ctrl and Ctrl
 * over Shift. The naming half uses a table of its own, shared by KeyEventName and ParseKeyName, so
 * a key added to one table is not thereby known to the other. Nothing here keeps state between
 * calls.
 */
#include "term/pckeys.h"

#include <string>

namespace term {
namespace {

// Lies outside the 16-bit range of keystrokes, so "no keystroke" stays distinct from the word 0,
// which a character of value 0 yields.
constexpr int kNone = -1;

// A key of the main block: what it stores alone, with Shift, with Ctrl and
// with Alt.  0xF0 as the character marks the Alt combinations that only the
// enhanced keyboard makes (a classic BIOS read drops them).
struct MainKey {
  char normal, shifted;
  uint8_t scan;
  // Whole words rather than characters, because the scan code can change with the modifier: the 1
  // key has scan code 0x02, yet Alt+1 is 0x7800.
  int ctrl, alt;
};

// clang-format off
const MainKey kMainKeys[] = {
    {'1', '!', 0x02, kNone, 0x7800},  {'2', '@', 0x03, 0x0300, 0x7900},
    {'3', '#', 0x04, kNone, 0x7A00},  {'4', '$', 0x05, kNone, 0x7B00},
    {'5', '%', 0x06, kNone, 0x7C00},  {'6', '^', 0x07, 0x071E, 0x7D00},
    {'7', '&', 0x08, kNone, 0x7E00},  {'8', '*', 0x09, kNone, 0x7F00},
    {'9', '(', 0x0A, kNone, 0x8000},  {'0', ')', 0x0B, kNone, 0x8100},
    {'-', '_', 0x0C, 0x0C1F, 0x8200}, {'=', '+', 0x0D, kNone, 0x8300},
    {'q', 'Q', 0x10, 0x1011, 0x1000}, {'w', 'W', 0x11, 0x1117, 0x1100},
    {'e', 'E', 0x12, 0x1205, 0x1200}, {'r', 'R', 0x13, 0x1312, 0x1300},
    {'t', 'T', 0x14, 0x1414, 0x1400}, {'y', 'Y', 0x15, 0x1519, 0x1500},
    {'u', 'U', 0x16, 0x1615, 0x1600}, {'i', 'I', 0x17, 0x1709, 0x1700},
    {'o', 'O', 0x18, 0x180F, 0x1800}, {'p', 'P', 0x19, 0x1910, 0x1900},
    {'[', '{', 0x1A, 0x1A1B, 0x1AF0}, {']', '}', 0x1B, 0x1B1D, 0x1BF0},
    {'a', 'A', 0x1E, 0x1E01, 0x1E00}, {'s', 'S', 0x1F, 0x1F13, 0x1F00},
    {'d', 'D', 0x20, 0x2004, 0x2000}, {'f', 'F', 0x21, 0x2106, 0x2100},
    {'g', 'G', 0x22, 0x2207, 0x2200}, {'h', 'H', 0x23, 0x2308, 0x2300},
    {'j', 'J', 0x24, 0x240A, 0x2400}, {'k', 'K', 0x25, 0x250B, 0x2500},
    {'l', 'L', 0x26, 0x260C, 0x2600}, {';', ':', 0x27, kNone, 0x27F0},
    {'\'', '"', 0x28, kNone, 0x28F0}, {'`', '~', 0x29, kNone, 0x29F0},
    {'\\', '|', 0x2B, 0x2B1C, 0x2BF0}, {'z', 'Z', 0x2C, 0x2C1A, 0x2C00},
    {'x', 'X', 0x2D, 0x2D18, 0x2D00}, {'c', 'C', 0x2E, 0x2E03, 0x2E00},
    {'v', 'V', 0x2F, 0x2F16, 0x2F00}, {'b', 'B', 0x30, 0x3002, 0x3000},
    {'n', 'N', 0x31, 0x310E, 0x3100}, {'m', 'M', 0x32, 0x320D, 0x3200},
    {',', '<', 0x33, kNone, 0x33F0},  {'.', '>', 0x34, kNone, 0x34F0},
    {'/', '?', 0x35, kNone, 0x35F0},  {' ', ' ', 0x39, 0x3920, 0x3920},
};
// clang-format on

// Keys that are not characters: alone, Shift, Ctrl, Alt.
struct SpecialKey {
  Key key;
  // Whole words again; kNone means the combination stores nothing, as for PrtSc without Ctrl.
  int normal, shifted, ctrl, alt;
};

// clang-format off
const SpecialKey kSpecialKeys[] = {
    {Key::Esc, 0x011B, 0x011B, 0x011B, 0x01F0},
    {Key::Backspace, 0x0E08, 0x0E08, 0x0E7F, 0x0EF0},
    {Key::Tab, 0x0F09, 0x0F00, 0x9400, 0xA500},
    {Key::Enter, 0x1C0D, 0x1C0D, 0x1C0A, 0x1CF0},
    {Key::Home, 0x47E0, 0x47E0, 0x77E0, 0x9700},
    {Key::Up, 0x48E0, 0x48E0, 0x8DE0, 0x9800},
    {Key::PgUp, 0x49E0, 0x49E0, 0x84E0, 0x9900},
    {Key::Left, 0x4BE0, 0x4BE0, 0x73E0, 0x9B00},
    {Key::Right, 0x4DE0, 0x4DE0, 0x74E0, 0x9D00},
    {Key::End, 0x4FE0, 0x4FE0, 0x75E0, 0x9F00},
    {Key::Down, 0x50E0, 0x50E0, 0x91E0, 0xA000},
    {Key::PgDn, 0x51E0, 0x51E0, 0x76E0, 0xA100},
    {Key::Ins, 0x52E0, 0x52E0, 0x92E0, 0xA200},
    {Key::Del, 0x53E0, 0x53E0, 0x93E0, 0xA300},
    {Key::KpHome, 0x4700, 0x4737, 0x7700, kNone},
    {Key::KpUp, 0x4800, 0x4838, 0x8D00, kNone},
    {Key::KpPgUp, 0x4900, 0x4939, 0x8400, kNone},
    {Key::KpLeft, 0x4B00, 0x4B34, 0x7300, kNone},
    {Key::Kp5, 0x4C00, 0x4C35, 0x8F00, kNone},
    {Key::KpRight, 0x4D00, 0x4D36, 0x7400, kNone},
    {Key::KpEnd, 0x4F00, 0x4F31, 0x7500, kNone},
    {Key::KpDown, 0x5000, 0x5032, 0x9100, kNone},
    {Key::KpPgDn, 0x5100, 0x5133, 0x7600, kNone},
    {Key::KpIns, 0x5200, 0x5230, 0x9200, kNone},
    {Key::KpDel, 0x5300, 0x532E, 0x9300, kNone},
    {Key::KpEnter, 0xE00D, 0xE00D, 0xE00A, 0xA600},
    {Key::KpSlash, 0xE02F, 0xE02F, 0x9500, 0xA400},
    {Key::KpStar, 0x372A, 0x372A, 0x9600, 0x37F0},
    {Key::KpMinus, 0x4A2D, 0x4A2D, 0x8E00, 0x4AF0},
    {Key::KpPlus, 0x4E2B, 0x4E2B, 0x9000, 0x4EF0},
    {Key::PrtSc, kNone, kNone, 0x7200, kNone},
};
// clang-format on

// Function keys: scan code alone, with Shift, Ctrl, Alt; the character is 0.
int FunctionKey(int fn, unsigned mods) {
  // F13 and up have no word here; they must reach this point as F1 to F12 with modifiers.
  if (fn < 1 || fn > 12) return kNone;
  int scan;
  if (fn <= 10) {
    // F1 to F10 are consecutive within each modifier's block, so Ctrl+F10 is 0x5E + 10 - 1 = 0x67,
    // giving 0x6700.
    int base = (mods & kAlt) ? 0x68 : (mods & kCtrl) ? 0x5E : (mods & kShift) ? 0x54 : 0x3B;
    scan = base + fn - 1;
  } else {
    // F11 and F12 sit apart from the first ten, in pairs: Alt+F12 is 0x8B + 12 - 11 = 0x8C, giving
    // 0x8C00.
    int base = (mods & kAlt) ? 0x8B : (mods & kCtrl) ? 0x89 : (mods & kShift) ? 0x87 : 0x85;
    scan = base + fn - 11;
  }
  return scan << 8;
}

// The winning modifier's column is final even when it holds kNone: Ctrl+Alt with KpHome gives
// kNone and does not fall back to the Ctrl word.
int Pick(int normal, int shifted, int ctrl, int alt, unsigned mods) {
  if (mods & kAlt) return alt;
  if (mods & kCtrl) return ctrl;
  if (mods & kShift) return shifted;
  return normal;
}

// Shift in mods is not consulted, since the character already shows it: 'a' gives 0x1E61 and 'A'
// gives 0x1E41. A character outside the table is returned as it is, whatever the modifiers.
int CharKeystroke(uint8_t ch, unsigned mods) {
  for (const MainKey& k : kMainKeys) {
    bool is_normal = ch == static_cast<uint8_t>(k.normal);
    bool is_shifted = ch == static_cast<uint8_t>(k.shifted);
    // Either column identifies the key, so Ctrl with 'a' or with 'A' gives the same 0x1E01.
    if (!is_normal && !is_shifted) continue;
    if (mods & kAlt) return k.alt;
    // May be kNone: Ctrl+1 makes no keystroke rather than a plain '1'.
    if (mods & kCtrl) return k.ctrl;
    return (k.scan << 8) | ch;
  }
  // A character that has no key of its own comes as the PC makes it when
  // typed as Alt and its code on the keypad: scan code 0.
  return ch;
}

}  // namespace

// Gives the unshifted character, so letters come back in lower case; 0 means the scan code belongs
// to no main-block key, as with 0x1C for Enter.
char MainKeyChar(uint8_t scan) {
  for (const MainKey& k : kMainKeys)
    if (k.scan == scan) return k.normal;
  return 0;
}

int PcKeystroke(const KeyEvent& e) {
  switch (e.key) {
    case Key::None: return kNone;
    case Key::Char: return CharKeystroke(e.ch, e.mods);
    case Key::Function: return FunctionKey(e.fn, e.mods);
    default: break;
  }
  for (const SpecialKey& k : kSpecialKeys)
    if (k.key == e.key) return Pick(k.normal, k.shifted, k.ctrl, k.alt, e.mods);
  // Scroll Lock ends here, as it has no row in kSpecialKeys.
  return kNone;
}

namespace {

// The names of the keys that are not characters or function keys.
// clang-format off
const struct { const char* name; Key key; } kKeyNames[] = {
    {"Esc", Key::Esc}, {"Enter", Key::Enter}, {"Tab", Key::Tab}, {"Backspace", Key::Backspace},
    {"Home", Key::Home}, {"Up", Key::Up}, {"PgUp", Key::PgUp}, {"Left", Key::Left},
    {"Right", Key::Right}, {"End", Key::End}, {"Down", Key::Down}, {"PgDn", Key::PgDn},
    {"Ins", Key::Ins}, {"Del", Key::Del}, {"KpHome", Key::KpHome}, {"KpUp", Key::KpUp},
    {"KpPgUp", Key::KpPgUp}, {"KpLeft", Key::KpLeft}, {"Kp5", Key::Kp5},
    {"KpRight", Key::KpRight}, {"KpEnd", Key::KpEnd}, {"KpDown", Key::KpDown},
    {"KpPgDn", Key::KpPgDn}, {"KpIns", Key::KpIns}, {"KpDel", Key::KpDel},
    {"KpEnter", Key::KpEnter}, {"Kp/", Key::KpSlash}, {"Kp*", Key::KpStar},
    {"Kp-", Key::KpMinus}, {"Kp+", Key::KpPlus}, {"PrtSc", Key::PrtSc},
    {"ScrollLock", Key::ScrollLock},
};
// clang-format on

}  // namespace

// Modifiers are written in a fixed order, so equal events get equal names. Control characters
// appear in hexadecimal, a form that ParseKeyName does not read back.
std::string KeyEventName(const KeyEvent& e) {
  std::string name;
  if (e.mods & kShift) name += "Shift+";
  if (e.mods & kCtrl) name += "Ctrl+";
  if (e.mods & kAlt) name += "Alt+";
  switch (e.key) {
    case Key::None: return name + "?";
    case Key::Char:
      if (e.ch == ' ') return name + "Space";
      if (e.ch < 32 || e.ch == 127) {
        static const char kHex[] = "0123456789ABCDEF";
        // The string must stay leftmost: each + then appends to it, while "<x" plus a char would
        // be pointer arithmetic. Character 27 becomes <x1B>.
        return name + "<x" + kHex[e.ch >> 4] + kHex[e.ch & 15] + ">";
      }
      return name + static_cast<char>(e.ch);
    case Key::Function: return name + "F" + std::to_string(e.fn);
    default: break;
  }
  for (const auto& n : kKeyNames)
    if (n.key == e.key) return name + n.name;
  return name + "?";
}

// Writes *out only on success, so a caller's event survives a name that is refused. Names are
// case-sensitive.
bool ParseKeyName(std::string_view name, KeyEvent* out) {
  KeyEvent e;
  for (;;) {
    // The strict size test leaves at least one character for the key: "Ctrl++" is Ctrl with '+',
    // and a bare "Ctrl+" is refused. Prefixes may come in any order, and a repeated one changes
    // nothing.
    if (name.size() > 6 && name.substr(0, 6) == "Shift+") {
      e.mods |= kShift;
      name.remove_prefix(6);
    } else if (name.size() > 5 && name.substr(0, 5) == "Ctrl+") {
      e.mods |= kCtrl;
      name.remove_prefix(5);
    } else if (name.size() > 4 && name.substr(0, 4) == "Alt+") {
      e.mods |= kAlt;
      name.remove_prefix(4);
    } else break;
  }
  // Comes before the function-key test, so "F" alone is the letter.
  if (name.size() == 1) {
    e.key = Key::Char;
    e.ch = static_cast<uint8_t>(name[0]);
    *out = e;
    return true;
  }
  if (name == "Space") {
    e.key = Key::Char;
    e.ch = ' ';
    *out = e;
    return true;
  }
  for (const auto& n : kKeyNames) {
    // Scroll Lock can be named for output but is not accepted as input; PcKeystroke has no word
    // for it.
    if (n.key != Key::ScrollLock && name == n.name) {
      e.key = n.key;
      *out = e;
      return true;
    }
  }
  if (name.size() >= 2 && name[0] == 'F') {
    int fn = 0;
    for (char c : name.substr(1)) {
      // One non-digit refuses the whole name, so "Foo" is no function key.
      if (c < '0' || c > '9') return false;
      fn = fn * 10 + (c - '0');
    }
    // The same range as FunctionKey accepts; it also makes the narrowing to uint8_t below
    // lossless.
    if (fn < 1 || fn > 12) return false;
    e.key = Key::Function;
    e.fn = static_cast<uint8_t>(fn);
    *out = e;
    return true;
  }
  return false;
}

}  // namespace term
