// The command table: one record for each of the editor's 220 command codes,
// with its name and its two keystroke sequences; the copy of it taken at the
// start of the run; and the order in which the commands are listed.
#pragma once
#include <cstdint>

#include "console/shortstr.h"

namespace keyinst {

constexpr int kCommandCount = 220;      // codes 0 to 219
constexpr uint8_t kNoAction = 193;      // "No action": never listed
constexpr uint8_t kNoActionMain = 194;  // "No action (main)": never listed
constexpr uint8_t kLastNamedCode = 218; // "Internal Dos Commands", the last listed
constexpr uint8_t kUnnamedCode = 219;   // the one code without a name
constexpr int kDisplayLines = 234;
constexpr uint8_t kSeparator = kNoAction;  // a DisplayOrder line between groups

// One key sequence of a command.  Where the screen shows it (its columns)
// is the screen's business: the assignment screen's SlotColumns.
struct KeySlot {
  uint8_t Modified = 0;
  uint8_t Conflict = 0;
  ShortString<6> Keys;
};

struct CommandRecord {
  ShortString<26> Name;
  KeySlot Primary;
  KeySlot Secondary;
};

// A whole table, one record per command code.
using CommandSet = CommandRecord[kCommandCount];

extern CommandSet CommandTable;
extern CommandSet DefaultTable;
extern const uint8_t DisplayOrder[kDisplayLines];  // line n is DisplayOrder[n - 1]

// The name of the code; "" for 219 and for any number that is no command code.
const char* CommandName(int code);
// Every record of the table named, with empty slots.
void InitCommandTable(CommandSet& table);
void TakeDefaults();
void RestoreDefaults();

}  // namespace keyinst
