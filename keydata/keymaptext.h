// The key-map text: the keys of the whole table as a text a person reads
// and edits, and reads back.  One line per command:
//
//   Block begin = <CtrlK>B <F7>
//
// the command's name (or @CODE, the only way to name code 219; a line may
// name any command by FindCommand's rules), '=', the
// primary and then, when it has one, the secondary key sequence, each
// written as the installer shows it (ExactKeyText), "none" for no keys.
// Blank lines and lines that begin with '#' are comments.  The text here is
// CP437; the file on the host is UTF-8, converted where it is read and
// written.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "keydata/commands.h"

namespace keydata {

// Whether the assignment screen (and KVKEY.MAP) lists the command.
bool ShownOnScreen(int code);

// Every code once: those of the assignment screen in its order, then those
// it does not show in code order.  The key-map text, the listings and the
// checks of the options go in this order.
std::vector<int> ListingOrder();
// For a name that names no command: "; did you mean \"Hide block
// display\"?" when a command's name is near it (in the same folding), else "".
std::string CommandNameHint(std::string_view name);

// A slot's keys as its line writes them, and as ParseKeyMap reads them
// back: "none" for no keys, else the exact key text, with an escape first
// where that text would read as "none".
std::string KeyMapWord(const KeySlot& slot);

// The line of one command (without its line end).
std::string KeyMapTextLine(const CommandSet& table, int code);

// The whole text of the table, each line ended by '\n': a heading comment,
// the commands with keys in the order of the assignment screen, those the
// screen does not show, then the commands without keys as "NAME = none", so
// that reading the text onto any table gives this one.
std::string FormatKeyMap(const CommandSet& table);

// The commands whose keys (primary or secondary) differ between the two
// tables, in ListingOrder.  The difference of the maps wherever one is
// shown: the lines of --diff, the changed-only text, the sheet's marks.
std::vector<int> DifferingCommands(const CommandSet& a, const CommandSet& b);

// The text of only the commands whose keys in table differ from those in
// base (DifferingCommands), with a heading comment that names base as
// base_name; a command without keys in table is written "NAME = none".
// Read onto base (ApplyKeyMap), it gives table.
std::string FormatChangedKeyMap(const CommandSet& table, const CommandSet& base, std::string_view base_name);

// One command's line as read.
struct KeyMapEntry {
  int Code = 0;
  int Line = 0;
  base::ShortString<6> Primary;
  base::ShortString<6> Secondary;
};

// A line that cannot be read, and why.
struct KeyMapFault {
  int Line = 0;
  std::string What;
};

// Reads a key-map text.  Gives the faults, each line's first; the entries
// only when there is none.  A raw control character in a line that is no
// comment (a tab is a blank) is a fault, as is a '<' without its '>'; the
// Ctrl-Z that ends a text file is cut before (TextBeforeCtrlZ).
std::vector<KeyMapFault> ParseKeyMap(std::string_view text, std::vector<KeyMapEntry>* entries);

// Reads a key-map text file's bytes as they are on the host: the text
// before a Ctrl-Z (which ends it), UTF-8 converted to CP437 line by line
// (a line that is not UTF-8 or has a character that CP437 lacks is a
// fault), then ParseKeyMap.  Gives the faults of both in line order; the
// entries only when there is none.
std::vector<KeyMapFault> ReadKeyMapText(std::string_view host_bytes, std::vector<KeyMapEntry>* entries);

// Puts the entries' keys into the table.  Every slot whose keys change is
// marked Modified, as an edit on the assignment screen marks it.  Gives the
// number of slots changed.
int ApplyKeyMap(const std::vector<KeyMapEntry>& entries, CommandSet& table);

}  // namespace keydata
