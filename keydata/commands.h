// The command table: one record for each of the editor's 220 command codes,
// with its name and its two keystroke sequences; the copy of it taken at the
// start of the run; and the order in which the commands are listed.  A run
// holds its tables (keyinst::InstallerState); these are their operations.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "base/shortstr.h"

namespace keydata {

constexpr int kCommandCount = 220;       // codes 0 to 219
constexpr uint8_t kNoAction = 193;       // "No action": never listed
constexpr uint8_t kNoActionMain = 194;   // "No action (main)": never listed
constexpr uint8_t kLastNamedCode = 218;  // "Internal Dos Commands", the last listed
constexpr uint8_t kUnnamedCode = 219;    // the one code without a name
constexpr int kDisplayLines = 234;
constexpr uint8_t kSeparator = kNoAction;  // a DisplayOrder line between groups

// One key sequence of a command.  Where the screen shows it (its columns)
// is the screen's business: the assignment screen's SlotColumns.
struct KeySlot {
  uint8_t Modified = 0;
  uint8_t Conflict = 0;
  base::ShortString<6> Keys;
};

struct CommandRecord {
  base::ShortString<26> Name;
  KeySlot Primary;
  KeySlot Secondary;
};

// A whole table, one record per command code.
using CommandSet = CommandRecord[kCommandCount];

extern const uint8_t DisplayOrder[kDisplayLines];  // line n is DisplayOrder[n - 1]

// The name of the code; "" for 219 and for any number that is no command code.
const char* CommandName(int code);
// The name of the code, or "@CODE" where it has none (219): how the
// key-map text and every listing name a command.
std::string NameOrCode(int code);
// The code of a command as a person names it: its name in any letter case,
// with blanks around it and runs of blanks inside it all the same, "@CODE"
// or the bare CODE (0 to 219).  -1 when no command has that name or code.
int FindCommand(std::string_view given);
// A name as FindCommand compares it: upper case, blanks around it dropped,
// runs of blanks inside it made one.
std::string FoldedName(std::string_view name);
// Every record of the table named, with empty slots.
void InitCommandTable(CommandSet& table);
// Taking the defaults: the whole table copied into the default table.
void TakeDefaults(const CommandSet& table, CommandSet& defaults);
// Restoring them: the whole default table copied back over the table.
void RestoreDefaults(CommandSet& table, const CommandSet& defaults);

}  // namespace keydata
