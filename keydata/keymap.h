// The keyboard map listing KVKEY.MAP.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "keydata/commands.h"

namespace keydata {

constexpr std::string_view kMapFileName = "KVKEY.MAP";

// The lines of the listing of the table, without their line ends: the
// heading (with the Enhanced line when enhanced is true), an empty line,
// one line per DisplayOrder line (name, primary and secondary key text
// padded to 26, 18 and 18; a rule of 58 '=' for a separator) and the
// closing rule.
// The listing's line of one command: name, primary and secondary key text
// padded to 26, 18 and 18 (a longer text is written whole).
std::string MapListingLine(const CommandRecord& record);

std::vector<std::string> KeyboardMapRows(bool enhanced, const CommandSet& table);

// Writes KeyboardMapRows, each line ended by CR LF, to the named file; fails
// with "Unable to write keyboard map file NAME" when it could not be written
// completely (the old one then stays).
base::Status WriteKeyboardMap(std::string_view file_name, bool enhanced, const CommandSet& table);

}  // namespace keydata
