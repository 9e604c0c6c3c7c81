/*
 * Turns the command table into an editable text and such a text back into table changes. Going
 * out, FormatKeyMap and FormatChangedKeyMap build their lines with KeyMapTextLine. Coming in,
 * ReadKeyMapText converts the host's bytes to code page 437 and has ParseKeyMap read them into
 * entries, which ApplyKeyMap then puts into a table. The entries are handed over only when no line
 * has a fault, so a text is taken whole or not at all. Writer and parser both judge a word with
 * LookOfWord, which keeps what is written readable as the same keys.
 */
#include "keydata/keymaptext.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "base/nearest.h"
#include "keydata/keytext.h"
#include "keydata/mapfile.h"
#include "pc/cp437.h"

namespace keydata {
namespace {

constexpr std::string_view kNone = "none";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Takes off '\r' as well as blanks, so that a line ended by CR LF and split at the '\n' does not
// keep its CR.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A word of a line holds no blanks: "none" in any case.
bool IsNone(std::string_view word) { return base::UpCase(Trim(word)) == base::UpCase(kNone); }

// "six" for 6: the count of characters in a message.
std::string CountWord(size_t n) {
  // The words cover 0 to 12; from 13 on the number is written in digits.
  static const char* const kWords[] = {"no",    "one",   "two",  "three", "four",   "five",  "six",
                                       "seven", "eight", "nine", "ten",   "eleven", "twelve"};
  return n < std::size(kWords) ? kWords[n] : std::to_string(n);
}

// "C t r l + K": the characters of a word apart.
std::string Spaced(std::string_view word) {
  std::string out;
  for (char c : word) {
    if (!out.empty()) out += ' ';
    out += c;
  }
  return out;
}

// A slot's keys as a word of the line: "none" for no keys, and a text that
// would read as "none" or as a spelled key ("F9", "Ctrl+K") starts with an
// escape.
std::string SlotWord(const KeySlot& slot) {
  if (slot.Keys.empty()) return std::string(kNone);
  std::string text = ExactKeyText(slot), spelled;
  // The parser would take such a text for no keys or refuse it as a spelled key. Escaping the
  // first byte is enough to prevent that: the two keys F and 9 become <x46>9. The slot is not
  // empty here, so there is a first byte to take off.
  if (IsNone(text) || LookOfWord(text, &spelled) != WordLook::KeyText) {
    KeySlot rest;
    rest.Keys.Assign(slot.Keys.view().substr(1));
    text = ByteEscape(slot.Keys.byte(0)) + ExactKeyText(rest);
  }
  return text;
}

bool HasKeys(const CommandRecord& r) { return !r.Primary.Keys.empty() || !r.Secondary.Keys.empty(); }

}  // namespace

std::string KeyMapWord(const KeySlot& slot) { return SlotWord(slot); }

bool ShownOnScreen(int code) {
  if (code == kSeparator) return false;  // the mark has the value of "No action"
  for (uint8_t c : DisplayOrder)
    if (c == code) return true;
  return false;
}

// Gives the screen's commands in screen order, then the remaining ones by code, so that no command
// is missing. The separator is not noted in shown, so the command that shares its value is added
// by the second loop.
std::vector<int> ListingOrder() {
  std::vector<int> order;
  bool shown[kCommandCount] = {};
  for (uint8_t code : DisplayOrder) {
    if (code == kSeparator) continue;
    order.push_back(code);
    shown[code] = true;
  }
  for (int code = 0; code < kCommandCount; ++code)
    if (!shown[code]) order.push_back(code);
  return order;
}

std::string CommandNameHint(std::string_view name) {
  // Built once, at the first call. The index in this list is the command code, which the search
  // below relies on to get from a folded name back to the name as the table spells it.
  static const std::vector<std::string> folded = [] {
    std::vector<std::string> v;
    for (int code = 0; code < kCommandCount; ++code) v.push_back(FoldedName(CommandName(code)));
    return v;
  }();
  std::string near = base::NearestWord(FoldedName(name), folded);
  if (near.empty()) return "";
  for (int code = 0; code < kCommandCount; ++code)
    if (folded[code] == near) return std::string("; did you mean \"") + CommandName(code) + "\"?";
  return "";
}

std::string KeyMapTextLine(const CommandSet& table, int code) {
  const CommandRecord& r = table[code];
  std::string line = NameOrCode(code) + " = " + SlotWord(r.Primary);
  // An empty secondary is left out, but an empty primary is written as none: otherwise a command
  // with only a secondary <F5> would be read back with <F5> as its primary.
  if (!r.Secondary.Keys.empty()) {
    line += ' ';
    line += SlotWord(r.Secondary);
  }
  return line;
}

std::string FormatKeyMap(const CommandSet& table) {
  std::string out =
      "# Korvanix key map: one line per command, NAME = PRIMARY [SECONDARY].\n"
      "# Keys as the installer shows them (<CtrlK>B, <F5>, <AltX>), <xHH> for\n"
      "# the byte of hex code HH, none for no keys.  Commands left out keep\n"
      "# their keys when this is read in.\n";
  bool heading = false;
  for (int code : ListingOrder()) {
    if (!HasKeys(table[code])) continue;
    // ListingOrder puts the commands that are not on the screen last, so one heading before the
    // first of them that has keys is enough.
    if (!ShownOnScreen(code) && !heading) {
      out += "# not on the assignment screen\n";
      heading = true;
    }
    out += KeyMapTextLine(table, code) + "\n";
  }
  heading = false;
  // Commands without keys are written too, each with none, so that reading the text in clears keys
  // the receiving table may have there.
  for (int code = 0; code < kCommandCount; ++code) {
    if (HasKeys(table[code])) continue;
    if (!heading) out += "# without keys\n";
    heading = true;
    out += KeyMapTextLine(table, code) + "\n";
  }
  return out;
}

// Compares the key bytes only; the Modified and Conflict marks play no part.
std::vector<int> DifferingCommands(const CommandSet& a, const CommandSet& b) {
  std::vector<int> differ;
  for (int code : ListingOrder())
    if (!(a[code].Primary.Keys == b[code].Primary.Keys && a[code].Secondary.Keys == b[code].Secondary.Keys))
      differ.push_back(code);
  return differ;
}

std::string FormatChangedKeyMap(const CommandSet& table, const CommandSet& base, std::string_view base_name) {
  std::vector<int> differ = DifferingCommands(table, base);
  // The name stays inside its comment line whatever it holds.
  std::string name(base_name);
  // A line feed in the name would end the comment, and the rest of the name would be read as a map
  // line. The cast keeps characters from 0x80 up out of the test where char is signed.
  for (char& c : name)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '?';
  std::string out = "# Korvanix key map: only the commands whose keys differ from " + name +
                    ".\n"
                    "# One line per command, NAME = PRIMARY [SECONDARY]; keys as the installer\n"
                    "# shows them (<CtrlK>B, <F5>, <AltX>), <xHH> for the byte of hex code HH,\n"
                    "# none for no keys.  The commands left out keep their keys when this is\n"
                    "# read in: read onto " +
                    name + ", it gives the whole map.\n";
  if (differ.empty()) out += "# no command differs\n";
  for (int code : differ) out += KeyMapTextLine(table, code) + "\n";
  return out;
}

// A faulty line is noted and left, and reading goes on with the next, so one call reports the
// faults of the whole text, at most one for each line. On a fault *entries stays as it was.
std::vector<KeyMapFault> ParseKeyMap(std::string_view text, std::vector<KeyMapEntry>* entries) {
  std::vector<KeyMapFault> faults;
  std::vector<KeyMapEntry> read;
  // 0 means that the command has not been given yet, which works because line numbers start at 1.
  int first_line[kCommandCount] = {};
  int number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    // The last line may lack its '\n'. That case is handled apart because npos + 1 wraps to 0 and
    // would read the same text again for ever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    std::string_view line = Trim(raw);
    // A '#' starts a comment only at the front of a line; after the '=' it is an ordinary key
    // character.
    if (line.empty() || line[0] == '#') continue;
    auto fault = [&](std::string what) { faults.push_back({number, std::move(what)}); };
    // The first '=' divides the line, so a later one belongs to the keys: NAME = = assigns the key
    // '='.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      fault("expected NAME = KEYS");
      continue;
    }
    // A raw control character would become a key byte no one can see.
    auto control = std::find_if(line.begin(), line.end(), [](char c) {
      uint8_t b = static_cast<uint8_t>(c);
      return (b < 32 && b != '\t') || b == 127;
    });
    if (control != line.end()) {
      fault(ControlByteAdvice(static_cast<uint8_t>(*control)));
      continue;
    }
    std::string_view name = Trim(line.substr(0, eq));
    if (name.empty()) {
      fault("no command name before '='");
      continue;
    }
    int code = FindCommand(name);
    if (code < 0) {
      fault("unknown command name \"" + std::string(name) + "\"" + CommandNameHint(name));
      continue;
    }
    // The words of the keys: a word runs to the next blank, a spelled
    // sequence stands in double quotes.
    struct Word {
      std::string_view text;
      bool spelled;
    };
    std::vector<Word> words;
    std::string_view rest = line.substr(eq + 1);
    std::string split_fault;
    size_t i = 0;
    while (i < rest.size() && split_fault.empty()) {
      while (i < rest.size() && IsBlank(rest[i])) ++i;
      if (i == rest.size()) break;
      // A quote counts only at the start of a word; inside one, as in a"b, it is a plain
      // character.
      if (rest[i] == '"') {
        size_t close = rest.find('"', i + 1);
        if (close == std::string_view::npos) {
          split_fault = "a '\"' without its closing '\"' (a '\"' key is <x22>)";
        } else if (close + 1 < rest.size() && !IsBlank(rest[close + 1])) {
          split_fault = "no blank after the closing '\"'";
        } else {
          words.push_back({rest.substr(i + 1, close - i - 1), true});
        }
        // Without a closing quote, close + 1 wraps to 0; the loop still ends, because split_fault
        // is set by then.
        i = close + 1;
        continue;
      }
      size_t j = i;
      while (j < rest.size() && !IsBlank(rest[j])) ++j;
      words.push_back({rest.substr(i, j - i), false});
      i = j;
    }
    if (!split_fault.empty()) {
      fault(split_fault);
      continue;
    }
    if (words.empty()) {
      fault("no keys after '=' (none for no keys)");
      continue;
    }
    if (words.size() > 2) {
      fault(
          "more than two key sequences (a blank inside a sequence is <x20>, or spell it in quotes: \"Ctrl+K B\")");
      continue;
    }
    // A word outside quotes that spells a key would be read as its
    // characters: say how to write the key.
    std::string spelled_fault;
    // This check runs over the words before any is turned into keys, so that Ctrl+K outside quotes
    // gets advice instead of becoming six separate characters.
    for (const Word& w : words) {
      if (w.spelled || IsNone(w.text)) continue;
      std::string keys, bad;
      WordLook look = LookOfWord(w.text, &keys, &bad);
      if (look == WordLook::SpellsNoKey) {
        KeySlot rest;
        rest.Keys.Assign(w.text.substr(1));
        spelled_fault = KeyFaultText(KeyTextFault::UnknownName, bad) +
                        " (the characters themselves: " + ByteEscape(static_cast<uint8_t>(w.text[0])) +
                        ExactKeyText(rest) + ")";
      } else if (look == WordLook::SpellsKey) {
        std::string quoted, installer;
        // The advice is built from all words of the line, since a spelled sequence without quotes
        // was split at its blanks: Ctrl+K B arrives as two words and is joined again here.
        for (const Word& v : words) {
          std::string own(v.text), as_keys;
          // A word that does not read as spelled keys goes into the advice as it was written.
          if (v.spelled ? ReadSpelledKeys(v.text, &as_keys) == KeyTextFault::None
                        : LookOfWord(v.text, &as_keys) == WordLook::SpellsKey) {
            KeySlot slot;
            slot.Keys.Assign(as_keys);
            own = ExactKeyText(slot);
          }
          quoted += (quoted.empty() ? "" : " ") + std::string(v.text);
          installer += (installer.empty() ? "" : " ") + own;
        }
        spelled_fault = std::string(w.text) + " would be the " + CountWord(w.text.size()) + " characters " +
                        Spaced(w.text) + "; write \"" + quoted + "\" in double quotes, or " + installer;
      } else {
        continue;
      }
      break;
    }
    if (!spelled_fault.empty()) {
      fault(spelled_fault);
      continue;
    }
    KeyMapEntry e;
    e.Code = code;
    e.Line = number;
    bool ok = true;
    // An entry carries both slots: the first word fills the primary, the second the secondary. A
    // slot without a word stays empty, so NAME = <F5> also says that the command has no secondary.
    base::ShortString<6>* slots[2] = {&e.Primary, &e.Secondary};
    for (size_t w = 0; w < words.size() && ok; ++w) {
      // Only an unquoted none means no keys; a quoted one goes to ReadSpelledKeys like other
      // quoted text.
      if (!words[w].spelled && IsNone(words[w].text)) continue;
      std::string shown = words[w].spelled ? "\"" + std::string(words[w].text) + "\""
                                           : std::string(words[w].text);
      std::string keys, bad;
      switch (words[w].spelled ? ReadSpelledKeys(words[w].text, &keys, &bad)
                               : ReadKeyText(words[w].text, &keys, &bad)) {
        case KeyTextFault::None: slots[w]->Assign(keys); break;
        case KeyTextFault::UnknownName:
          fault(KeyFaultText(KeyTextFault::UnknownName, bad));
          ok = false;
          break;
        case KeyTextFault::Unterminated:
          fault("a '<' without its '>' in " + bad + " (a '<' key is <x3C>)");
          ok = false;
          break;
        case KeyTextFault::ControlByte:
          fault(ControlByteAdvice(static_cast<uint8_t>(bad[0])));
          ok = false;
          break;
        case KeyTextFault::TooLong:
          fault("more than six bytes in " + shown);
          ok = false;
          break;
        case KeyTextFault::Empty:
          fault("no keys in " + shown);
          ok = false;
          break;
      }
    }
    if (!ok) continue;
    // Compared by code, so two spellings that FindCommand resolves to one command count as the
    // same. A line refused above was not noted in first_line, so a correct line after it is not
    // reported as a repeat.
    if (first_line[code] != 0) {
      fault(std::string("\"") + NameOrCode(code) + "\" is given twice (first on line " +
            std::to_string(first_line[code]) + ")");
      continue;
    }
    first_line[code] = number;
    read.push_back(e);
  }
  if (faults.empty()) *entries = std::move(read);
  return faults;
}

