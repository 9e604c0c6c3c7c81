#include "keydata/keymaptext.h"

#include <string>

#include "keydata/keytext.h"

namespace keyinst {
namespace {

constexpr std::string_view kNone = "none";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Upper case, blank runs made one blank.
std::string Folded(std::string_view s) {
  std::string out;
  for (char c : Trim(s)) {
    if (IsBlank(c)) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += Upper(c);
    }
  }
  return out;
}

bool IsNone(std::string_view word) { return Folded(word) == Folded(kNone); }

// A slot's keys as a word of the line: "none" for no keys, and a text that
// would read as "none" starts with an escape.
std::string SlotWord(const KeySlot& slot) {
  if (slot.Keys.empty()) return std::string(kNone);
  std::string text = ExactKeyText(slot);
  if (IsNone(text)) {
    KeySlot rest;
    rest.Keys.Assign(slot.Keys.view().substr(1));
    text = ByteEscape(slot.Keys.byte(0)) + ExactKeyText(rest);
  }
  return text;
}

std::string NameOf(int code) {
  const char* name = CommandName(code);
  if (*name == '\0') return std::string("@") + std::to_string(code);
  return name;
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

int CommandCodeOf(std::string_view name) {
  std::string want = Folded(name);
  if (want.size() > 1 && want[0] == '@') {
    int code = 0;
    for (size_t i = 1; i < want.size(); ++i) {
      if (want[i] < '0' || want[i] > '9' || code >= kCommandCount) return -1;
      code = code * 10 + (want[i] - '0');
    }
    return code < kCommandCount ? code : -1;
  }
  if (want.empty()) return -1;
  static const std::vector<std::string> folded = [] {
    std::vector<std::string> v;
    for (int code = 0; code < kCommandCount; ++code) v.push_back(Folded(CommandName(code)));
    return v;
  }();
  for (int code = 0; code < kCommandCount; ++code)
    if (folded[code] == want) return code;
  return -1;
}

std::string KeyMapLine(const CommandSet& table, int code) {
  const CommandRecord& r = table[code];
  std::string line = NameOf(code) + " = " + SlotWord(r.Primary);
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
  for (uint8_t code : DisplayOrder)
    if (code != kSeparator && HasKeys(table[code])) out += KeyMapLine(table, code) + "\n";
  bool heading = false;
  for (int code = 0; code < kCommandCount; ++code) {
    if (ShownOnScreen(code) || !HasKeys(table[code])) continue;
    if (!heading) out += "# not on the assignment screen\n";
    heading = true;
    out += KeyMapLine(table, code) + "\n";
  }
  heading = false;
  for (int code = 0; code < kCommandCount; ++code) {
    if (HasKeys(table[code])) continue;
    if (!heading) out += "# without keys\n";
    heading = true;
    out += KeyMapLine(table, code) + "\n";
  }
  return out;
}

std::vector<KeyMapFault> ParseKeyMap(std::string_view text, std::vector<KeyMapEntry>* entries) {
  std::vector<KeyMapFault> faults;
  std::vector<KeyMapEntry> read;
  int first_line[kCommandCount] = {};
  int number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    std::string_view line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    auto fault = [&](std::string what) { faults.push_back({number, std::move(what)}); };
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      fault("expected NAME = KEYS");
      continue;
    }
    std::string_view name = Trim(line.substr(0, eq));
    if (name.empty()) {
      fault("no command name before '='");
      continue;
    }
    int code = CommandCodeOf(name);
    if (code < 0) {
      fault("unknown command name \"" + std::string(name) + "\"");
      continue;
    }
    std::vector<std::string_view> words;
    std::string_view rest = line.substr(eq + 1);
    size_t i = 0;
    while (i < rest.size()) {
      while (i < rest.size() && IsBlank(rest[i])) ++i;
      size_t j = i;
      while (j < rest.size() && !IsBlank(rest[j])) ++j;
      if (j > i) words.push_back(rest.substr(i, j - i));
      i = j;
    }
    if (words.empty()) {
      fault("no keys after '=' (none for no keys)");
      continue;
    }
    if (words.size() > 2) {
      fault("more than two key sequences (a blank inside a sequence is <x20>)");
      continue;
    }
    KeyMapEntry e;
    e.Code = code;
    e.Line = number;
    bool ok = true;
    ShortString<6>* slots[2] = {&e.Primary, &e.Secondary};
    for (size_t w = 0; w < words.size() && ok; ++w) {
      if (IsNone(words[w])) continue;
      std::string keys, bad;
      switch (ReadKeyText(words[w], &keys, &bad)) {
        case KeyTextFault::None:
          slots[w]->Assign(keys);
          break;
        case KeyTextFault::UnknownName:
          fault("unknown key name " + bad);
          ok = false;
          break;
        case KeyTextFault::TooLong:
          fault("more than six bytes in " + std::string(words[w]));
          ok = false;
          break;
        case KeyTextFault::Empty:
          fault("no keys in " + std::string(words[w]));
          ok = false;
          break;
      }
    }
    if (!ok) continue;
    if (first_line[code] != 0) {
      fault(std::string("\"") + NameOf(code) + "\" is given twice (first on line " + std::to_string(first_line[code]) + ")");
      continue;
    }
    first_line[code] = number;
    read.push_back(e);
  }
  if (faults.empty()) *entries = std::move(read);
  return faults;
}

int ApplyKeyMap(const std::vector<KeyMapEntry>& entries, CommandSet& table) {
  int changed = 0;
  for (const KeyMapEntry& e : entries) {
    CommandRecord& r = table[e.Code];
    for (auto [slot, keys] : {std::pair{&r.Primary, &e.Primary}, std::pair{&r.Secondary, &e.Secondary}}) {
      if (slot->Keys == *keys) continue;
      slot->Keys = *keys;
      slot->Modified = 1;
      slot->Conflict = 0;
      ++changed;
    }
  }
  return changed;
}

}  // namespace keyinst
