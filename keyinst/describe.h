// Press keys, see what they run: the keys typed, read as the recorder reads
// them, and what each sequence is to the key map, one line at a time on the
// console until the end key.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "keydata/commands.h"
#include "keyinst/capture.h"

namespace keyinst {

// The keystroke that ends the run when pressed twice in a row: Ctrl+C, or
// where the map holds a sequence with Ctrl+C twice in it, the first of Esc,
// Ctrl+], Ctrl+\ that no sequence holds twice in a row.
std::string DescribeEndKey(const keydata::CommandSet& table);

// What a sequence typed is to the table, as the run writes it (CP437): one
// line for a bound sequence ("<CtrlK>B   Ctrl+K B   Begin block (primary)"),
// a free one, or a character that the editor types; for a prefix of longer
// sequences the lines of its block ("<CtrlK> ...  B Begin block · K End
// block ..."), each at most width columns.  *prefix tells that the
// sequence goes on.
std::vector<std::string> DescribeSequence(const keydata::CommandSet& table, std::string_view keys,
                                          bool enhanced, size_t width, bool* prefix);

// The run: the console cleared, the first line naming the end key, then
// the key presses described until the end key comes twice.  Gives 0.
int DescribeKeys(const keydata::CommandSet& table, const KeyReader& reader);

}  // namespace keyinst
