// voltkeys's options.  A new option is one row of kVoltkeysOptions: its names,
// its value, its help line, and either the action that runs when it leads or,
// for a modifier, the leading options it goes with.  The man page
// (man/voltkeys.1) lists every option too; a test holds the two together.
#include "apps/options_voltkeys.h"

#include "apps/options_help.h"

#include "keyinst/installer.h"
#include "pc/cp437.h"

namespace apps {

namespace {

// The interactive installer; NAME, when given, names the key file and the
// help file it writes.
int RunInstallerScreen(const Program& p, const Parsed& parsed, Io& io) {
  if (!parsed.operands.empty() && !pc::Utf8IsCp437(parsed.operands[0])) {
    // The editor's files carry CP437 names; a character outside it would
    // become '?', and two different names would land on one file.
    std::fprintf(io.err,
                 "%s: the name %s has characters that DOS file names cannot hold "
                 "(only code page 437); nothing was written\n",
                 p.name, parsed.operands[0].c_str());
    return 1;
  }
  return io.screen(keyinst::VoltkeysMain, parsed.operands, NoTerminalHint(p));
}

const OptionSpec kVoltkeysOptions[] = {
    {"help", 'h', Arg::None, nullptr, "show this text and end", ShowHelp, nullptr, 0, false, true},
    {"version", 'V', Arg::None, nullptr, "show the version and end", ShowVersion, nullptr, 0, false, true},
    {"check-help", 0, Arg::Optional, "FILE", "check the help source (KV.TXT) against the keys of KV.EXE",
     CheckHelpOption},
    {"show-help", 0, Arg::Optional, "COMMAND", "print the pages of KV.HLP, or of one command (code or name)",
     ShowHelpOption},
    {"hlp", 0, Arg::Required, "FILE", "the help file that --show-help reads (KV.HLP)", nullptr, "show-help"},
};

}  // namespace

const Program kVoltkeys = {
    "voltkeys",
    "[NAME]",
    "The keyboard installer of the Korvanix editor.  Run it in the directory\n"
    "that holds KV.EXE: it shows every editor command with its two key\n"
    "sequences, lets you record new ones, and writes them into KV.EXE and the\n"
    "key file KVKEYF.ILE (NAME.KEY with NAME given), then compiles KV.TXT into\n"
    "the help file KV.HLP (NAME.HLP).  A NAME that begins with '-' follows --.\n",
    "Keys of the command list (P: primary sequence, S: secondary sequence):\n"
    "  Up, Down, PgUp, PgDn     move (also Ctrl+E, Ctrl+X, Ctrl+R, Ctrl+C)\n"
    "  Home, End                first and last line (also Ctrl+T, Ctrl+B)\n"
    "  Left, Right              the P or the S column (also Ctrl+S, Ctrl+D)\n"
    "  Enter                    record the sequence of the slot\n"
    "  R or Ins                 restore the keys the run began with\n"
    "  Esc                      leave the list: then P or C (write KVKEY.MAP or\n"
    "                           not), W or Q (update the files or quit)\n"
    "Keys of the recorder:\n"
    "  Backspace, C, R          remove the last key, clear, restore the slot\n"
    "  Enter or Esc             end the recording, keeping what it shows\n"
    "  Scroll Lock              Literal mode: every key is recorded, those\n"
    "                           above included; typed as Ctrl+^ then S where the\n"
    "                           terminal does not pass Scroll Lock on\n"
    "  Ctrl+^ Ctrl+^            the key Ctrl+^ itself\n",
    kVoltkeysOptions,
    sizeof kVoltkeysOptions / sizeof kVoltkeysOptions[0],
    1,
    RunInstallerScreen,
};

int VoltkeysCommandLine(const std::vector<std::string>& args, Io& io) {
  return RunCommandLine(kVoltkeys, args, io);
}

}  // namespace apps
