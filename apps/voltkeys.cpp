// voltkeys: the keyboard installer on the terminal.  The command line is
// read here, in one place; the installer itself sees only its NAME.
#include <cstdio>
#include <string>
#include <vector>

#include "keyinst/installer.h"
#include "term/terminal.h"

namespace {

const char kUsage[] =
    "Usage: voltkeys [NAME]\n"
    "The keyboard installer of the Korvanix editor.  Run it in the directory\n"
    "that holds KV.EXE: it shows every editor command with its two key\n"
    "sequences, lets you record new ones, and writes them into KV.EXE and the\n"
    "key file KVKEYF.ILE (NAME.KEY with NAME given), then compiles KV.TXT into\n"
    "the help file KV.HLP (NAME.HLP).\n\n"
    "Keys are read as a PC keyboard makes them.  Scroll Lock, which switches\n"
    "the key recorder to Literal mode, is toggled with Ctrl+^ then S; Ctrl+^\n"
    "twice types Ctrl+^ itself.\n\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  // Starts at 1 to leave out the program's name. The two options are answered as soon as the loop
  // reaches them, so voltkeys NAME --help prints the text and ends without opening the screen, and
  // of --help and --version the first one given wins.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("voltkeys %s\n", "4.52");
      return 0;
    }
    args.push_back(a);
  }
  // Reached only when neither option was given; the installer gets the remaining words in their
  // order, and the result becomes the exit code.
  return term::RunOnTerminal("voltkeys", args, keyinst::VoltkeysMain);
}