std::vector<KeyMapFault> ReadKeyMapText(std::string_view host_bytes, std::vector<KeyMapEntry>* entries) {
  std::vector<int> bad_lines;
  std::string text = pc::HostTextToCp437(TextBeforeCtrlZ(host_bytes), &bad_lines);
  std::vector<KeyMapFault> faults;
  for (int line : bad_lines)
    faults.push_back({line, "not UTF-8, or a character that code page 437 does not have"});
  std::vector<KeyMapEntry> read;
  // The parser runs even when the conversion found bad lines, so that the caller gets both kinds
  // of fault at once.
  std::vector<KeyMapFault> more = ParseKeyMap(text, &read);
  faults.insert(faults.end(), more.begin(), more.end());
  // Being stable, the sort keeps a conversion fault ahead of a parser fault on the same line.
  std::stable_sort(faults.begin(), faults.end(),
                   [](const KeyMapFault& a, const KeyMapFault& b) { return a.Line < b.Line; });
  if (faults.empty()) *entries = std::move(read);
  return faults;
}

// Commands without an entry keep their keys. The result counts slots, not commands: an entry that
// changes both of its slots adds 2. Collisions between the new keys are not looked for here.
int ApplyKeyMap(const std::vector<KeyMapEntry>& entries, CommandSet& table) {
  int changed = 0;
  for (const KeyMapEntry& e : entries) {
    CommandRecord& r = table[e.Code];
    for (auto [slot, keys] : {std::pair{&r.Primary, &e.Primary}, std::pair{&r.Secondary, &e.Secondary}}) {
      // A slot that already has these keys is passed over and keeps its marks, so reading in an
      // unchanged map gives 0 and makes nothing Modified.
      if (slot->Keys == *keys) continue;
      slot->Keys = *keys;
      slot->Modified = 1;
      // The old mark was about the keys just replaced, so it no longer applies.
      slot->Conflict = 0;
      ++changed;
    }
  }
  return changed;
}

}  // namespace keydata
