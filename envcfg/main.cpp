/*
 * Hands the program's name, version and help text to RunOnTerminal, with VoltenvMain as the
 * function that runs the menu, and returns its result as the exit code of the process.
 */
#include "envcfg/menu.h"
#include "term/terminal.h"

int main(int argc, char** argv) {
  static const term::ProgramInfo info = {
      "voltenv", "4.52",
      "\n"
      "The environment configuration utility of the Korvanix editor.  It shows\n"
      "the editor's start-up options on one screen, with a help page for each\n"
      "(? and the option's key), and on Esc writes kvcfgadd.bat in the current\n"
      "directory with the line that sets KVCFG.  Add that line to AUTOEXEC.BAT.\n\n"
      "  --help     show this text\n"
      "  --version  show the version\n"};
  return term::RunOnTerminal(argc, argv, info, envcfg::VoltenvMain);
}
