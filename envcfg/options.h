// The option set of VOLTENV and the KVCFG string that hands it to the editor.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "console/shortstr.h"

namespace envcfg {

struct OptionSetT {
  uint8_t Switch[25] = {};  // a to y, 0 OFF, 1 ON
  uint8_t MOVEIN = 0;       // key 2
  ShortString<1> HOTKEY;
  ShortString<20> SEARCHINIT;
};
extern OptionSetT OptionSet;

// Switch indexes by letter, for readability where the coupling rules use them.
enum SwitchIndex {
  READROW = 0, WRITER_C, EDLAST, AUTOSAVE, LEFTUP, RIGHTDOWN, ENDHOME, TOCCHAPTER,
  TOCNUMBERS, TOCINDENT, MOUSE, FINDSTART, EMS, BCHALT, LOCKFILE, COMMFILE, CODEPAGE,
  NONAME, SAVEALL, ENHANCED, HOLDDIR, STARTNUM, IGNOREM, OWNMENU, MAKEBACKUP,
};

void SetDefaultOptions();
// key: 'A' to 'Y' or '2'.
void ToggleOption(char key);
void SetHotKey(std::string_view entry);
// False when the entry holds a character outside the search codes; the
// codes are then six blanks.
bool SetSearchCodes(std::string_view entry);
std::string BuildConfigString();
// Writes kvcfgadd.bat, prints the closing lines and ends the program.
[[noreturn]] void WriteBatchFile();

}  // namespace envcfg
