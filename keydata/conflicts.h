// The conflict check: no changed keystroke sequence may begin another
// command's sequence, or begin with one.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "keydata/commands.h"

namespace keydata {

// One slot of the table.
struct SlotRef {
  uint8_t Code = 0;
  bool Secondary = false;
};

// Two slots whose keys collide: the keys of Longer begin with those of
// Prefix (Equal when they are the same keys).
struct Collision {
  SlotRef Prefix;
  SlotRef Longer;
  bool Equal = false;
};

// The collision test of two keystroke strings: x is not empty and y begins
// with x.
bool Collides(std::string_view x, std::string_view y);

// Compares the slots of commands a and b, sets Conflict in every slot of a
// colliding pair and gives true when any pair collided.  With found, each
// colliding pair of slots of the two commands is added to it once.
bool MarkPairConflicts(int a, int b, CommandSet& table, std::vector<Collision>* found = nullptr);

// What the conflict check tells while it works, for a screen to show.
struct ConflictProgress {
  // The check has come to the command with the code count - 1 (count 1 to 220).
  virtual void Command(int count) = 0;

 protected:
  ~ConflictProgress() = default;
};

// The conflict check on the table, without the screen: clears every
// Conflict mark, drops a secondary equal to its own primary, compares each
// command with a changed slot (every command for EveryCommand) with all
// others, and marks the colliding slots.  Gives the colliding
// pairs, each once; empty when there is none.  progress, when given, hears
// of each command as the check comes to it.
enum class ConflictScope { ChangedCommands, EveryCommand };
std::vector<Collision> FindConflicts(CommandSet& table, ConflictScope scope = ConflictScope::ChangedCommands,
                                     ConflictProgress* progress = nullptr);

}  // namespace keydata
