/*
 * Passes the program's name, version and help text, with the installer's entry function, to the
 * terminal runner, whose result becomes the exit status.
 */
#include "keyinst/installer.h"
#include "term/terminal.h"

int main(int argc, char** argv) {
  // The adjacent literals of the help text join into one string, so each line carries its own \n;
  // a comma between them would start another initializer.
  static const term::ProgramInfo info = {
      "voltkeys", "4.52",
      " [NAME]\n"
      "The keyboard installer of the Korvanix editor.  Run it in the directory\n"
      "that holds KV.EXE: it shows every editor command with its two key\n"
      "sequences, lets you record new ones, and writes them into KV.EXE and the\n"
      "key file KVKEYF.ILE (NAME.KEY with NAME given), then compiles KV.TXT into\n"
      "the help file KV.HLP (NAME.HLP).\n\n"
      "Keys are read as a PC keyboard makes them.  Scroll Lock, which switches\n"
      "the key recorder to Literal mode, is toggled with Ctrl+^ then S; Ctrl+^\n"
      "twice types Ctrl+^ itself.\n\n"
      "  --help     show this text\n"
      "  --version  show the version\n"};
  return term::RunOnTerminal(argc, argv, info, keyinst::VoltkeysMain);
}
