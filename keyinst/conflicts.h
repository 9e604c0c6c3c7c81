// The conflict check: no changed keystroke sequence may begin another
// command's sequence, or begin with one.
#pragma once
#include <cstdint>

namespace keyinst {

// True when no collision was found; colliding slots get Conflict 1.
bool CheckConflicts();
bool MarkPairConflicts(int a, int b);

}  // namespace keyinst
