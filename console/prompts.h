// Console helpers of the keyboard installer: blanking and centring rows,
// the yes/no and letter questions, the fatal exit, opening an
// existing file, and the guard that keeps DOS Ctrl-Break checking off for
// the whole run.
#pragma once
#include <cstdint>
#include <string_view>

#include "base/shortstr.h"
#include "pc/files.h"

namespace console {

// Blanks the row from the column (1 to 80; any other column blanks nothing)
// to its end.
void ClearLine(int column, int row, uint8_t attribute);
// Row 1 blanked in the attribute, then the text at its column 1: the short
// status texts and messages of the installer.
void ShowStatus(std::string_view text, uint8_t attribute);
void CentreLine(int row, uint8_t attribute, std::string_view text);
bool AskYesNo(std::string_view prompt, char default_answer);
char AskChoice(std::string_view prompt, std::string_view letters);
[[noreturn]] void FatalError(std::string_view message);
bool OpenExisting(std::string_view name, pc::DosFile& file);

uint8_t GetBreakCheck();
void SetBreakCheck(uint8_t state);
// Puts the guard's step at the head of the exit chain and switches
// Ctrl-Break checking off; the step puts the DOS state back on every end.
void StartBreakGuard();
// Stores the 80 blanks that ClearLine writes.
void FillBlankRow();

}  // namespace console
