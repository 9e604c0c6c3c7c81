// voltenv: the environment utility on the terminal.  The command line is
// read here, in one place.
#include <cstdio>
#include <string>
#include <vector>

#include "envcfg/menu.h"
#include "term/terminal.h"

namespace {

const char kUsage[] =
    "Usage: voltenv\n"
    "The environment configuration utility of the Korvanix editor.  It shows\n"
    "the editor's start-up options on one screen, with a help page for each\n"
    "(? and the option's key), and on Esc writes kvcfgadd.bat in the current\n"
    "directory with the line that sets KVCFG.  Add that line to AUTOEXEC.BAT.\n\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

// --help and --version are answered on plain stdout before RunOnTerminal is called, wherever they
// stand among the arguments; the first of the two wins, so x --version --help prints the version.
// Other arguments are collected unjudged and handed over with VoltenvMain, and RunOnTerminal's
// result becomes the exit code.
int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("voltenv %s\n", "4.52");
      return 0;
    }
    args.push_back(a);
  }
  return term::RunOnTerminal("voltenv", args, envcfg::VoltenvMain);
}
