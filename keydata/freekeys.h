// The free keys: which keystrokes of the PC keyboard no command uses yet,
// alone or after a prefix, by the collision test of the conflict check.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "keydata/commands.h"
#include "keydata/pckeyboard.h"

namespace keydata {

// What the sequence "prefix, then one keystroke" is to the table.
enum class KeyUse {
  Free,         // no command's sequence equals it, begins it or is begun by it
  TypesItself,  // no prefix, and a printable character: the editor types it
  Bound,        // a command's sequence equals it
  Shadows,      // it begins a longer sequence of a command
  Shadowed,     // a command's sequence begins it
  TooLong,      // more than the six bytes a slot holds
};

struct KeyUseOf {
  KeyboardStroke Key;
  std::string Sequence;  // the prefix's bytes, then the keystroke's
  KeyUse Use = KeyUse::Free;
};

// What prefix followed by the keystroke s is to the table.  Every slot with
// keys counts, changed or not.
KeyUse UseOf(const CommandSet& table, std::string_view prefix, Stroke s);

// For every keystroke that the keyboard delivers with the reader (in the
// order of KeyboardStrokes), what prefix followed by it is to the table.
// After a prefix a letter is one keystroke, upper case, as the recorder
// stores it in Command mode, made by the letter's key with Shift and
// without.
std::vector<KeyUseOf> KeyUses(const CommandSet& table, std::string_view prefix, bool enhanced);

// The free ones of KeyUses, in the same order.
std::vector<KeyUseOf> FreeKeys(const CommandSet& table, std::string_view prefix, bool enhanced);

}  // namespace keydata
