// The option menu of VOLTENV, its entry fields and its help pages.
#pragma once
#include <cstdint>

#include "envcfg/options.h"

namespace envcfg {

// The menu from the defaults, or from start in their place; both end in
// WriteBatchFile when the user presses Esc.
[[noreturn]] void RunOptionMenu(OptionSetT& OptionSet);
[[noreturn]] void RunOptionMenuFrom(OptionSetT& OptionSet, const OptionSetT& start);
// The command loop on the options as they stand.
[[noreturn]] void OptionMenuLoop(OptionSetT& OptionSet);
void DrawOptionMenu(const OptionSetT& OptionSet);
const char* SwitchText(uint8_t on);
void ShowOptionHelp();
// The two closing lines, as the program prints them when it ends.
void PrintClosingLines();
// Writes kvcfgadd.bat from the set, prints the closing lines and ends the
// program; a file error ends it with the run-time error report.
[[noreturn]] void WriteBatchFile(const OptionSetT& OptionSet);

// The whole program on the current machine; gives the exit code.
int VoltenvMain();
// The same, with the menu starting from start.
int VoltenvMainFrom(const OptionSetT& start);

}  // namespace envcfg
