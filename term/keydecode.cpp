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

constexpr char kEsc = '\x1B';

// Key codes of the kitty keyboard protocol's private range.
constexpr int kKittyFirstLock = 57358;  // Caps Lock
constexpr int kKittyScrollLock = 57359;
constexpr int kKittyLastLock = 57360;  // Num Lock
constexpr int kKittyKeypad0 = 57399;   // KP_0 to KP_9, then KP_DECIMAL
constexpr int kKittyFirstModifier = 57441;
constexpr int kKittyLastModifier = 57454;

// Functional keys of the kitty protocol and of the CSI ~ forms, by number.
struct NumberedKey {
  int number;
  char final;
  Key key;
  int fn;
};

// clang-format off
const NumberedKey kNumbered[] = {
    {2, '~', Key::Ins, 0},      {3, '~', Key::Del, 0},      {5, '~', Key::PgUp, 0},
    {6, '~', Key::PgDn, 0},     {1, 'H', Key::Home, 0},     {1, 'F', Key::End, 0},
    {1, '~', Key::Home, 0},     {4, '~', Key::End, 0},      // vt220 Find and Select: Home and End
    {7, '~', Key::Home, 0},     {8, '~', Key::End, 0},      {1, 'A', Key::Up, 0},
    {1, 'B', Key::Down, 0},     {1, 'C', Key::Right, 0},    {1, 'D', Key::Left, 0},
    {1, 'E', Key::Kp5, 0},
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
// clang-format on

// In the vt220 numbering Shift+F3 to Shift+F10 have numbers of their own
// (Shift+F1 and F2 are F11 and F12, which cannot be told apart).
const int kVt220ShiftF[][2] = {{25, 3}, {26, 4}, {28, 5}, {29, 6}, {31, 7}, {32, 8}, {33, 9}, {34, 10}};

// SS3 forms: ESC O x (application cursor and keypad modes).
struct Ss3Key {
  char final;
  Key key;
  int fn;
  unsigned mods;
};

// clang-format off
const Ss3Key kSs3[] = {
    {'A', Key::Up, 0, 0},        {'B', Key::Down, 0, 0},      {'C', Key::Right, 0, 0},
    {'D', Key::Left, 0, 0},      {'H', Key::Home, 0, 0},      {'F', Key::End, 0, 0},
    {'P', Key::Function, 1, 0},  {'Q', Key::Function, 2, 0},  {'R', Key::Function, 3, 0},
    {'S', Key::Function, 4, 0},  {'M', Key::KpEnter, 0, 0},   {'o', Key::KpSlash, 0, 0},
    {'j', Key::KpStar, 0, 0},    {'m', Key::KpMinus, 0, 0},   {'k', Key::KpPlus, 0, 0},
    {'E', Key::Kp5, 0, 0},
    // the keypad's digits in application keypad mode, Num Lock on: the
    // keypad key with the digit, as Shift gives it on a PC
    {'p', Key::KpIns, 0, kShift},  {'q', Key::KpEnd, 0, kShift},  {'r', Key::KpDown, 0, kShift},
    {'s', Key::KpPgDn, 0, kShift}, {'t', Key::KpLeft, 0, kShift}, {'u', Key::Kp5, 0, kShift},
    {'v', Key::KpRight, 0, kShift}, {'w', Key::KpHome, 0, kShift}, {'x', Key::KpUp, 0, kShift},
    {'y', Key::KpPgUp, 0, kShift}, {'n', Key::KpDel, 0, kShift},
};
// clang-format on

// rxvt's modified cursor keys: CSI a-d with Shift, SS3 a-d with Ctrl.
const Key kRxvtCursor[4] = {Key::Up, Key::Down, Key::Right, Key::Left};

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

// Parses "p1;p2;p3" into numbers (a sub-parameter after ':' is ignored);
// an empty parameter is dflt.
int Params(std::string_view s, int* out, int max, int dflt = 1) {
  int n = 0;
  long v = -1;
  bool skip = false;
  for (char c : s) {
    if (c == ';') {
      if (n < max) out[n++] = static_cast<int>(v < 0 ? dflt : v);
      v = -1;
      skip = false;
    } else if (c == ':') {
      skip = true;
    } else if (c >= '0' && c <= '9' && !skip) {
      v = (v < 0 ? 0 : v) * 10 + (c - '0');
      if (v > 0x10FFFF) v = 0x10FFFF + 1;
    }
  }
  if (n < max) out[n++] = static_cast<int>(v < 0 ? dflt : v);
  return n;
}

// win32-input-mode: one record per key event, as the console's
// KEY_EVENT_RECORD holds it: virtual key, scan code, character, key down,
// control key state, repeat count.
bool DecodeWin32(std::string_view body, KeyEvent* e) {
  int p[6] = {0, 0, 0, 0, 0, 1};
  Params(body, p, 6, 0);
  const int vk = p[0], scan = p[1], uc = p[2], down = p[3], state = p[4];
  if (!down) return false;  // releases carry nothing for the PC's queue
  constexpr int kRightAlt = 0x01, kLeftAlt = 0x02, kRightCtrl = 0x04, kLeftCtrl = 0x08, kShiftOn = 0x10,
                kEnhanced = 0x100;
  unsigned mods = 0;
  if (state & (kRightAlt | kLeftAlt)) mods |= kAlt;
  if (state & (kRightCtrl | kLeftCtrl)) mods |= kCtrl;
  if (state & kShiftOn) mods |= kShift;
  const bool grey = state & kEnhanced;
  auto key = [&](Key k, int fn = 0, unsigned extra = 0) {
    *e = KeyEvent{k, 0, static_cast<uint8_t>(fn), mods | extra};
    return true;
  };
  switch (vk) {
    case 0x08: return key(Key::Backspace);
    case 0x09: return key(Key::Tab);
    case 0x0D: return key(grey ? Key::KpEnter : Key::Enter);
    case 0x1B: return key(Key::Esc);
    case 0x0C: return key(Key::Kp5);
    case 0x21: return key(grey ? Key::PgUp : Key::KpPgUp);
    case 0x22: return key(grey ? Key::PgDn : Key::KpPgDn);
    case 0x23: return key(grey ? Key::End : Key::KpEnd);
    case 0x24: return key(grey ? Key::Home : Key::KpHome);
    case 0x25: return key(grey ? Key::Left : Key::KpLeft);
    case 0x26: return key(grey ? Key::Up : Key::KpUp);
    case 0x27: return key(grey ? Key::Right : Key::KpRight);
    case 0x28: return key(grey ? Key::Down : Key::KpDown);
    case 0x2D: return key(grey ? Key::Ins : Key::KpIns);
    case 0x2E: return key(grey ? Key::Del : Key::KpDel);
    case 0x2C: return key(Key::PrtSc);
    case 0x6A: return key(Key::KpStar);
    case 0x6B: return key(Key::KpPlus);
    case 0x6D: return key(Key::KpMinus);
    case 0x6F: return key(Key::KpSlash);
    case 0x6E: return key(Key::KpDel, 0, kShift);  // the keypad's point, Num Lock on
    case 0x91: *e = KeyEvent{Key::ScrollLock, 0, 0, 0}; return true;
    // Shift, Ctrl, Alt, Pause, the locks and the Windows keys alone
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x14:
    case 0x5B:
    case 0x5C:
    case 0x5D:
    case 0x90: return false;
    default: break;
  }
  if (vk >= 0x60 && vk <= 0x69) {  // the keypad's digits, Num Lock on
    static const Key kDigit[10] = {Key::KpIns, Key::KpEnd,   Key::KpDown, Key::KpPgDn, Key::KpLeft,
                                   Key::Kp5,   Key::KpRight, Key::KpHome, Key::KpUp,   Key::KpPgUp};
    return key(kDigit[vk - 0x60], 0, kShift);
  }
  if (vk >= 0x70 && vk <= 0x7B) return key(Key::Function, vk - 0x6F);
  // AltGr (right Alt with left Ctrl) makes a character of its own.
  const bool altgr = (state & kRightAlt) && (state & kLeftCtrl) && uc >= 0x20;
  if ((mods & (kCtrl | kAlt)) && !altgr) {
    // Ctrl and Alt combinations are the key's own: the character without
    // modifiers that its scan code gives.
    char base = MainKeyChar(static_cast<uint8_t>(scan));
    if (base == 0 && uc >= 0x20) base = uc < 0x80 ? static_cast<char>(uc) : 0;
    if (base == 0) return uc > 0 && CharEvent(static_cast<char32_t>(uc), 0, e);
    if (!CharEvent(static_cast<char32_t>(base), 0, e)) return false;
    e->mods = mods & ~kShift;
    if (mods & kShift) e->mods |= kShift;
    return true;
  }
  if (uc <= 0) return false;
  return CharEvent(static_cast<char32_t>(uc), 0, e);
}

bool DecodeCsi(std::string_view body, char final, const KeyMap& map, KeyEvent* e) {
  if (final == '_') return DecodeWin32(body, e);
  if (map.rxvt && body.empty() && final >= 'a' && final <= 'd') {
    *e = KeyEvent{kRxvtCursor[final - 'a'], 0, 0, kShift};
    return true;
  }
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
      if (!CharEvent(code == kKittyKeypad0 + 10 ? U'.' : static_cast<char32_t>('0' + code - kKittyKeypad0), 0,
                     e))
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
  unsigned mods = ModsFromParam(n > 1 ? p[1] : 1);
  // rxvt marks the modifiers of a numbered key by its final byte.
  if (map.rxvt && (final == '$' || final == '^' || final == '@')) {
    mods |= final == '$' ? kShift : final == '^' ? kCtrl : kCtrl | kShift;
    final = '~';
  }
  int number = (final == '~' || final == 'u') ? p[0] : 1;
  if (final == '~' && map.fn_numbering == FnNumbering::Vt220) {
    for (const auto& f : kVt220ShiftF) {
      if (f[0] == number) {
        *e = KeyEvent{Key::Function, 0, static_cast<uint8_t>(f[1]), mods | kShift};
        return true;
      }
    }
  }
  for (const NumberedKey& k : kNumbered) {
    if (k.final == final && k.number == number) {
      *e = KeyEvent{k.key, 0, static_cast<uint8_t>(k.fn), mods};
      return true;
    }
  }
  return false;
}

bool DecodeSs3(std::string_view body, char final, const KeyMap& map, KeyEvent* e) {
  if (map.rxvt && body.empty() && final >= 'a' && final <= 'd') {
    *e = KeyEvent{kRxvtCursor[final - 'a'], 0, 0, kCtrl};
    return true;
  }
  int p[2] = {1, 1};
  int n = body.empty() ? 0 : Params(body, p, 2);
  for (const Ss3Key& k : kSs3) {
    if (k.final == final) {
      unsigned mods = n == 0 ? 0 : ModsFromParam(n > 1 ? p[1] : p[0]);
      *e = KeyEvent{k.key, 0, static_cast<uint8_t>(k.fn), k.mods | mods};
      return true;
    }
  }
  return false;
}

bool IsFinal(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// buf starts with ESC and '[' or 'O'.  The bytes are read once: parameter
// and intermediate bytes up to the final one, at most kMaxSequence.
Decoded DecodeSequence(std::string_view buf, const KeyMap& map, bool complete, KeyEvent* e, size_t* used) {
  const bool csi = buf[1] == '[';
  size_t i = 2;
  for (; i < buf.size() && i < kMaxSequence; ++i) {
    unsigned char c = static_cast<unsigned char>(buf[i]);
    if (IsFinal(c) || (csi && map.rxvt && c == '$')) break;
    if (c < 0x20 || c > 0x3F) {  // a byte no sequence holds: what came before it is garbage
      *used = i;
      return Decoded::Nothing;
    }
  }
  if (i >= kMaxSequence) {
    *used = i;
    return Decoded::Nothing;
  }
  if (i >= buf.size()) {
    if (!complete) return Decoded::More;
    *used = buf.size();
    return Decoded::Nothing;
  }
  const char final = buf[i];
  if (csi && i == 2 && final == '[') {  // the Linux console's F1 to F5: CSI [ A to E
    if (buf.size() < 4) {
      if (!complete) return Decoded::More;
      *used = buf.size();
      return Decoded::Nothing;
    }
    *used = 4;
    if (buf[3] < 'A' || buf[3] > 'E') return Decoded::Nothing;
    *e = KeyEvent{Key::Function, 0, static_cast<uint8_t>(buf[3] - 'A' + 1), 0};
    return Decoded::Key;
  }
  *used = i + 1;
  std::string_view body = buf.substr(2, i - 2);
  bool ok = csi ? DecodeCsi(body, final, map, e) : DecodeSs3(body, final, map, e);
  return ok ? Decoded::Key : Decoded::Nothing;
}

Decoded DecodeChar(std::string_view buf, const KeyMap& map, bool complete, KeyEvent* e, size_t* used) {
  unsigned char b = static_cast<unsigned char>(buf[0]);
  *used = 1;
  if (b < 0x80) return CharEvent(b, 0, e) ? Decoded::Key : Decoded::Nothing;
  if (map.eight_bit != nullptr) {
    int v = (*map.eight_bit)[b];
    if (v < 0) return Decoded::Nothing;
    *e = KeyEvent{Key::Char, static_cast<uint8_t>(v), 0, 0};
    return Decoded::Key;
  }
  size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (need > buf.size()) {
    bool valid = true;
    for (size_t k = 1; k < buf.size(); ++k) valid &= (static_cast<unsigned char>(buf[k]) & 0xC0) == 0x80;
    if (valid && !complete) {
      *used = 0;
      return Decoded::More;
    }
  }
  char32_t c;
  *used = DecodeUtf8(buf, &c);
  return CharEvent(c, 0, e) ? Decoded::Key : Decoded::Nothing;
}

Decoded DecodeOne(std::string_view buf, const KeyMap& map, bool complete, KeyEvent* e, size_t* used,
                  bool alt_prefix) {
  *used = 0;
  // The terminal's own key strings first: the longest that matches.
  const KeyMap::Entry* hit = nullptr;
  bool longer = false;
  for (const KeyMap::Entry& k : map.seqs) {
    if (buf.substr(0, k.seq.size()) == k.seq) {
      if (hit == nullptr || k.seq.size() > hit->seq.size()) hit = &k;
    } else if (!complete && k.seq.size() > buf.size() &&
               std::string_view(k.seq).substr(0, buf.size()) == buf) {
      longer = true;
    }
  }
  if (hit != nullptr) {
    *e = hit->key;
    *used = hit->seq.size();
    return Decoded::Key;
  }
  if (longer) return Decoded::More;
  if (buf[0] != kEsc) return DecodeChar(buf, map, complete, e, used);
  if (buf.size() == 1) {
    if (!complete) return Decoded::More;
    *e = KeyEvent{Key::Esc, 0, 0, 0};
    *used = 1;
    return Decoded::Key;
  }
  if ((buf[1] == '[' || buf[1] == 'O') && (buf.size() > 2 || !complete))
    return DecodeSequence(buf, map, complete, e, used);
  if (!alt_prefix && buf[1] != '[' && buf[1] != 'O') {
    // An ESC prefix on an ESC prefix: the first one is Alt+Esc's.
    *e = KeyEvent{Key::Esc, 0, 0, 0};
    *used = 1;
    return Decoded::Key;
  }
  // ESC and then a key, whatever it is (a character, DEL, a terminfo key, a
  // function key's sequence): that key with Alt.
  size_t inner = 0;
  Decoded r = DecodeOne(buf.substr(1), map, complete, e, &inner, false);
  if (r == Decoded::More) return r;
  *used = inner + 1;
  if (r == Decoded::Key && e->key != Key::ScrollLock) e->mods |= kAlt;
  return r;
}

struct CapName {
  const char* cap;
  Key key;
  unsigned mods;
};

// clang-format off
const CapName kCapNames[] = {
    {"kcuu1", Key::Up, 0},     {"kcud1", Key::Down, 0},   {"kcub1", Key::Left, 0},
    {"kcuf1", Key::Right, 0},  {"khome", Key::Home, 0},   {"kend", Key::End, 0},
    {"kpp", Key::PgUp, 0},     {"knp", Key::PgDn, 0},     {"kich1", Key::Ins, 0},
    {"kdch1", Key::Del, 0},    {"kbs", Key::Backspace, 0}, {"kent", Key::KpEnter, 0},
    {"kcbt", Key::Tab, kShift}, {"ka1", Key::KpHome, 0},  {"ka3", Key::KpPgUp, 0},
    {"kb2", Key::Kp5, 0},      {"kc1", Key::KpEnd, 0},    {"kc3", Key::KpPgDn, 0},
    {"kri", Key::Up, kShift},  {"kind", Key::Down, kShift}, {"kLFT", Key::Left, kShift},
    {"kRIT", Key::Right, kShift}, {"kHOM", Key::Home, kShift}, {"kEND", Key::End, kShift},
    {"kPRV", Key::PgUp, kShift}, {"kNXT", Key::PgDn, kShift}, {"kIC", Key::Ins, kShift},
    {"kDC", Key::Del, kShift},
    {"kUP", Key::Up, kShift},   {"kDN", Key::Down, kShift},
    {"kUP3", Key::Up, kAlt},    {"kDN3", Key::Down, kAlt},
    {"kLFT3", Key::Left, kAlt}, {"kRIT3", Key::Right, kAlt},
    {"kHOM3", Key::Home, kAlt}, {"kEND3", Key::End, kAlt},
    {"kPRV3", Key::PgUp, kAlt}, {"kNXT3", Key::PgDn, kAlt},
    {"kIC3", Key::Ins, kAlt},   {"kDC3", Key::Del, kAlt},
    {"kUP5", Key::Up, kCtrl},   {"kDN5", Key::Down, kCtrl},
    {"kLFT5", Key::Left, kCtrl}, {"kRIT5", Key::Right, kCtrl},
    {"kHOM5", Key::Home, kCtrl}, {"kEND5", Key::End, kCtrl},
    {"kPRV5", Key::PgUp, kCtrl}, {"kNXT5", Key::PgDn, kCtrl},
    {"kIC5", Key::Ins, kCtrl},  {"kDC5", Key::Del, kCtrl},
    {"kUP6", Key::Up, kCtrl | kShift}, {"kDN6", Key::Down, kCtrl | kShift},
    {"kLFT6", Key::Left, kCtrl | kShift}, {"kRIT6", Key::Right, kCtrl | kShift},
    {"kUP7", Key::Up, kCtrl | kAlt}, {"kDN7", Key::Down, kCtrl | kAlt},
    {"kLFT7", Key::Left, kCtrl | kAlt}, {"kRIT7", Key::Right, kCtrl | kAlt},
    {"kpADD", Key::KpPlus, 0},  {"kpSUB", Key::KpMinus, 0},
    {"kpMUL", Key::KpStar, 0},  {"kpDIV", Key::KpSlash, 0},
};
// clang-format on


}  // namespace

#define KV_FN(n) "kf" #n
// clang-format off
const char* const kTerminfoKeyCaps[] = {
    "kcuu1", "kcud1", "kcub1", "kcuf1", "khome", "kend", "kpp", "knp", "kich1", "kdch1", "kbs", "kent",
    "kcbt", "ka1", "ka3", "kb2", "kc1", "kc3", "kri", "kind", "kLFT", "kRIT", "kHOM", "kEND", "kPRV",
    "kNXT", "kIC", "kDC", "kUP", "kDN", "kUP3", "kDN3", "kLFT3", "kRIT3", "kHOM3", "kEND3", "kPRV3",
    "kNXT3", "kIC3", "kDC3", "kUP5", "kDN5", "kLFT5", "kRIT5", "kHOM5", "kEND5", "kPRV5", "kNXT5",
    "kIC5", "kDC5", "kUP6", "kDN6", "kLFT6", "kRIT6", "kUP7", "kDN7", "kLFT7", "kRIT7", "kpADD",
    "kpSUB", "kpMUL", "kpDIV",
    KV_FN(1), KV_FN(2), KV_FN(3), KV_FN(4), KV_FN(5), KV_FN(6), KV_FN(7), KV_FN(8), KV_FN(9), KV_FN(10),
    KV_FN(11), KV_FN(12), KV_FN(13), KV_FN(14), KV_FN(15), KV_FN(16), KV_FN(17), KV_FN(18), KV_FN(19),
    KV_FN(20), KV_FN(21), KV_FN(22), KV_FN(23), KV_FN(24), KV_FN(25), KV_FN(26), KV_FN(27), KV_FN(28),
    KV_FN(29), KV_FN(30), KV_FN(31), KV_FN(32), KV_FN(33), KV_FN(34), KV_FN(35), KV_FN(36), KV_FN(37),
    KV_FN(38), KV_FN(39), KV_FN(40), KV_FN(41), KV_FN(42), KV_FN(43), KV_FN(44), KV_FN(45), KV_FN(46),
    KV_FN(47), KV_FN(48), KV_FN(49), KV_FN(50), KV_FN(51), KV_FN(52), KV_FN(53), KV_FN(54), KV_FN(55),
    KV_FN(56), KV_FN(57), KV_FN(58), KV_FN(59), KV_FN(60),
};
// clang-format on
#undef KV_FN
const size_t kTerminfoKeyCapCount = sizeof kTerminfoKeyCaps / sizeof kTerminfoKeyCaps[0];

void AddTerminfoKey(KeyMap& map, std::string_view cap, std::string_view seq) {
  // Only strings that a key can send: an escape sequence, or one control byte.
  if (seq.empty()) return;
  if (seq[0] != kEsc && !(seq.size() == 1 && (static_cast<unsigned char>(seq[0]) < 0x20 || seq[0] == 0x7F)))
    return;
  if (seq.size() > kMaxSequence) return;
  KeyEvent e;
  bool found = false;
  if (cap.size() >= 3 && cap.substr(0, 2) == "kf" && cap[2] >= '1' && cap[2] <= '9') {
    int n = 0;
    for (char c : cap.substr(2)) {
      if (c < '0' || c > '9') return;
      n = n * 10 + (c - '0');
    }
    if (n <= 12) {
      e = KeyEvent{Key::Function, 0, static_cast<uint8_t>(n), 0};
    } else if (map.fn_numbering == FnNumbering::Vt220) {
      if (n > 22) return;
      e = KeyEvent{Key::Function, 0, static_cast<uint8_t>(n - 10), kShift};
    } else {
      if (n > 60) return;
      static const unsigned kBlockMods[5] = {0, kShift, kCtrl, kCtrl | kShift, kAlt};
      e = KeyEvent{Key::Function, 0, static_cast<uint8_t>((n - 1) % 12 + 1), kBlockMods[(n - 1) / 12]};
    }
    found = true;
  } else {
    for (const CapName& c : kCapNames) {
      if (cap == c.cap) {
        e = KeyEvent{c.key, 0, 0, c.mods};
        found = true;
        break;
      }
    }
  }
  if (!found) return;
  for (KeyMap::Entry& k : map.seqs) {
    if (k.seq == seq) return;  // the first capability that names a string keeps it
  }
  map.seqs.push_back(KeyMap::Entry{std::string(seq), e});
}

Decoded DecodeInput(std::string_view buf, const KeyMap& map, bool complete, KeyEvent* e, size_t* used) {
  *e = KeyEvent{};
  return DecodeOne(buf, map, complete, e, used, true);
}

void FeedInput(InputDecoder& d, std::string_view bytes) {
  if (d.pos > 0 && d.pos >= d.buf.size() / 2) {
    d.buf.erase(0, d.pos);
    d.pos = 0;
  }
  d.buf.append(bytes);
}

bool InputPending(const InputDecoder& d) { return d.pos < d.buf.size(); }

Decoded NextInputKey(InputDecoder& d, const KeyMap& map, bool complete, KeyEvent* e) {
  for (;;) {
    if (d.pos >= d.buf.size()) {
      d.buf.clear();
      d.pos = 0;
      return Decoded::Nothing;
    }
    if (d.discarding) {
      // The rest of an overlong sequence, up to and with its final byte.
      unsigned char c = static_cast<unsigned char>(d.buf[d.pos]);
      if (c >= 0x20 && c <= 0x3F) {
        ++d.pos;
      } else {
        if (IsFinal(c)) ++d.pos;
        d.discarding = false;
      }
      continue;
    }
    size_t used = 0;
    Decoded r = DecodeInput(std::string_view(d.buf).substr(d.pos), map, complete, e, &used);
    if (r == Decoded::More) return r;
    if (used == 0) used = 1;
    if (r == Decoded::Nothing && used >= kMaxSequence &&
        !IsFinal(static_cast<unsigned char>(d.buf[d.pos + used - 1])))
      d.discarding = true;
    d.pos += used;
    if (r == Decoded::Key) return r;
  }
}

bool DecodeAfterEsc(std::string_view tail, KeyEvent* e, size_t* used) {
  static const KeyMap kNone;
  std::string buf(1, kEsc);
  buf.append(tail);
  size_t u = 0;
  Decoded r = DecodeInput(buf, kNone, true, e, &u);
  if (r == Decoded::Key && u == 1) {  // the ESC alone
    *used = 0;
    return false;
  }
  *used = u > 0 ? u - 1 : 0;
  return r == Decoded::Key;
}

}  // namespace term
