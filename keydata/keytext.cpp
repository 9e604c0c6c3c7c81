#include "keydata/keytext.h"

#include <algorithm>
#include <string>
#include <vector>


namespace keyinst {
namespace {

// The named codes, a run of consecutive codes per row.
struct NameRun {
  int first;
  const char* names;  // blank-separated
};

const NameRun kNameRuns[] = {
    {1, "AltEsc"},
    {3, "Ctrl@"},
    {14, "AltBks ShiftTab AltQ AltW AltE AltR AltT AltY AltU AltI AltO AltP Alt["},
    {28, "AltEnter"},
    {30, "AltA AltS AltD AltF AltG AltH AltJ AltK AltL Alt; Alt' Alt`"},
    {44, "AltZ AltX AltC AltV AltB AltN AltM Alt, Alt."},
    {55, "AltKp*"},
    {59, "F1 F2 F3 F4 F5 F6 F7 F8 F9 F10"},
    {71, "Home Up PgUp AltMin Lft Ctr Rgt AltPls End Dn PgDn Ins Del"},
    {84, "ShiftF1 ShiftF2 ShiftF3 ShiftF4 ShiftF5 ShiftF6 ShiftF7 ShiftF8 ShiftF9 ShiftF10"},
    {94, "CtrlF1 CtrlF2 CtrlF3 CtrlF4 CtrlF5 CtrlF6 CtrlF7 CtrlF8 CtrlF9 CtrlF10"},
    {104, "AltF1 AltF2 AltF3 AltF4 AltF5 AltF6 AltF7 AltF8 AltF9 AltF10"},
    {114, "CtrlPrt CtrlLft CtrlRgt CtrlEnd CtrlPgDn CtrlHome Alt1 Alt2 Alt3 Alt4 Alt5 Alt6 "
          "Alt7 Alt8 Alt9 Alt0 Alt- Alt="},
    {132, "CtrlPgUp F11 F12 ShiftF11 ShiftF12 CtrlF11 CtrlF12 AltF11 AltF12 CtrlUp CtrlMin "
          "CtrlCtr CtrlPls CtrlDn CtrlIns CtrlDel CtrlTab CtrlKp/ CtrlKp* AltHome AltUp AltPgUp"},
    {155, "AltLft AltCtr AltRgt"},
    {159, "AltEnd AltDn AltPgDn AltIns AltDel AltKp/ AltTab AltKpEnt"},
    {171, "ExHome ExUp ExPgUp"},
    {175, "ExLeft"},
    {177, "ExRgt"},
    {179, "ExEnd ExDown ExPgDn ExIns ExDel Ctrl0 Ctrl1 Ctrl; Ctrl3 Ctrl4 Ctrl5 Ctrl. Ctrl7 "
          "Ctrl8 Ctrl9"},
    {197, "CtKpEntr"},
    {200, "KpEnter Kp* Kp- Kp+"},
    {215, "CtlExLft CtlExRgt CtlExEnd CtExPgDn CtExHome"},
    {232, "CtExPgUp"},
    {234, "Kp/"},
    {241, "CtlExUp"},
    {245, "CtlExDn CtlExIns CtlExDel"},
};

// The KeyNameTable: 256 short strings back to back in code order.
std::string BuildKeyNameTable() {
  std::string_view names[256];
  for (auto& n : names) n = "?";
  for (const NameRun& run : kNameRuns) {
    std::string_view all = run.names;
    int code = run.first;
    while (!all.empty()) {
      size_t j = all.find(' ');
      names[code++] = all.substr(0, j);
      all = (j == std::string_view::npos) ? std::string_view() : all.substr(j + 1);
    }
  }
  std::string table;
  for (std::string_view n : names) {
    table.push_back(static_cast<char>(n.size()));
    table.append(n.data(), n.size());
  }
  return table;
}

const std::string& KeyNameTable() {
  static const std::string table = BuildKeyNameTable();
  return table;
}

}  // namespace

ShortString<26> KeyName(uint8_t code) {
  const std::string& t = KeyNameTable();
  size_t p = 0;
  for (int skip = 0; skip < code; ++skip) p += 1 + static_cast<uint8_t>(t[p]);
  return ShortString<26>(std::string_view(t).substr(p + 1, static_cast<uint8_t>(t[p])));
}

ShortString<80> KeyText(const KeySlot& slot) {
  ShortString<80> text;
  const ShortString<6>& k = slot.Keys;
  for (size_t i = 0; i < k.size(); ++i) {
    uint8_t c = k.byte(i);
    if (c == 0 && i + 1 == k.size()) {
      text.Append("<Null>");
    } else if (c == 0) {
      ++i;
      text.Append('<');
      text.Append(KeyName(k.byte(i)).view());
      text.Append('>');
    } else if (c == 27) {
      text.Append("<Esc>");
    } else if (c < 32) {
      text.Append("<Ctrl");
      text.Append(static_cast<char>(c + 64));
      text.Append('>');
    } else if (c == 127) {
      text.Append("<CtrlBks>");
    } else {
      text.Append(static_cast<char>(c));
    }
  }
  return text;
}

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Upper(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of one name in angle brackets, or false when it names nothing.
bool NamedKey(std::string_view name, std::string* keys) {
  if (SameName(name, "Esc")) {
    *keys += '\x1B';
  } else if (SameName(name, "CtrlBks")) {
    *keys += '\x7F';
  } else if (SameName(name, "Null")) {
    *keys += '\0';
  } else if (name.size() == 3 && Upper(name[0]) == 'X' && HexDigit(name[1]) >= 0 &&
             HexDigit(name[2]) >= 0) {
    *keys += static_cast<char>(HexDigit(name[1]) * 16 + HexDigit(name[2]));
  } else if (name.size() == 5 && SameName(name.substr(0, 4), "Ctrl") && Upper(name[4]) > '@' &&
             Upper(name[4]) <= '_') {
    // The Ctrl texts run from A (code 1) to _ (code 31); "Ctrl@" is the
    // name of an extended key.
    *keys += static_cast<char>(Upper(name[4]) - 64);
  } else {
    // The names of the KeyNameTable, looked up often when a key map is read.
    static const std::vector<std::string> names = [] {
      std::vector<std::string> v;
      for (int k = 0; k < 256; ++k) v.push_back(KeyName(static_cast<uint8_t>(k)).str());
      return v;
    }();
    for (int k = 0; k < 256; ++k) {
      if (names[k] != "?" && SameName(names[k], name)) {
        *keys += '\0';
        *keys += static_cast<char>(k);
        return true;
      }
    }
    return false;
  }
  return true;
}

}  // namespace

KeyTextFault ReadKeyText(std::string_view text, std::string* keys, std::string* bad_name) {
  keys->clear();
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '<') {
      size_t end = text.find('>', i + 1);
      if (end == std::string_view::npos || end == i + 1) {
        *keys += c;
        ++i;
        continue;
      }
      std::string_view name = text.substr(i + 1, end - i - 1);
      if (!NamedKey(name, keys)) {
        if (bad_name) *bad_name = std::string(text.substr(i, end - i + 1));
        return KeyTextFault::UnknownName;
      }
      i = end + 1;
    } else {
      *keys += c;
      ++i;
    }
  }
  if (keys->empty()) return KeyTextFault::Empty;
  if (keys->size() > 6) return KeyTextFault::TooLong;
  return KeyTextFault::None;
}

bool ParseKeyText(std::string_view text, std::string* keys) {
  return ReadKeyText(text, keys) == KeyTextFault::None;
}

std::string ByteEscape(uint8_t b) {
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("<x") + kHex[b >> 4] + kHex[b & 15] + ">";
}

std::string ExactKeyText(const KeySlot& slot) {
  auto escape = [](std::string& out, uint8_t b) { out += ByteEscape(b); };
  std::string out;
  const ShortString<6>& k = slot.Keys;
  for (size_t i = 0; i < k.size(); ++i) {
    // One key: an extended key is 0 and its code, a 0 at the end stands alone.
    size_t n = (k.byte(i) == 0 && i + 1 < k.size()) ? 2 : 1;
    KeySlot one;
    one.Keys.Assign(k.view().substr(i, n));
    uint8_t b = k.byte(i);
    if (n == 2 && KeyName(k.byte(i + 1)).view() == "?") {
      escape(out, 0);
      escape(out, k.byte(i + 1));
    } else if (n == 1 && (b == '<' || b == ' ' || b == 0xFF)) {
      escape(out, b);
    } else {
      out += KeyText(one).view();
    }
    i += n - 1;
  }
  return out;
}

}  // namespace keyinst
