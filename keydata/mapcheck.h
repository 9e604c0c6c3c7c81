// What a whole key map holds that an update would lose or refuse, and what
// a keystroke sequence meets in it, as lines of text (CP437) for the
// options to print.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "keydata/commands.h"
#include "keydata/conflicts.h"
#include "keydata/keylist.h"

namespace keydata {

// A command as the lines name it: its name in quotes, or @CODE for code 219.
std::string QuotedCommand(int code);

// One slot with its keys: "Begin block" primary <CtrlK>B
std::string SlotLine(const CommandSet& table, SlotRef slot);

// One collision:
//   "Block begin" primary <CtrlK>B is a prefix of "Block end" primary <CtrlK>BK
//   "Find" primary <CtrlQ>F equals "Replace" secondary <CtrlQ>F
std::string CollisionLine(const Collision& collision, const CommandSet& table);

// An entry that decoding left out: "key list byte 12: ...".
std::string DecodeNoteLine(const DecodeNote& note);

// Every problem of the table, one line each, in ListingOrder: a secondary
// equal to its own primary, a sequence that begins with a printable
// character (0x20 to 0x7E), then the collisions of the whole map.  The
// table is left as it was; *encoded_length (when given) is what the list
// of the table takes once an update has dropped those secondaries.
std::vector<std::string> MapProblems(const CommandSet& table, int* encoded_length = nullptr);

// The same problems as records, each with its line, for the options that
// give them as data (--check --json).
struct MapProblem {
  enum Kind { OwnSecondary, PrintableFirst, Collision } What = OwnSecondary;
  SlotRef Slot;             // OwnSecondary: the secondary; PrintableFirst: the slot
  keydata::Collision Pair;  // Collision
  std::string Text;         // its line
};
std::vector<MapProblem> MapProblemRecords(const CommandSet& table, int* encoded_length = nullptr);

// How the slot's keys stand to a keystroke sequence asked about.
enum class KeyRelation {
  BoundTo,     // the same keys
  Shadows,     // the sequence asked about begins the slot's keys
  ShadowedBy,  // the slot's keys begin the sequence asked about
};

struct KeyMeeting {
  SlotRef Slot;
  KeyRelation Relation;
};

// Every slot whose keys meet the sequence, in ListingOrder, primary before
// secondary; empty when the sequence is free.
std::vector<KeyMeeting> SlotsMeeting(const CommandSet& table, std::string_view keys);

// The words of a relation in a line: "bound to", "shadows", "shadowed by".
const char* RelationWords(KeyRelation relation);

}  // namespace keydata
