/*
 * Holds a PC keyboard as a table of drawn keys and translates keystroke bytes into the names of
 * those keys. A row of kSheetKeys has a position, a size and two sets of four strokes (plain,
 * Shift, Ctrl, Alt), the first for the console reader, the second for the Enhanced one.
 * KeyboardStrokes turns the table round and lists, for each stroke, the keys that make it.
 * SpelledKeys cuts a byte string into strokes with FirstStroke and StrokeBytes and finds words for
 * them in that list. Row order matters there, since the first name that reads back wins.
 */
#include "keydata/pckeyboard.h"

#include <algorithm>

#include "base/shortstr.h"
#include "keydata/keytext.h"

namespace keydata {

namespace {

// Short forms for the rows: N where a reader delivers nothing, C for a character byte, X for an
// extended code.
constexpr Stroke N = kNoStroke;
constexpr Stroke C(uint8_t c) { return CharStroke(c); }
constexpr Stroke X(uint8_t code) { return ExtStroke(code); }

// Rows of the drawing, in quarter key widths from the top.
constexpr uint8_t kRowF = 0, kRow1 = 6, kRow2 = 10, kRow3 = 14, kRow4 = 18, kRow5 = 22;
// Left edges of the grey cursor block and of the keypad.
constexpr uint8_t kGrey = 61, kPad = 75;

// A key whose four keystrokes are the same for both readers.
constexpr SheetKey Same(const char* name, const char* cap, uint8_t x, uint8_t y, uint8_t w, uint8_t h,
                        Stroke plain, Stroke shift, Stroke ctrl, Stroke alt) {
  return {name, cap, x, y, w, h, {plain, shift, ctrl, alt}, {plain, shift, ctrl, alt}};
}

// A key whose Alt combination only the Enhanced reader delivers (the
// console reader drops it, as an 84-key keyboard never made it).
constexpr SheetKey AltEnh(const char* name, const char* cap, uint8_t x, uint8_t y, uint8_t w, Stroke plain,
                          Stroke shift, Stroke ctrl, Stroke alt) {
  return {name, cap, x, y, w, 4, {plain, shift, ctrl, N}, {plain, shift, ctrl, alt}};
}

// A letter: Ctrl gives its control byte, Alt its scan code.
constexpr SheetKey Letter(const char* name, const char* cap, uint8_t x, uint8_t y, uint8_t scan) {
  // name must be one lower-case ASCII letter, as the other codes are computed from it: k is 107,
  // so Shift gives 75 (K) and Ctrl gives 11 (0x0B).
  char lower = name[0];
  return Same(name, cap, x, y, 4, 4, C(static_cast<uint8_t>(lower)), C(static_cast<uint8_t>(lower - 32)),
              C(static_cast<uint8_t>(lower - 96)), X(scan));
}

// A key of the grey cursor block: the console reader gives the codes of the
// keypad's key (and drops Ctrl and Alt combinations above 132); the
// Enhanced reader gives codes of their own, 100 higher.
constexpr SheetKey Grey(const char* name, const char* cap, uint8_t x, uint8_t y, uint8_t scan,
                        uint8_t ctrl_scan, uint8_t alt_scan) {
  Stroke classic_ctrl = ctrl_scan <= 132 ? X(ctrl_scan) : N;
  // For the Enhanced reader Home becomes 171 and, with Ctrl, 219. The sums have to fit a byte, so
  // neither scan nor ctrl_scan may exceed 155; alt_scan is passed in finished and gets no 100
  // added.
  return {name,
          cap,
          x,
          y,
          4,
          4,
          {X(scan), X(scan), classic_ctrl, N},
          {X(static_cast<uint8_t>(scan + 100)), X(static_cast<uint8_t>(scan + 100)),
           X(static_cast<uint8_t>(ctrl_scan + 100)), X(alt_scan)}};
}

// A keypad key with Num Lock off: its extended code, with Shift its digit,
// with Ctrl a code of its own (above 132 only through the Enhanced reader);
// Alt with a keypad digit types a character code and records nothing.
constexpr SheetKey Pad(const char* name, const char* cap, uint8_t x, uint8_t y, uint8_t w, uint8_t scan,
                       char digit, uint8_t ctrl_scan) {
  // Unlike in Grey, nothing is added for the Enhanced reader: KpHome stays 71 where the grey Home
  // is 171. In the console reader both are 71, so KeyboardStrokes files them as one stroke with
  // two names.
  Stroke classic_ctrl = ctrl_scan <= 132 ? X(ctrl_scan) : N;
  return {name,
          cap,
          x,
          y,
          w,
          4,
          {X(scan), C(static_cast<uint8_t>(digit)), classic_ctrl, N},
          {X(scan), C(static_cast<uint8_t>(digit)), X(ctrl_scan), N}};
}

// A function key: F1 to F10 through both readers, F11 and F12 only through
// the Enhanced one.
constexpr SheetKey Fn(const char* name, uint8_t x, int n) {
  // The four ranges of ten start at 59, 84, 94 and 104, so F3 gives 61, 86, 96 and 106.
  if (n <= 10) {
    auto code = [n](int base) { return X(static_cast<uint8_t>(base + n - 1)); };
    return Same(name, name, x, kRowF, 4, 4, code(59), code(84), code(94), code(104));
  }
  // Here each layer has a pair of codes: F11 gives 133, 135, 137 and 139, and F12 the next one up
  // each time. n must be 11 or 12, or the pairs overlap.
  auto code = [n](int base) { return X(static_cast<uint8_t>(base + n - 11)); };
  return {name, name, x, kRowF, 4, 4, {N, N, N, N}, {code(133), code(135), code(137), code(139)}};
}

// A key that records nothing of its own.
constexpr SheetKey Inert(const char* cap, uint8_t x, uint8_t y, uint8_t w, uint8_t h = 4) {
  return {"", cap, x, y, w, h, {N, N, N, N}, {N, N, N, N}};
}

}  // namespace

// clang-format off
const SheetKey kSheetKeys[] = {
    // The function row.
    AltEnh("Esc", "Esc", 0, kRowF, 4, C(27), C(27), C(27), X(1)),
    Fn("F1", 8, 1), Fn("F2", 12, 2), Fn("F3", 16, 3), Fn("F4", 20, 4),
    Fn("F5", 26, 5), Fn("F6", 30, 6), Fn("F7", 34, 7), Fn("F8", 38, 8),
    Fn("F9", 44, 9), Fn("F10", 48, 10), Fn("F11", 52, 11), Fn("F12", 56, 12),
    Same("PrtSc", "PrtSc", kGrey, kRowF, 4, 4, N, N, X(114), N),
    Inert("Scroll Lock", kGrey + 4, kRowF, 4),
    Inert("Pause", kGrey + 8, kRowF, 4),

    // The digit row.
    AltEnh("`", "` ~", 0, kRow1, 4, C('`'), C('~'), N, X(41)),
    Same("1", "1 !", 4, kRow1, 4, 4, C('1'), C('!'), N, X(120)),
    Same("2", "2 @", 8, kRow1, 4, 4, C('2'), C('@'), X(3), X(121)),
    Same("3", "3 #", 12, kRow1, 4, 4, C('3'), C('#'), N, X(122)),
    Same("4", "4 $", 16, kRow1, 4, 4, C('4'), C('$'), N, X(123)),
    Same("5", "5 %", 20, kRow1, 4, 4, C('5'), C('%'), N, X(124)),
    Same("6", "6 ^", 24, kRow1, 4, 4, C('6'), C('^'), C(30), X(125)),
    Same("7", "7 &", 28, kRow1, 4, 4, C('7'), C('&'), N, X(126)),
    Same("8", "8 *", 32, kRow1, 4, 4, C('8'), C('*'), N, X(127)),
    Same("9", "9 (", 36, kRow1, 4, 4, C('9'), C('('), N, X(128)),
    Same("0", "0 )", 40, kRow1, 4, 4, C('0'), C(')'), N, X(129)),
    Same("-", "- _", 44, kRow1, 4, 4, C('-'), C('_'), C(31), X(130)),
    Same("=", "= +", 48, kRow1, 4, 4, C('='), C('+'), N, X(131)),
    AltEnh("Backspace", "Backspace", 52, kRow1, 8, C(8), C(8), C(127), X(14)),

    // The top letter row.
    {"Tab", "Tab", 0, kRow2, 6, 4, {C(9), X(15), N, N}, {C(9), X(15), X(148), X(165)}},
    Letter("q", "Q", 6, kRow2, 16), Letter("w", "W", 10, kRow2, 17),
    Letter("e", "E", 14, kRow2, 18), Letter("r", "R", 18, kRow2, 19),
    Letter("t", "T", 22, kRow2, 20), Letter("y", "Y", 26, kRow2, 21),
    Letter("u", "U", 30, kRow2, 22), Letter("i", "I", 34, kRow2, 23),
    Letter("o", "O", 38, kRow2, 24), Letter("p", "P", 42, kRow2, 25),
    AltEnh("[", "[ {", 46, kRow2, 4, C('['), C('{'), C(27), X(26)),
    AltEnh("]", "] }", 50, kRow2, 4, C(']'), C('}'), C(29), X(27)),
    AltEnh("\\", "\\ |", 54, kRow2, 6, C('\\'), C('|'), C(28), X(43)),

    // The home row.
    Inert("Caps Lock", 0, kRow3, 7),
    Letter("a", "A", 7, kRow3, 30), Letter("s", "S", 11, kRow3, 31),
    Letter("d", "D", 15, kRow3, 32), Letter("f", "F", 19, kRow3, 33),
    Letter("g", "G", 23, kRow3, 34), Letter("h", "H", 27, kRow3, 35),
    Letter("j", "J", 31, kRow3, 36), Letter("k", "K", 35, kRow3, 37),
    Letter("l", "L", 39, kRow3, 38),
    AltEnh(";", "; :", 43, kRow3, 4, C(';'), C(':'), N, X(39)),
    AltEnh("'", "' \"", 47, kRow3, 4, C('\''), C('"'), N, X(40)),
    AltEnh("Enter", "Enter", 51, kRow3, 9, C(13), C(13), C(10), X(28)),

    // The bottom letter row.
    Inert("Shift", 0, kRow4, 9),
    Letter("z", "Z", 9, kRow4, 44), Letter("x", "X", 13, kRow4, 45),
    Letter("c", "C", 17, kRow4, 46), Letter("v", "V", 21, kRow4, 47),
    Letter("b", "B", 25, kRow4, 48), Letter("n", "N", 29, kRow4, 49),
    Letter("m", "M", 33, kRow4, 50),
    AltEnh(",", ", <", 37, kRow4, 4, C(','), C('<'), N, X(51)),
    AltEnh(".", ". >", 41, kRow4, 4, C('.'), C('>'), N, X(52)),
    AltEnh("/", "/ ?", 45, kRow4, 4, C('/'), C('?'), N, X(53)),
    Inert("Shift", 49, kRow4, 11),

    // The space row.
    Inert("Ctrl", 0, kRow5, 6),
    Inert("Alt", 10, kRow5, 6),
    Same("Space", "Space", 16, kRow5, 28, 4, C(' '), C(' '), C(' '), C(' ')),
    Inert("Alt", 44, kRow5, 6),
    Inert("Ctrl", 54, kRow5, 6),

    // The grey cursor block.
    Grey("Ins", "Ins", kGrey, kRow1, 82, 146, 162),
    Grey("Home", "Home", kGrey + 4, kRow1, 71, 119, 151),
    Grey("PgUp", "PgUp", kGrey + 8, kRow1, 73, 132, 153),
    Grey("Del", "Del", kGrey, kRow2, 83, 147, 163),
    Grey("End", "End", kGrey + 4, kRow2, 79, 117, 159),
    Grey("PgDn", "PgDn", kGrey + 8, kRow2, 81, 118, 161),
    Grey("Up", "Up", kGrey + 4, kRow4, 72, 141, 152),
    Grey("Left", "Left", kGrey, kRow5, 75, 115, 155),
    Grey("Down", "Down", kGrey + 4, kRow5, 80, 145, 160),
    Grey("Right", "Right", kGrey + 8, kRow5, 77, 116, 157),

    // The keypad, Num Lock off.
    Inert("Num Lock", kPad, kRow1, 4),
    {"Kp/", "/", kPad + 4, kRow1, 4, 4, {C('/'), C('/'), N, N}, {X(234), X(234), X(149), X(164)}},
    {"Kp*", "*", kPad + 8, kRow1, 4, 4, {C('*'), C('*'), N, N}, {X(201), X(201), X(150), X(55)}},
    {"Kp-", "-", kPad + 12, kRow1, 4, 4, {C('-'), C('-'), N, N}, {X(202), X(202), X(142), X(74)}},
    Pad("KpHome", "7 Home", kPad, kRow2, 4, 71, '7', 119),
    Pad("KpUp", "8 Up", kPad + 4, kRow2, 4, 72, '8', 141),
    Pad("KpPgUp", "9 PgUp", kPad + 8, kRow2, 4, 73, '9', 132),
    {"Kp+", "+", kPad + 12, kRow2, 4, 8, {C('+'), C('+'), N, N}, {X(203), X(203), X(144), X(78)}},
    Pad("KpLeft", "4 Left", kPad, kRow3, 4, 75, '4', 115),
    {"Kp5", "5", kPad + 4, kRow3, 4, 4, {X(76), C('5'), N, N}, {X(76), C('5'), X(143), N}},
    Pad("KpRight", "6 Right", kPad + 8, kRow3, 4, 77, '6', 116),
    Pad("KpEnd", "1 End", kPad, kRow4, 4, 79, '1', 117),
    Pad("KpDown", "2 Down", kPad + 4, kRow4, 4, 80, '2', 145),
    Pad("KpPgDn", "3 PgDn", kPad + 8, kRow4, 4, 81, '3', 118),
    {"KpEnter", "Enter", kPad + 12, kRow4, 4, 8, {C(13), C(13), C(10), N},
     {X(200), X(200), X(197), X(166)}},
    Pad("KpIns", "0 Ins", kPad, kRow5, 8, 82, '0', 146),
    Pad("KpDel", ". Del", kPad + 8, kRow5, 4, 83, '.', 147),
};
// clang-format on

const int kSheetKeyCount = sizeof kSheetKeys / sizeof kSheetKeys[0];

// No row of kSheetKeys makes these codes in either reader: 156 falls between Alt+Left (155) and
// Alt+Right (157), and 184 to 193 lie above the grey Del (183). If a row is added for one of them,
// this test has to change with it.
bool NamedCodeWithoutKey(uint8_t code) { return code == 156 || (code >= 184 && code <= 193); }

// The 0x200 bit marks an extended code. F1 is code 59 and becomes the two bytes 00 3B, whereas Esc
// is the single byte 1B; no stroke gives an empty string.
std::string StrokeBytes(Stroke s) {
  if (s == kNoStroke) return "";
  char c = static_cast<char>(s & 0xFF);
  if (s & 0x200) return std::string(1, '\0') + c;
  return std::string(1, c);
}

Stroke FirstStroke(std::string_view keys) {
  if (keys.empty()) return kNoStroke;
  uint8_t c = static_cast<uint8_t>(keys[0]);
  // A zero with nothing after it is taken as the character zero, not as half an extended key, so
  // StrokeBytes still gives one byte back and a caller can move on.
  if (c == 0 && keys.size() >= 2) return ExtStroke(static_cast<uint8_t>(keys[1]));
  return CharStroke(c);
}

const char* LayerPrefix(int layer) {
  static const char* const kPrefix[kLayerCount] = {"", "Shift+", "Ctrl+", "Alt+"};
  return kPrefix[layer];
}

const char* LayerTitle(int layer) {
  static const char* const kTitle[kLayerCount] = {"Plain", "Shift", "Ctrl", "Alt"};
  return kTitle[layer];
}

std::string KeyCallName(const SheetKey& key, int layer) {
  std::string name = key.Name;
  if (name.size() == 1) name[0] = base::UpCase(name[0]);
  return std::string(LayerPrefix(layer)) + name;
}

bool TypesItself(Stroke s) {
  // Extended codes are ruled out first, since their low byte may look like a letter. Of the
  // characters, control bytes and 127 (Ctrl+Backspace) do not count, but codes from 128 up do.
  if ((s & 0x300) != 0x100) return false;
  uint8_t c = static_cast<uint8_t>(s & 0xFF);
  return c >= 32 && c != 127;
}

std::vector<KeyboardStroke> KeyboardStrokes(bool enhanced) {
  std::vector<KeyboardStroke> strokes;
  // Layers are the outer loop so that a stroke is filed under the lowest layer that makes it, with
  // the plain names first. Byte 27 gets layer 0 and the names Esc, Shift+Esc, Ctrl+Esc and Ctrl+[,
  // in that order.
  for (int layer = 0; layer < kLayerCount; ++layer)
    for (int i = 0; i < kSheetKeyCount; ++i) {
      Stroke s = KeyStroke(kSheetKeys[i], layer, enhanced);
      if (s == kNoStroke) continue;
      auto it = std::find_if(strokes.begin(), strokes.end(),
                             [s](const KeyboardStroke& k) { return k.S == s; });
      if (it == strokes.end()) it = strokes.insert(strokes.end(), KeyboardStroke{s, layer, {}});
      std::string name = KeyCallName(kSheetKeys[i], layer);
      if (std::find(it->Keys.begin(), it->Keys.end(), name) == it->Keys.end()) it->Keys.push_back(name);
    }
  return strokes;
}

// Each turn takes one stroke off the front and adds one word: 0B 42 gives Ctrl+K B.
std::string SpelledKeys(std::string_view keys, bool enhanced) {
  // Both lists are built once, on the first call, and kept; the table they come from is const, so
  // they cannot go stale.
  static const std::vector<KeyboardStroke> kStrokes[2] = {KeyboardStrokes(false), KeyboardStrokes(true)};
  std::string out;
  while (!keys.empty()) {
    Stroke s = FirstStroke(keys);
    std::string bytes = StrokeBytes(s);
    if (bytes.empty()) break;
    std::string word;
    uint8_t c = static_cast<uint8_t>(bytes[0]);
    if (bytes.size() == 1 && c == ' ') {
      word = "Space";
    } else if (bytes.size() == 1 && c > ' ' && c < 127 && c != '"' && c != '<' && c != '^') {
      // Letters keep their case. The double quote, < and ^ are held back because they can open a
      // quoted sequence, a bracketed name or a caret pair; they go to the search below.
      word = std::string(1, static_cast<char>(c));
    } else {
      // The first name of a key that makes it which reads back as it.
      for (const KeyboardStroke& k : kStrokes[enhanced ? 1 : 0]) {
        if (k.S != s) continue;
        for (const std::string& name : k.Keys) {
          std::string read, typed;
          // A name is taken only if it reads back as the same bytes. typed is compared because
          // read has its letters in upper case. Once word is set, later names are not tried: byte
          // 9 tries Tab before Ctrl+I.
          if (word.empty() && ReadSpelledKeys(name, &read, nullptr, &typed) == KeyTextFault::None &&
              typed == bytes)
            word = name;
        }
      }
      // Left for a stroke that no key of the chosen reader makes, such as byte FF, or whose names
      // do not read back.
      if (word.empty()) {
        KeySlot one;
        one.Keys.Assign(bytes);
        word = ExactKeyText(one);
      }
    }
    if (!out.empty()) out += ' ';
    out += word;
    // An extended key takes two bytes off; with one, the 3B of F1 would come round again as a
    // semicolon.
    keys.remove_prefix(bytes.size());
  }
  return out;
}

}  // namespace keydata
