#include "keydata/conflicts.h"

#include <algorithm>

namespace keydata {
namespace {

bool SameSlot(SlotRef a, SlotRef b) { return a.Code == b.Code && a.Secondary == b.Secondary; }

// Whether the pair of slots is among the entries from `from` on, in either
// order.
bool Listed(const std::vector<Collision>& found, size_t from, SlotRef x, SlotRef y) {
  for (size_t k = from; k < found.size(); ++k) {
    const Collision& c = found[k];
    if ((SameSlot(c.Prefix, x) && SameSlot(c.Longer, y)) || (SameSlot(c.Prefix, y) && SameSlot(c.Longer, x)))
      return true;
  }
  return false;
}

}  // namespace

bool Collides(std::string_view x, std::string_view y) {
  return !x.empty() && y.size() >= x.size() && y.substr(0, x.size()) == x;
}

bool MarkPairConflicts(int a, int b, CommandSet& table, std::vector<Collision>* found) {
  KeySlot& ap = table[a].Primary;
  KeySlot& as = table[a].Secondary;
  KeySlot& bp = table[b].Primary;
  KeySlot& bs = table[b].Secondary;
  const uint8_t ca = static_cast<uint8_t>(a), cb = static_cast<uint8_t>(b);
  const SlotRef rap{ca, false}, ras{ca, true}, rbp{cb, false}, rbs{cb, true};
  struct Pair {
    KeySlot* x;
    KeySlot* y;
    SlotRef rx, ry;
  };
  const Pair pairs[8] = {{&ap, &bp, rap, rbp}, {&ap, &bs, rap, rbs}, {&bp, &ap, rbp, rap},
                         {&bp, &as, rbp, ras}, {&bs, &ap, rbs, rap}, {&bs, &as, rbs, ras},
                         {&as, &bp, ras, rbp}, {&as, &bs, ras, rbs}};
  bool any = false;
  const size_t from = found ? found->size() : 0;
  for (const Pair& p : pairs) {
    if (Collides(p.x->Keys.view(), p.y->Keys.view())) {
      p.x->Conflict = 1;
      p.y->Conflict = 1;
      any = true;
      if (found && !Listed(*found, from, p.rx, p.ry)) found->push_back({p.rx, p.ry, p.x->Keys == p.y->Keys});
    }
  }
  return any;
}

namespace {

// Whether the check compares the command with all others.
bool Compared(const CommandRecord& r, bool every_command) {
  return every_command || r.Primary.Modified == 1 || r.Secondary.Modified == 1;
}

// Every keystroke string of the table, sorted, as a number that sorts as
// the string does: its six bytes (zeros past its end) above its length.  The
// strings that begin with x then lie together from x on, and every string
// that x begins with is one of x's prefixes.
uint64_t SortKey(std::string_view keys) {
  uint64_t v = 0;
  for (size_t i = 0; i < 6; ++i) v = v << 8 | (i < keys.size() ? static_cast<uint8_t>(keys[i]) : 0);
  return v << 8 | keys.size();
}

struct IndexEntry {
  uint64_t key;
  uint8_t code;
  bool operator<(const IndexEntry& o) const { return key < o.key; }
};

struct KeyIndex {
  IndexEntry entries[2 * kCommandCount];
  size_t count = 0;

  explicit KeyIndex(const CommandSet& table) {
    for (int c = 0; c < kCommandCount; ++c)
      for (const KeySlot* slot : {&table[c].Primary, &table[c].Secondary})
        if (!slot->Keys.empty()) entries[count++] = {SortKey(slot->Keys.view()), static_cast<uint8_t>(c)};
    std::sort(entries, entries + count);
  }

  // Adds to codes every command with a string that x begins, or that begins
  // with x.
  void Meeting(std::string_view x, std::vector<uint8_t>& codes) const {
    const IndexEntry* end = entries + count;
    const uint64_t from = SortKey(x);
    // Past x's bytes, every byte and every length.
    const uint64_t upto = from | ((uint64_t{1} << (8 * (7 - x.size()))) - 1);
    for (const IndexEntry* e = std::lower_bound(entries, end, IndexEntry{from, 0});
         e != end && e->key <= upto; ++e)
      codes.push_back(e->code);
    for (size_t n = 1; n < x.size(); ++n) {
      const uint64_t prefix = SortKey(x.substr(0, n));
      for (const IndexEntry* e = std::lower_bound(entries, end, IndexEntry{prefix, 0});
           e != end && e->key == prefix; ++e)
        codes.push_back(e->code);
    }
  }
};

// The check itself; progress(i) is told of each command as it comes.  Each
// command compared is paired, in the order of the codes, only with the
// commands whose strings meet one of its own in the index: with any other
// command no string pair collides, so that its comparison would mark and
// list nothing.  The index holds the strings as the check begins; those
// that the duplicate rule empties on the way meet nothing from then on.
template <typename Progress>
std::vector<Collision> RunCheck(CommandSet& table, bool every_command, Progress progress) {
  for (CommandRecord& r : table) {
    r.Primary.Conflict = 0;
    r.Secondary.Conflict = 0;
  }
  const KeyIndex index(table);
  std::vector<Collision> found;
  std::vector<uint8_t> codes;
  for (int i = 0; i < kCommandCount; ++i) {
    progress(i);
    CommandRecord& r = table[i];
    if (r.Primary.Keys == r.Secondary.Keys) {
      r.Secondary.Keys.Clear();
      r.Secondary.Conflict = 0;
      r.Secondary.Modified = 0;
    }
    if (!Compared(table[i], every_command)) continue;
    codes.clear();
    for (const KeySlot* slot : {&r.Primary, &r.Secondary})
      if (!slot->Keys.empty()) index.Meeting(slot->Keys.view(), codes);
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    // A pair with an earlier command that was compared itself is named
    // already: its slots are marked again, not listed again.
    for (int j : codes)
      if (j != i)
        MarkPairConflicts(i, j, table, j < i && Compared(table[j], every_command) ? nullptr : &found);
  }
  return found;
}

}  // namespace

std::vector<Collision> FindConflicts(CommandSet& table, ConflictScope scope, ConflictProgress* progress) {
  const bool every_command = scope == ConflictScope::EveryCommand;
  if (progress == nullptr) return RunCheck(table, every_command, [](int) {});
  return RunCheck(table, every_command, [progress](int i) { progress->Command(i + 1); });
}

}  // namespace keydata
