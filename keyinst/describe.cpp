#include "keyinst/describe.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console/screen.h"
#include "keydata/keymaptext.h"
#include "keydata/keytext.h"
#include "keydata/mapcheck.h"
#include "keydata/pckeyboard.h"
#include "pc/crt.h"
#include "pc/machine.h"

namespace keyinst {

using keydata::CommandRecord;
using keydata::CommandSet;
using keydata::KeyMeeting;
using keydata::KeyRelation;
using keydata::KeySlot;

namespace {

// Between the fields of a line, and between two followers of a prefix
// (CP437 0xFA is the middle dot).
constexpr std::string_view kGap = "   ";
constexpr std::string_view kDot = " \xFA ";
// The console's lines: one column is left free, so that a full line does
// not wrap onto the next by itself.
constexpr size_t kWidth = pc::kCols - 1;

// The key text of keys of any length, a slot's six bytes at a time.
std::string Text(std::string_view keys) {
  std::string text;
  while (!keys.empty()) {
    size_t n = std::min<size_t>(keys.size(), 6);
    if (n == 6 && keys.size() > 6 && keys[5] == '\0') n = 5;  // an extended key stays whole
    keydata::KeySlot slot;
    slot.Keys.Assign(keys.substr(0, n));
    text += keydata::KeyText(slot).str();
    keys.remove_prefix(n);
  }
  return text;
}

// True when some slot holds the keystroke twice in a row.
bool HeldTwice(const keydata::CommandSet& table, std::string_view stroke) {
  for (const keydata::CommandRecord& r : table)
    for (const keydata::KeySlot* slot : {&r.Primary, &r.Secondary}) {
      std::string_view k = slot->Keys.view();
      while (!k.empty()) {
        std::string first = keydata::StrokeBytes(keydata::FirstStroke(k));
        if (first.empty()) break;
        k.remove_prefix(first.size());
        if (first == stroke && k.substr(0, first.size()) == stroke) return true;
      }
    }
  return false;
}

// Words into lines of at most width columns; the lines after the first
// begin with indent.
std::vector<std::string> Wrap(const std::vector<std::string>& words, size_t width,
                              const std::string& indent) {
  std::vector<std::string> lines(1);
  for (const std::string& w : words) {
    std::string& line = lines.back();
    if (!line.empty() && line.size() + w.size() > width) lines.push_back(indent + w);
    else line += w;
  }
  return lines;
}

void WriteLine(std::string_view text) { pc::CrtWriteLn(text.substr(0, kWidth)); }

// The recorder's mode, said on a line of its own when it changes.
struct ModeLines : ModeIndicator {
  bool known = false, shown = false;
  void Show(bool literal) override {
    if (known && literal == shown) return;
    WriteLine(literal ? "Literal mode: every key is taken as it is (Scroll Lock off for Command mode)"
                      : "Command mode: letters are taken as capitals");
    shown = literal;
    known = true;
  }
};

}  // namespace

std::string DescribeEndKey(const keydata::CommandSet& table) {
  for (char c : {'\x03', '\x1B', '\x1D', '\x1C'})
    if (!HeldTwice(table, std::string(1, c))) return std::string(1, c);
  return std::string(1, '\x03');  // every one of them held twice: no map has that many
}

std::vector<std::string> DescribeSequence(const keydata::CommandSet& table, std::string_view keys,
                                          bool enhanced, size_t width, bool* prefix) {
  *prefix = false;
  const std::string head = Text(keys);
  const std::string spelled = keydata::SpelledKeys(keys, enhanced);
  if (keys.size() > 6)
    return {head + std::string(kGap) + spelled + std::string(kGap) +
            "free: longer than the six bytes a slot holds"};
  std::vector<keydata::KeyMeeting> met = keydata::SlotsMeeting(table, keys);
  std::string bound;
  std::vector<std::string> followers;
  for (const keydata::KeyMeeting& m : met) {
    std::string name = keydata::NameOrCode(m.Slot.Code);
    if (m.Relation == keydata::KeyRelation::Shadows) {
      const keydata::KeySlot& slot = m.Slot.Secondary ? table[m.Slot.Code].Secondary
                                                      : table[m.Slot.Code].Primary;
      followers.push_back(Text(slot.Keys.view().substr(keys.size())) + " " + name);
      continue;
    }
    // Bound (or, in a map with collisions, begun by a shorter sequence).
    if (!bound.empty()) bound += "; ";
    bound += name +
             (m.Relation == keydata::KeyRelation::ShadowedBy ? " (after a shorter sequence of it, " : " (") +
             (m.Slot.Secondary ? "secondary)" : "primary)");
  }
  std::string line = head + std::string(kGap) + spelled + std::string(kGap);
  if (!bound.empty()) {
    if (!followers.empty())
      bound += "; a collision: it also begins " + std::to_string(followers.size()) + " longer sequence" +
               (followers.size() == 1 ? "" : "s");
    return Wrap({line, bound}, width, "    ");
  }
  if (!followers.empty()) {
    *prefix = true;
    std::vector<std::string> words = {head + " ...  "};
    for (size_t i = 0; i < followers.size(); ++i)
      words.push_back(followers[i] + (i + 1 < followers.size() ? std::string(kDot) : ""));
    return Wrap(words, width, "    ");
  }
  if (keydata::TypesItself(keydata::FirstStroke(keys)) && keys.size() == 1)
    return {line + "types the character"};
  return {line + "free"};
}

int DescribeKeys(const keydata::CommandSet& table, const KeyReader& reader) {
  pc::CrtInit();
  console::NormalScreen();
  const std::string end = DescribeEndKey(table);
  const std::string end_name = keydata::SpelledKeys(end, reader.EnhancedKeyboard);
  WriteLine("Press keys to see what they run; " + end_name + " twice ends.");
  WriteLine("Scroll Lock (or Ctrl+^ then S) switches between Command and Literal mode.");
  ModeLines mode;
  std::string typed;  // the sequence so far
  bool end_once = false;
  for (;;) {
    RecordedKey key = ReadRecordedKey(reader, mode, true);
    if (key.Foreign) {
      std::string what;
      while (pc::TakeForeignKey(&what))
        WriteLine(what + " arrived: no PC key makes it; the editor cannot receive it");
      uint16_t dropped;
      while (pc::TakeDroppedKey(&dropped)) {
        // What the Enhanced reader would have made of it.
        uint8_t scan = static_cast<uint8_t>(dropped >> 8), ch = static_cast<uint8_t>(dropped & 0xFF);
        FoldEnhancedKey(scan, ch);
        std::string bytes = ch == 0 ? std::string(1, '\0') + static_cast<char>(scan) : std::string(1, ch);
        WriteLine(Text(bytes) + " arrived: the console reader drops it; with --enhanced it is read");
      }
      end_once = false;
      continue;
    }
    std::string bytes = RecordedBytes(key);
    if (bytes.empty()) {
      std::string ch(1, static_cast<char>(key.Char));
      WriteLine(ch + " arrived: Command mode ignores it; the recorder takes it in Literal mode");
      end_once = false;
      continue;
    }
    if (bytes == end) {
      if (end_once) break;
      end_once = true;
    } else {
      end_once = false;
    }
    typed += bytes;
    bool prefix = false;
    for (const std::string& line : DescribeSequence(table, typed, reader.EnhancedKeyboard, kWidth, &prefix))
      WriteLine(line);
    if (!prefix) typed.clear();
  }
  WriteLine(end_name + " twice: the end.");
  return 0;
}

}  // namespace keyinst
