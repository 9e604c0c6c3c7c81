/*
 * Finds keystroke sequences that cannot be told apart as they are typed, because one begins the
 * other, and marks both slots. CheckConflicts clears the old marks, then takes each command in
 * turn, emptying a secondary that repeats its primary before MarkPairConflicts tests a modified
 * command against the others.
 */
#include "keyinst/conflicts.h"

#include <cstdio>

#include "console/prompts.h"
#include "console/screen.h"
#include "keyinst/commands.h"

namespace keyinst {
namespace {

// X collides with Y when X is not empty and Y begins with X.
bool Collides(const KeySlot& x, const KeySlot& y) {
  // An empty slot is left out because every sequence begins with it; equal sequences do collide.
  return !x.Keys.empty() && y.Keys.size() >= x.Keys.size() &&
         y.Keys.view().substr(0, x.Keys.size()) == x.Keys.view();
}

}  // namespace

bool MarkPairConflicts(int a, int b) {
  KeySlot& ap = CommandTable[a].Primary;
  KeySlot& as = CommandTable[a].Secondary;
  KeySlot& bp = CommandTable[b].Primary;
  KeySlot& bs = CommandTable[b].Secondary;
  KeySlot* const pairs[8][2] = {{&ap, &bp}, {&ap, &bs}, {&bp, &ap}, {&bp, &as},
                                {&bs, &ap}, {&bs, &as}, {&as, &bp}, {&as, &bs}};
  bool any = false;
  for (auto& pair : pairs) {
    if (Collides(*pair[0], *pair[1])) {
      pair[0]->Conflict = 1;
      pair[1]->Conflict = 1;
      any = true;
    }
  }
  return any;
}

bool CheckConflicts() {
  console::ClearLine(1, 1, console::NormalAttr);
  console::FastWrite("Checking for conflicts....", 1, 1, console::NormalAttr);
  for (CommandRecord& r : CommandTable) {
    r.Primary.Conflict = 0;
    r.Secondary.Conflict = 0;
  }
  bool result = true;
  int count = 0;
  for (int i = 0; i < kCommandCount; ++i) {
    ++count;
    char progress[8];
    std::snprintf(progress, sizeof progress, "%4d", count);
    console::FastWrite(progress, 1, 28, console::NormalAttr);
    CommandRecord& r = CommandTable[i];
    if (r.Primary.Keys == r.Secondary.Keys) {
      r.Secondary.Keys.Clear();
      // An earlier command may have marked this slot already; the primary, with the same keys,
      // carries that mark too.
      r.Secondary.Conflict = 0;
      r.Secondary.Modified = 0;
    }
    if (r.Primary.Modified == 1 || r.Secondary.Modified == 1) {
      // Starts at 0, not i + 1: if only command 5 is modified, its pair with 2 is tried here
      // alone.
      for (int j = 0; j < kCommandCount; ++j)
        if (j != i && MarkPairConflicts(i, j)) result = false;
    }
  }
  console::ClearLine(1, 1, console::NormalAttr);
  return result;
}

}  // namespace keyinst
