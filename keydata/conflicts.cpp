#include "keydata/conflicts.h"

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

// The check itself; progress(i) is told of each command as it comes.
template <typename Progress>
std::vector<Collision> RunCheck(CommandSet& table, bool every_command, Progress progress) {
  for (CommandRecord& r : table) {
    r.Primary.Conflict = 0;
    r.Secondary.Conflict = 0;
  }
  std::vector<Collision> found;
  for (int i = 0; i < kCommandCount; ++i) {
    progress(i);
    CommandRecord& r = table[i];
    if (r.Primary.Keys == r.Secondary.Keys) {
      r.Secondary.Keys.Clear();
      r.Secondary.Conflict = 0;
      r.Secondary.Modified = 0;
    }
    if (Compared(table[i], every_command)) {
      // A pair with an earlier command that was compared itself is named
      // already: its slots are marked again, not listed again.
      for (int j = 0; j < kCommandCount; ++j)
        if (j != i)
          MarkPairConflicts(i, j, table, j < i && Compared(table[j], every_command) ? nullptr : &found);
    }
  }
  return found;
}

}  // namespace

std::vector<Collision> FindConflicts(CommandSet& table, bool every_command, ConflictProgress* progress) {
  if (progress == nullptr) return RunCheck(table, every_command, [](int) {});
  return RunCheck(table, every_command, [progress](int i) { progress->Command(i + 1); });
}

}  // namespace keydata
