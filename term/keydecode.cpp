#include "term/keydecode.h"

#include <string>

#include "pc/cp437.h"

namespace term {

size_t DecodeUtf8(std::string_view s, char32_t* c) {
  if (s.empty()) {
    *c = 0;
    return 0;
  }
  unsigned char b = static_cast<unsigned char>(s[0]);
  size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (need == 1 || s.size() < need) {
    *c = b;
    return 1;
  }
  char32_t v = b & (need == 4 ? 0x07 : need == 3 ? 0x0F : 0x1F);
  for (size_t k = 1; k < need; ++k) {
    unsigned char cb = static_cast<unsigned char>(s[k]);
    if ((cb & 0xC0) != 0x80) {
      *c = b;
      return 1;
    }
    v = (v << 6) | (cb & 0x3F);
  }
  *c = v;
  return need;
}

unsigned ModsFromParam(int param) {
  if (param < 2) return 0;
  int bits = param - 1;
  unsigned m = 0;
  if (bits & 1) m |= kShift;
  if (bits & 2) m |= kAlt;
  if (bits & 4) m |= kCtrl;
  return m;
}

bool CharEvent(char32_t c, unsigned mods, KeyEvent* e) {
  *e = KeyEvent{};
  e->mods = mods;
  switch (c) {
    case 0x0D: e->key = Key::Enter; return true;
    case 0x09: e->key = Key::Tab; return true;
    case 0x1B: e->key = Key::Esc; return true;
    case 0x7F: e->key = Key::Backspace; return true;
    case 0x00:  // Ctrl+Space and Ctrl+@ send NUL: the PC's Ctrl+2
      e->key = Key::Char;
      e->ch = '2';
      e->mods |= kCtrl;
      return true;
    default: break;
  }
  if (c < 0x20) {
    // Ctrl+letter, Ctrl+[ \ ] ^ _: the PC keeps the control character.
    static const char kCtrlChars[] = "@abcdefghijklmnopqrstuvwxyz[\\]6-";
    e->key = Key::Char;
    e->ch = static_cast<uint8_t>(kCtrlChars[c]);
    e->mods |= kCtrl;
    return true;
  }
  int b = pc::UnicodeToCp437(c);
  if (b < 0) return false;
  e->key = Key::Char;
  e->ch = static_cast<uint8_t>(b);
  return true;
}

namespace {

// Key codes of the kitty keyboard protocol's private range.
constexpr int kKittyFirstLock = 57358;  // Caps Lock
constexpr int kKittyScrollLock = 57359;
constexpr int kKittyLastLock = 57360;   // Num Lock
constexpr int kKittyKeypad0 = 57399;    // KP_0 to KP_9, then KP_DECIMAL
constexpr int kKittyFirstModifier = 57441;
constexpr int kKittyLastModifier = 57454;

// Functional keys of the kitty protocol and of the CSI ~ forms, by number.
struct NumberedKey {
  int number;
  char final;
  Key key;
  int fn;
};

const NumberedKey kNumbered[] = {
    {2, '~', Key::Ins, 0},      {3, '~', Key::Del, 0},      {5, '~', Key::PgUp, 0},
    {6, '~', Key::PgDn, 0},     {1, 'H', Key::Home, 0},     {1, 'F', Key::End, 0},
    {7, '~', Key::Home, 0},     {8, '~', Key::End, 0},      {1, 'A', Key::Up, 0},
    {1, 'B', Key::Down, 0},     {1, 'C', Key::Right, 0},    {1, 'D', Key::Left, 0},
    {1, 'P', Key::Function, 1}, {1, 'Q', Key::Function, 2}, {1, 'R', Key::Function, 3},
    {1, 'S', Key::Function, 4}, {11, '~', Key::Function, 1}, {12, '~', Key::Function, 2},
    {13, '~', Key::Function, 3}, {14, '~', Key::Function, 4}, {15, '~', Key::Function, 5},
    {17, '~', Key::Function, 6}, {18, '~', Key::Function, 7}, {19, '~', Key::Function, 8},
    {20, '~', Key::Function, 9}, {21, '~', Key::Function, 10}, {23, '~', Key::Function, 11},
    {24, '~', Key::Function, 12},
    // kitty: keypad keys and a few functional keys have private code points
    {57414, 'u', Key::KpEnter, 0}, {57410, 'u', Key::KpSlash, 0}, {57411, 'u', Key::KpStar, 0},
    {57412, 'u', Key::KpMinus, 0}, {57413, 'u', Key::KpPlus, 0}, {57423, 'u', Key::KpHome, 0},
    {57419, 'u', Key::KpUp, 0},   {57421, 'u', Key::KpPgUp, 0}, {57417, 'u', Key::KpLeft, 0},
    {57427, 'u', Key::Kp5, 0},    {57418, 'u', Key::KpRight, 0}, {57424, 'u', Key::KpEnd, 0},
    {57420, 'u', Key::KpDown, 0}, {57422, 'u', Key::KpPgDn, 0}, {57425, 'u', Key::KpIns, 0},
    {57426, 'u', Key::KpDel, 0},
};

// SS3 forms: ESC O x (application cursor and keypad modes).
struct Ss3Key {
  char final;
  Key key;
  int fn;
  char ch;  // keypad digits and signs in application keypad mode
};

const Ss3Key kSs3[] = {
    {'A', Key::Up, 0, 0},        {'B', Key::Down, 0, 0},      {'C', Key::Right, 0, 0},
    {'D', Key::Left, 0, 0},      {'H', Key::Home, 0, 0},      {'F', Key::End, 0, 0},
    {'P', Key::Function, 1, 0},  {'Q', Key::Function, 2, 0},  {'R', Key::Function, 3, 0},
    {'S', Key::Function, 4, 0},  {'M', Key::KpEnter, 0, 0},   {'o', Key::KpSlash, 0, 0},
    {'j', Key::KpStar, 0, 0},    {'m', Key::KpMinus, 0, 0},   {'k', Key::KpPlus, 0, 0},
    {'E', Key::Kp5, 0, 0},
};

bool FromCodePoint(int code, unsigned mods, KeyEvent* e) {
  if (code == 13 || code == 9 || code == 27 || code == 127 || code == 8) {
    bool ok = CharEvent(static_cast<char32_t>(code == 8 ? 127 : code), 0, e);
    e->mods = mods;
    return ok;
  }
  if (code < 32 || code > 0x10FFFF) return false;
  bool ok = CharEvent(static_cast<char32_t>(code), 0, e);
  if (!ok) return false;
  // With Shift the terminal reports the base key; a PC stores the shifted
  // character for letters only when no other modifier is held.
  if ((mods & kShift) && !(mods & (kCtrl | kAlt)) && e->ch >= 'a' && e->ch <= 'z') e->ch -= 32;
  e->mods = mods;
  return true;
}

// Parses "p1;p2;p3" into numbers (a sub-parameter after ':' is ignored).
int Params(std::string_view s, int* out, int max) {
  int n = 0;
  long v = -1;
  bool skip = false;
  for (char c : s) {
    if (c == ';') {
      if (n < max) out[n++] = static_cast<int>(v < 0 ? 1 : v);
      v = -1;
      skip = false;
    } else if (c == ':') {
      skip = true;
    } else if (c >= '0' && c <= '9' && !skip) {
      v = (v < 0 ? 0 : v) * 10 + (c - '0');
      if (v > 0x10FFFF) v = 0x10FFFF + 1;
    }
  }
  if (n < max) out[n++] = static_cast<int>(v < 0 ? 1 : v);
  return n;
}

bool DecodeCsi(std::string_view body, char final, KeyEvent* e) {
  int p[4] = {1, 1, 1, 1};
  int n = Params(body, p, 4);
  if (final == 'u') {
    // kitty: key code[:alternates] ; modifiers[:event] ; text codepoints.
    const int code = p[0];
    const unsigned mods = ModsFromParam(n > 1 ? p[1] : 1);
    if (code == kKittyScrollLock) {
      *e = KeyEvent{Key::ScrollLock, 0, 0, 0};
      return true;
    }
    if (code >= kKittyFirstLock && code <= kKittyLastLock) return false;          // Caps, Num Lock
    if (code >= kKittyFirstModifier && code <= kKittyLastModifier) return false;  // Shift, Ctrl... alone
    if (code >= kKittyKeypad0 && code <= kKittyKeypad0 + 10) {  // keypad digits and point, Num Lock on
      if (!CharEvent(code == kKittyKeypad0 + 10 ? U'.' : static_cast<char32_t>('0' + code - kKittyKeypad0), 0, e))
        return false;
      e->mods = mods;
      return true;
    }
    if (code < 0xE000) {
      // The text the key makes, where the terminal sends it, already holds
      // the effect of Shift and Caps Lock.
      if (n >= 3 && p[2] >= 32 && !(mods & (kCtrl | kAlt))) {
        if (!CharEvent(static_cast<char32_t>(p[2]), 0, e)) return false;
        e->mods = mods;
        return true;
      }
      return FromCodePoint(code, mods, e);
    }
  }
  if (final == '~' && p[0] == 27 && n >= 3) return FromCodePoint(p[2], ModsFromParam(p[1]), e);
  if (final == 'Z') {
    *e = KeyEvent{Key::Tab, 0, 0, kShift};
    return true;
  }
  int number = (final == '~' || final == 'u') ? p[0] : 1;
  for (const NumberedKey& k : kNumbered) {
    if (k.final == final && k.number == number) {
      *e = KeyEvent{k.key, 0, static_cast<uint8_t>(k.fn), ModsFromParam(n > 1 ? p[1] : 1)};
      return true;
    }
  }
  return false;
}

}  // namespace

bool DecodeAfterEsc(std::string_view tail, KeyEvent* e, size_t* used) {
  *used = 0;
  if (tail.empty()) return false;
  unsigned char first = static_cast<unsigned char>(tail[0]);
  if ((first == '[' || first == 'O') && tail.size() >= 2) {
    // A control sequence: parameters, then one final byte 0x40 to 0x7E.
    size_t i = 1;
    while (i < tail.size() && (static_cast<unsigned char>(tail[i]) < 0x40 ||
                               static_cast<unsigned char>(tail[i]) > 0x7E))
      ++i;
    if (i >= tail.size()) {
      *used = tail.size();
      return false;
    }
    *used = i + 1;
    char final = tail[i];
    std::string_view body = tail.substr(1, i - 1);
    if (first == 'O') {
      int p[2] = {1, 1};
      int n = body.empty() ? 0 : Params(body, p, 2);
      for (const Ss3Key& k : kSs3) {
        if (k.final == final) {
          *e = KeyEvent{k.key, 0, static_cast<uint8_t>(k.fn), ModsFromParam(n > 1 ? p[1] : p[0])};
          if (n == 0) e->mods = 0;
          return true;
        }
      }
      return false;
    }
    return DecodeCsi(body, final, e);
  }
  // ESC and a character: that character with Alt.
  char32_t c;
  *used = DecodeUtf8(tail, &c);
  return CharEvent(c, kAlt, e);
}

const CapKey kCapKeys[] = {
    {"kUP", Key::Up, kShift, 0},   {"kDN", Key::Down, kShift, 0},
    {"kUP3", Key::Up, kAlt, 0},    {"kDN3", Key::Down, kAlt, 0},
    {"kLFT3", Key::Left, kAlt, 0}, {"kRIT3", Key::Right, kAlt, 0},
    {"kHOM3", Key::Home, kAlt, 0}, {"kEND3", Key::End, kAlt, 0},
    {"kPRV3", Key::PgUp, kAlt, 0}, {"kNXT3", Key::PgDn, kAlt, 0},
    {"kIC3", Key::Ins, kAlt, 0},   {"kDC3", Key::Del, kAlt, 0},
    {"kUP5", Key::Up, kCtrl, 0},   {"kDN5", Key::Down, kCtrl, 0},
    {"kLFT5", Key::Left, kCtrl, 0}, {"kRIT5", Key::Right, kCtrl, 0},
    {"kHOM5", Key::Home, kCtrl, 0}, {"kEND5", Key::End, kCtrl, 0},
    {"kPRV5", Key::PgUp, kCtrl, 0}, {"kNXT5", Key::PgDn, kCtrl, 0},
    {"kIC5", Key::Ins, kCtrl, 0},  {"kDC5", Key::Del, kCtrl, 0},
    {"kUP6", Key::Up, kCtrl | kShift, 0}, {"kDN6", Key::Down, kCtrl | kShift, 0},
    {"kLFT6", Key::Left, kCtrl | kShift, 0}, {"kRIT6", Key::Right, kCtrl | kShift, 0},
    {"kUP7", Key::Up, kCtrl | kAlt, 0}, {"kDN7", Key::Down, kCtrl | kAlt, 0},
    {"kLFT7", Key::Left, kCtrl | kAlt, 0}, {"kRIT7", Key::Right, kCtrl | kAlt, 0},
    {"kpADD", Key::KpPlus, 0, 0},  {"kpSUB", Key::KpMinus, 0, 0},
    {"kpMUL", Key::KpStar, 0, 0},  {"kpDIV", Key::KpSlash, 0, 0},
};
const size_t kCapKeyCount = sizeof(kCapKeys) / sizeof(kCapKeys[0]);

}  // namespace term
