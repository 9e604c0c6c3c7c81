#include "keydata/keytext.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/nearest.h"

namespace keydata {
namespace {

// The named codes, a run of consecutive codes per row.
struct NameRun {
  // The code of the first name in the row; each further name has the next code.
  int first;
  const char* names;  // blank-separated
};

// A name put into the middle of a row moves all names after it up by one code, so a gap in the
// codes needs a new row. In {71, "Home Up PgUp ..."} Home is 71, Up 72 and PgUp 73. Names are
// parted by exactly one blank, also where a row is made of several literals: without the blank at
// the end of a literal, two names would run together. No row may go past code 255.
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
    {114,
     "CtrlPrt CtrlLft CtrlRgt CtrlEnd CtrlPgDn CtrlHome Alt1 Alt2 Alt3 Alt4 Alt5 Alt6 "
     "Alt7 Alt8 Alt9 Alt0 Alt- Alt="},
    {132,
     "CtrlPgUp F11 F12 ShiftF11 ShiftF12 CtrlF11 CtrlF12 AltF11 AltF12 CtrlUp CtrlMin "
     "CtrlCtr CtrlPls CtrlDn CtrlIns CtrlDel CtrlTab CtrlKp/ CtrlKp* AltHome AltUp AltPgUp"},
    {155, "AltLft AltCtr AltRgt"},
    {159, "AltEnd AltDn AltPgDn AltIns AltDel AltKp/ AltTab AltKpEnt"},
    {171, "ExHome ExUp ExPgUp"},
    {175, "ExLeft"},
    {177, "ExRgt"},
    {179,
     "ExEnd ExDown ExPgDn ExIns ExDel Ctrl0 Ctrl1 Ctrl; Ctrl3 Ctrl4 Ctrl5 Ctrl. Ctrl7 "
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
  // The views point into the literals of kNameRuns, which last for the whole run of the program.
  // Codes that no row covers keep the "?".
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
    // The length goes before the name in one byte, so "F1" is stored as 2, 'F', '1' and an unnamed
    // code as 1, '?'.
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

base::ShortString<26> KeyName(uint8_t code) {
  const std::string& t = KeyNameTable();
  size_t p = 0;
  for (int skip = 0; skip < code; ++skip) p += 1 + static_cast<uint8_t>(t[p]);
  return base::ShortString<26>(std::string_view(t).substr(p + 1, static_cast<uint8_t>(t[p])));
}

base::ShortString<80> KeyText(const KeySlot& slot) {
  base::ShortString<80> text;
  const base::ShortString<6>& k = slot.Keys;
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

char Upper(char c) { return base::UpCase(c); }

bool StartsWithName(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && base::UpCase(s.substr(0, prefix.size())) == base::UpCase(prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Upper(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsControl(uint8_t c) { return c < 32 || c == 127; }

// The control character of ^X, or -1: ^@ is 0, ^A to ^Z (either case) 1 to
// 26, ^[ ^\ ^] ^^ ^_ 27 to 31, ^? 127.
int CaretCode(char c) {
  // '?' lies just below '@', outside the range tested next, and 127 does not follow from
  // subtracting 64.
  if (c == '?') return 127;
  c = Upper(c);
  if (c >= '@' && c <= '_') return c - 64;
  return -1;
}

// The written-out spelling of a key name: the modifier as Ctrl, Alt or
// Shift, and the abbreviations of the name table in full ("CtlExLft" is
// "CtrlExLeft", "PgDn" is "PageDown", "AltBks" is "AltBackspace").  Names
// that abbreviate nothing stay as they are.
std::string LongForm(std::string_view name) {
  std::string out;
  std::string_view v = name;
  auto take = [&](std::string_view prefix, std::string_view as) {
    if (!StartsWithName(v, prefix) || v.size() == prefix.size()) return false;
    out += as;
    v.remove_prefix(prefix.size());
    return true;
  };
  // "Ct" is Ctrl only before Ex or Kp: "Ctr" is the keypad's centre key.
  if (!take("Shift", "Shift") && !take("Alt", "Alt") && !take("Ctrl", "Ctrl") && !take("Ctl", "Ctrl") &&
      (StartsWithName(v, "CtEx") || StartsWithName(v, "CtKp")))
    take("Ct", "Ctrl");
  if (!take("Ex", "Ex")) take("Kp", "Kp");
  static const std::pair<const char*, const char*> kInFull[] = {
      {"Lft", "Left"},      {"Rgt", "Right"},  {"Dn", "Down"},    {"Ctr", "Center"},    {"PgUp", "PageUp"},
      {"PgDn", "PageDown"}, {"Ins", "Insert"}, {"Del", "Delete"}, {"Bks", "Backspace"}, {"Min", "Minus"},
      {"Pls", "Plus"},      {"Prt", "PrtSc"},  {"Esc", "Escape"}, {"Ent", "Enter"},     {"Entr", "Enter"},
  };
  for (auto [abbreviated, full] : kInFull) {
    if (base::UpCase(v) == base::UpCase(abbreviated)) {
      out += full;
      return out;
    }
  }
  out += v;
  return out;
}

// The rows of the name list, in the order of their bytes.
std::vector<KeyNameRow> BuildKeyNames() {
  static const char kHex[] = "0123456789ABCDEF";
  auto hex = [](std::string_view bytes) {
    std::string out;
    for (unsigned char b : bytes) {
      if (!out.empty()) out += ' ';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
    return out;
  };
  std::vector<KeyNameRow> rows;
  auto add = [&](std::string name, std::string bytes, std::vector<std::string> also) {
    // The braces are evaluated from left to right, so hex reads the bytes before they are moved
    // into the row.
    rows.push_back({std::move(name), hex(bytes), std::move(bytes), std::move(also)});
  };
  // Built by count, because a literal "\0" converted to a string would be empty.
  add("Null", std::string(1, '\0'), {"^@"});
  for (int c = 1; c < 32; ++c) {
    std::string letter(1, static_cast<char>(c + 64));
    std::vector<std::string> also = {"^" + letter};
    if (c == 8) also.insert(also.end(), {"Backspace", "Bks"});
    if (c == 9) also.push_back("Tab");
    if (c == 10) also.push_back("CtrlEnter");  // what Ctrl and Enter give
    if (c == 13) also.push_back("Enter");
    // Esc gets its own row since KeyText writes <Esc>, not <Ctrl[>; the latter is only an alias.
    if (c == 27) {
      add("Esc", "\x1B", {"^[", "Ctrl[", "Escape"});
      continue;
    }
    add("Ctrl" + letter, std::string(1, static_cast<char>(c)), also);
  }
  add("x20", " ", {"Space"});
  add("CtrlBks", "\x7F", {"^?", "CtrlBackspace"});
  for (int code = 0; code < 256; ++code) {
    std::string name = KeyName(static_cast<uint8_t>(code)).str();
    // Codes without a name get no row and can be written only as escapes.
    if (name == "?") continue;
    std::vector<std::string> also;
    std::string full = LongForm(name);
    if (full != name) also.push_back(full);
    add(name, std::string(1, '\0') + static_cast<char>(code), also);
  }
  return rows;
}

// Every name and alias in its long form (upper case) with its bytes.
struct NameIndex {
  std::vector<std::pair<std::string, std::string>> names;
  std::vector<std::string> bracketed;  // "<Home>", "<Left>": what a name in brackets may be
  std::vector<std::string> spelled;    // "Home", "Ctrl+Home", "Alt+X": the spelled keys
};

// Puts a '+' after each leading modifier, so "CtrlHome" gives "Ctrl+Home". A name that is nothing
// but a modifier stays whole.
std::string Spelled(std::string_view name) {
  for (const char* modifier : {"Ctrl", "Alt", "Shift"}) {
    std::string_view m = modifier;
    if (name.size() > m.size() && name.substr(0, m.size()) == m)
      return std::string(m) + "+" + Spelled(name.substr(m.size()));
  }
  return std::string(name);
}

const NameIndex& Names() {
  static const NameIndex index = [] {
    NameIndex x;
    for (const KeyNameRow& row : KeyNames()) {
      std::vector<std::string> forms = {row.Name};
      for (const std::string& a : row.Also)
        if (a[0] != '^') forms.push_back(a);
      for (const std::string& f : forms) {
        if (f.size() == 3 && f[0] == 'x') continue;  // <xHH>, which only brackets give
        x.names.push_back({base::UpCase(LongForm(f)), row.Bytes});
        x.bracketed.push_back("<" + f + ">");
        x.spelled.push_back(Spelled(f));
      }
    }
    return x;
  }();
  return index;
}

// The bytes of one name (what stands in angle brackets), or false when it
// names nothing.  hex: <xHH> is read too.
bool NamedKey(std::string_view name, std::string* keys, bool hex = true) {
  if (hex && name.size() == 3 && Upper(name[0]) == 'X' && HexDigit(name[1]) >= 0 && HexDigit(name[2]) >= 0) {
    *keys += static_cast<char>(HexDigit(name[1]) * 16 + HexDigit(name[2]));
    return true;
  }
  std::string want = base::UpCase(LongForm(name));
  for (const auto& [full, bytes] : Names().names) {
    if (full == want) {
      *keys += bytes;
      return true;
    }
  }
  return false;
}

// One word of a key text appended to keys.
KeyTextFault AppendKeyText(std::string_view text, std::string* keys, std::string* bad) {
  // The caller may pass no place for the bad text.
  auto fault = [&](KeyTextFault f, std::string_view what) {
    if (bad) *bad = std::string(what);
    return f;
  };
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '<') {
      // Looking for both brackets finds a '<' that is followed by another before any '>': in
      // "<Home<F1>" the fault names "<Home", not the part up to the '>'.
      size_t end = text.find_first_of("<>", i + 1);
      if (end == std::string_view::npos || text[end] == '<')
        return fault(KeyTextFault::Unterminated, text.substr(i, end - i));
      std::string_view name = text.substr(i + 1, end - i - 1);
      if (!NamedKey(name, keys)) return fault(KeyTextFault::UnknownName, text.substr(i, end - i + 1));
      i = end + 1;
    } else if (c == '^' && i + 1 < text.size() && CaretCode(text[i + 1]) >= 0) {
      *keys += static_cast<char>(CaretCode(text[i + 1]));
      // "^K" used up two characters and gave the byte 11. A '^' that makes no such pair falls
      // through and is an ordinary key.
      i += 2;
    } else if (IsControl(static_cast<uint8_t>(c))) {
      return fault(KeyTextFault::ControlByte, text.substr(i, 1));
    } else {
      *keys += c;
      ++i;
    }
  }
  return KeyTextFault::None;
}

// The limit counts bytes, not keys: three extended keys fill it, and <F1><F2><F3><F4> with 8 bytes
// is too long. It is applied after the whole text is read, so an unknown name is reported before
// an excess length.
KeyTextFault Finished(const std::string& keys) {
  if (keys.empty()) return KeyTextFault::Empty;
  if (keys.size() > 6) return KeyTextFault::TooLong;
  return KeyTextFault::None;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The modifiers of a spelled key as people write them, each with the name
// the key names begin with.  The one-letter forms (C-x, M-x, S-F5) are
// joined by '-' only.
struct Modifier {
  const char* typed;
  const char* as;
};
const Modifier kModifiers[] = {
    {"Control", "Ctrl"}, {"Ctrl", "Ctrl"}, {"Alt", "Alt"}, {"Meta", "Alt"},
    {"Shift", "Shift"},  {"C", "Ctrl"},    {"M", "Alt"},   {"S", "Shift"},
};

// The modifiers at the front of a word: "Ctrl+Alt+Del" gives "CtrlAlt",
// the text "Ctrl+Alt+" in *typed and "Del" in *rest.  "" when the word
// begins with none.
std::string LeadingModifiers(std::string_view word, std::string_view* typed, std::string_view* rest) {
  std::string joined;
  std::string_view v = word;
  for (bool more = true; more;) {
    more = false;
    for (const Modifier& m : kModifiers) {
      std::string_view t = m.typed;
      if (v.size() <= t.size() || !StartsWithName(v, t)) continue;
      char sep = v[t.size()];
      if (sep != '-' && (sep != '+' || t.size() == 1)) continue;
      joined += m.as;
      v.remove_prefix(t.size() + 1);
      more = true;
      break;
    }
  }
  if (typed) *typed = word.substr(0, word.size() - v.size());
  if (rest) *rest = v;
  return joined;
}

// The modifier names a wrong one is measured against.
const std::vector<std::string>& ModifierWords() {
  static const std::vector<std::string> words = {"Ctrl", "Alt", "Shift", "Control", "Meta"};
  return words;
}

// A word that begins like a modifier typed wrong ("Ctl+K", "Contrl-K"):
// the letters before its '+' or '-', when a modifier is near them.
std::string NearModifier(std::string_view word) {
  size_t sep = word.find_first_of("+-");
  if (sep == std::string_view::npos || sep < 2) return "";
  std::string_view left = word.substr(0, sep);
  if (!std::all_of(left.begin(), left.end(), IsLetter)) return "";
  return base::NearestWord(left, ModifierWords());
}

// One word of a spelled sequence appended to keys.  A letter is kept in the
// case typed; CommandModeKeys makes it what the recorder stores.
KeyTextFault AppendSpelledKey(std::string_view word, std::string* keys, std::string* bad) {
  auto unknown = [&] {
    if (bad) *bad = "\"" + std::string(word) + "\"";
    return KeyTextFault::UnknownName;
  };
  if (word.size() == 1 && !IsControl(static_cast<uint8_t>(word[0]))) {
    *keys += word[0];
    return KeyTextFault::None;
  }
  // A name as it stands: "F9", "Home", "Enter", and "Alt-" (Alt with the minus).
  if (word.find_first_of("<^") == std::string_view::npos && NamedKey(word, keys, false))
    return KeyTextFault::None;
  // Modifiers joined to a key: "Ctrl+K", "ctrl-k", "C-k", "M-x", "S-F5".
  std::string_view rest;
  std::string joined = LeadingModifiers(word, nullptr, &rest);
  if (!joined.empty()) {
    if (rest.empty()) return unknown();
    if (joined == "Shift" && rest.size() == 1 && IsLetter(rest[0])) {
      *keys += Upper(rest[0]);
      return KeyTextFault::None;
    }
    if (NamedKey(joined + std::string(rest), keys, false)) return KeyTextFault::None;
    return unknown();
  }
  // A key text: "<CtrlK>B", "^K"; and a raw control character, which a key
  // text says how to write.
  if (word.find_first_of("<^") != std::string_view::npos ||
      std::any_of(word.begin(), word.end(), [](char c) { return IsControl(static_cast<uint8_t>(c)); }))
    return AppendKeyText(word, keys, bad);
  // Anything else would be letters no key has: "Hoem", "Ctl+K", "ab".
  return unknown();
}

// What is wrong with a spelled word that names no key, from the word.
std::string SpelledWordFault(std::string_view word) {
  std::string_view typed, rest;
  std::string joined = LeadingModifiers(word, &typed, &rest);
  auto nearest = [](std::string_view w) { return base::NearestWord(w, Names().spelled); };
  if (!joined.empty()) {
    std::string w(word);
    if (rest.empty()) return w + ": no key after " + std::string(typed);
    std::string base;
    bool base_is_key = rest.size() == 1 || NamedKey(rest, &base, false);
    std::string near;
    // The hint in the installer's spelling of the modifiers: "Ctrl+Home".
    std::string canonical;
    for (std::string_view v = joined; !v.empty();) {
      size_t before = v.size();
      for (std::string_view m : {"Ctrl", "Alt", "Shift"})
        if (v.substr(0, m.size()) == m) {
          canonical += std::string(m) + "+";
          v.remove_prefix(m.size());
        }
      if (v.size() == before) break;
    }
    near = nearest(canonical + std::string(rest));
    std::string hint = near.empty() ? "" : "; did you mean " + near + "?";
    if (!base_is_key) return w + ": no key is named " + std::string(rest) + hint;
    return w + ": " + std::string(rest) + " has no key with " +
           std::string(typed.substr(0, typed.size() - 1)) + hint;
  }
  if (std::string m = NearModifier(word); !m.empty()) {
    std::string_view left = word.substr(0, word.find_first_of("+-"));
    return std::string(word) + ": " + std::string(left) + " is no modifier; did you mean " + m + "?";
  }
  std::string near = nearest(word);
  if (!near.empty()) return "no key is named " + std::string(word) + "; did you mean " + near + "?";
  // Characters meant as keys, one after the other, are words apart.
  std::string apart;
  for (char c : word) apart += (apart.empty() ? "" : " ") + std::string(1, c);
  return "no key is named " + std::string(word) + "; keys one after the other stand apart: " + apart;
}

}  // namespace

const std::vector<KeyNameRow>& KeyNames() {
  static const std::vector<KeyNameRow> rows = BuildKeyNames();
  return rows;
}

KeyTextFault ReadKeyText(std::string_view text, std::string* keys, std::string* bad_name) {
  // The helpers only append, so the string must start empty. After a fault it may hold the keys
  // read so far and is not a result.
  keys->clear();
  KeyTextFault f = AppendKeyText(text, keys, bad_name);
  return f != KeyTextFault::None ? f : Finished(*keys);
}

KeyTextFault ReadSpelledKeys(std::string_view text, std::string* keys, std::string* bad_name,
                             std::string* typed) {
  keys->clear();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !IsBlank(text[j])) ++j;
    if (j > i) {
      KeyTextFault f = AppendSpelledKey(text.substr(i, j - i), keys, bad_name);
      if (f != KeyTextFault::None) return f;
    }
    i = j;
  }
  if (typed) *typed = *keys;
  *keys = CommandModeKeys(*keys);
  return Finished(*keys);
}

std::string CommandModeKeys(std::string_view keys, bool first_as_typed) {
  std::string out(keys);
  size_t from = 0;
  if (first_as_typed && !out.empty()) from = (out[0] == 0 && out.size() > 1) ? 2 : 1;
  for (size_t i = from; i < out.size(); ++i) {
    if (out[i] == 0) {
      ++i;  // an extended key's code is no letter
      continue;
    }
    out[i] = Upper(out[i]);
  }
  return out;
}

std::string KeyFaultText(KeyTextFault fault, std::string_view bad) {
  switch (fault) {
    case KeyTextFault::UnknownName:
      if (bad.size() >= 2 && bad.front() == '"' && bad.back() == '"')
        return SpelledWordFault(bad.substr(1, bad.size() - 2));
      return "unknown key name " + std::string(bad) + KeyNameHint(bad);
    case KeyTextFault::Unterminated:
      return "a '<' without its '>' in " + std::string(bad) + " (a '<' key is <x3C>)";
    case KeyTextFault::ControlByte:
      return bad.empty() ? "a raw control character" : ControlByteAdvice(static_cast<uint8_t>(bad[0]));
    case KeyTextFault::TooLong: return "more than six bytes";
    case KeyTextFault::Empty: return "no keys";
    case KeyTextFault::None: break;
  }
  return "";
}

WordLook LookOfWord(std::string_view word, std::string* keys, std::string* bad) {
  keys->clear();
  if (word.size() < 2) return WordLook::KeyText;
  bool plain = word.find_first_of("<^") == std::string_view::npos;
  bool alnum = std::all_of(word.begin(), word.end(),
                           [](char c) { return IsLetter(c) || (c >= '0' && c <= '9'); });
  bool spelled = !LeadingModifiers(word, nullptr, nullptr).empty() ||
                 (plain && NamedKey(word, keys, false)) || (plain && !NearModifier(word).empty()) ||
                 (alnum && !base::NearestWord(word, Names().spelled).empty());
  keys->clear();
  if (!spelled) return WordLook::KeyText;
  std::string local_bad;
  KeyTextFault f = AppendSpelledKey(word, keys, &local_bad);
  if (f == KeyTextFault::None && Finished(*keys) == KeyTextFault::None) {
    *keys = CommandModeKeys(*keys);
    return WordLook::SpellsKey;
  }
  keys->clear();
  if (bad) *bad = f == KeyTextFault::None ? "\"" + std::string(word) + "\"" : local_bad;
  return WordLook::SpellsNoKey;
}

bool ParseKeyText(std::string_view text, std::string* keys) {
  return ReadKeyText(text, keys) == KeyTextFault::None;
}

std::string KeyNameHint(std::string_view bad_name) {
  std::string near;
  if (bad_name.size() > 2 && bad_name.front() == '<' && bad_name.back() == '>') {
    near = base::NearestWord(bad_name.substr(1, bad_name.size() - 2), [] {
      // The names without their brackets, to measure the name typed.
      static const std::vector<std::string> bare = [] {
        std::vector<std::string> v;
        for (const std::string& b : Names().bracketed) v.push_back(b.substr(1, b.size() - 2));
        return v;
      }();
      return bare;
    }());
    return near.empty() ? "" : "; did you mean <" + near + ">?";
  }
  if (bad_name.size() > 2 && bad_name.front() == '"' && bad_name.back() == '"') {
    near = base::NearestWord(bad_name.substr(1, bad_name.size() - 2), Names().spelled);
    return near.empty() ? "" : "; did you mean \"" + near + "\"?";
  }
  return "";
}

std::string ControlByteAdvice(uint8_t byte) {
  static const char kHex[] = "0123456789ABCDEF";
  KeySlot one;
  one.Keys.Assign(std::string(1, static_cast<char>(byte)));
  return std::string("a raw control character (") + kHex[byte >> 4] + kHex[byte & 15] +
         "h); write the key as " + KeyText(one).str();
}

bool DiffersOnlyInCtrl(std::string_view a, std::string_view b) {
  // With equal strings ruled out here, getting through the loop means that at least one Ctrl
  // letter differs.
  if (a.size() != b.size() || a == b) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x == 0 || y == 0) {
      // An extended key: 0 and its code, both the same (or a 0 at the end).
      if (x != y) return false;
      if (i + 1 < a.size() && a[i + 1] != b[i + 1]) return false;
      // Steps over the code of the extended key, which could otherwise be taken for a Ctrl letter.
      ++i;
      continue;
    }
    if (x == y) continue;
    // Brings the control code into x, whichever string it came from. For 42h against 02h, x
    // becomes 2, and 2 + 64 is 'B', so the pair passes. Two different control codes fail the next
    // test.
    if (y >= 1 && y <= 26) std::swap(x, y);
    if (!(x >= 1 && x <= 26 && Upper(static_cast<char>(y)) == static_cast<char>(x + 64))) return false;
  }
  return true;
}

std::string ByteEscape(uint8_t b) {
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("<x") + kHex[b >> 4] + kHex[b & 15] + ">";
}

std::string ExactKeyText(const KeySlot& slot) {
  // The text of each key, from the last: a '^' is escaped when the text
  // after it would make it a caret pair.
  const base::ShortString<6>& k = slot.Keys;
  std::vector<std::pair<size_t, size_t>> keys;  // first byte, length
  for (size_t i = 0; i < k.size(); ++i) {
    // One key: an extended key is 0 and its code, a 0 at the end stands alone.
    size_t n = (k.byte(i) == 0 && i + 1 < k.size()) ? 2 : 1;
    keys.push_back({i, n});
    i += n - 1;
  }
  std::string out;
  for (size_t j = keys.size(); j-- > 0;) {
    auto [i, n] = keys[j];
    uint8_t b = k.byte(i);
    std::string text;
    if (n == 2 && KeyName(k.byte(i + 1)).view() == "?") {
      text = ByteEscape(0) + ByteEscape(k.byte(i + 1));
    } else if (n == 1 && (b == '<' || b == ' ' || b == 0xFF || b == '"' ||
                          (b == '^' && !out.empty() && CaretCode(out[0]) >= 0))) {
      text = ByteEscape(b);
    } else {
      KeySlot one;
      one.Keys.Assign(k.view().substr(i, n));
      text = KeyText(one).str();
    }
    out.insert(0, text);
  }
  return out;
}

}  // namespace keydata
