/*
 * Draws rows through direct screen writes and asks questions through the CRT calls, reading single
 * keys until one fits. ClearLine takes its blanks from one shared row, so FillBlankRow has to run
 * first. StartBreakGuard saves the exit handler and the break state that BreakGuardExit later
 * restores.
 */
#include "console/prompts.h"

#include "base/exitcodes.h"
#include "console/screen.h"
#include "pc/crt.h"
#include "pc/machine.h"

namespace console {
namespace {

base::ShortString<80> g_blank_row;  // only its length changes between calls

uint8_t g_saved_break = 0;
void (*g_saved_exit)() = nullptr;

std::string_view Cut80(std::string_view s) { return s.size() > 80 ? s.substr(0, 80) : s; }

void BreakGuardExit() {
  pc::M().exit_proc = g_saved_exit;
  SetBreakCheck(g_saved_break);
}

}  // namespace

void FillBlankRow() {
  for (char& c : g_blank_row.ch) c = ' ';
  g_blank_row.len = 80;
}

void ClearLine(int column, int row, uint8_t attribute) {
  if (column < 1 || column > 80) return;  // no column of the row: nothing to blank
  // Column 1 gives 80 blanks and column 80 gives one, so the write ends with the row.
  g_blank_row.len = static_cast<uint8_t>(81 - column);
  FastWrite(g_blank_row.view(), row, column, attribute);
}

void ShowStatus(std::string_view text, uint8_t attribute) {
  ClearLine(1, 1, attribute);
  FastWrite(text, 1, 1, attribute);
}

void CentreLine(int row, uint8_t attribute, std::string_view text) {
  text = Cut80(text);
  ClearLine(1, row, attribute);
  // Five characters start at column 39, a full 80 at column 1.
  FastWrite(text, row, 41 - static_cast<int>(text.size() / 2), attribute);
}

bool AskYesNo(std::string_view prompt, char default_answer) {
  pc::CrtWrite(Cut80(prompt));
  pc::CrtWrite(" (Y/N/<Enter> for ");
  pc::CrtWrite(std::string_view(&default_answer, 1));
  pc::CrtWrite(") ");
  for (;;) {
    char c = static_cast<char>(pc::CrtReadKey());
    // Enter becomes the default before the folding, so a lower-case default works too.
    if (c == 13) c = default_answer;
    c = base::UpCase(c);
    if (c == 'Y' || c == 'N') {
      pc::CrtWriteLn(std::string_view(&c, 1));
      return c == 'Y';
    }
  }
}

char AskChoice(std::string_view prompt, std::string_view letters) {
  pc::CrtWrite(Cut80(prompt));
  letters = Cut80(letters);
  for (;;) {
    char c = base::UpCase(static_cast<char>(pc::CrtReadKey()));
    // Only the key is folded, so the letters must be given in upper case.
    if (letters.find(c) != std::string_view::npos) return c;
  }
}

void FatalError(std::string_view message) {
  NormalScreen();
  pc::CrtWriteLn();
  pc::CrtWriteLn(Cut80(message));
  pc::Halt(base::kFatalExit);
}

bool OpenExisting(std::string_view name, pc::DosFile& file) {
  if (name.size() > 79) name = name.substr(0, 79);
  return pc::FileOpen(file, name, pc::OpenMode::ReadWrite) == 0;
}

uint8_t GetBreakCheck() {
  pc::Regs r;
  r.ax = 0x3300;
  pc::Int21(r);
  return r.dl();
}

void SetBreakCheck(uint8_t state) {
  pc::Regs r;
  r.ax = 0x3301;
  r.dx = state;
  pc::Int21(r);
}

void StartBreakGuard() {
  // Call this once: a second call would save BreakGuardExit as its own predecessor.
  g_saved_exit = pc::M().exit_proc;
  pc::M().exit_proc = &BreakGuardExit;
  g_saved_break = GetBreakCheck();
  SetBreakCheck(0);
}

}  // namespace console
