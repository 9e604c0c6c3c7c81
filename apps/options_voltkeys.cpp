// voltkeys's options.  A new option is one row of kVoltkeysOptions: its names,
// its value, its help line, and either the action that runs when it leads or,
// for a modifier, the leading options it goes with.  The man page
// (man/voltkeys.1) lists every option too; a test holds the two together.
#include "apps/options_voltkeys.h"

#include <memory>

#include "apps/describe_cli.h"
#include "apps/freekeys_cli.h"
#include "apps/keymap_cli.h"
#include "apps/keynames_cli.h"
#include "apps/preset_cli.h"
#include "apps/options_help.h"
#include "keyinst/installer.h"
#include "pc/cp437.h"

namespace apps {

namespace {

// The options that read the key map, which --keys goes with; --exe also
// names where --show-help finds KV.HLP.
constexpr char kMapOptions[] =
    "list check which export import diff map sheet check-help free preset describe";
// The blank-separated words are names of leading options in kVoltkeysOptions, so a renamed row has
// to be renamed here too. This list is kMapOptions with show-help added; an option that reads the
// key map belongs in both.
constexpr char kExeOptions[] =
    "list check which export import diff map sheet check-help show-help free preset describe";

// The interactive installer; NAME, when given, names the key file and the
// help file it writes.  Once the terminal is put back, a line after the
// screen's last lines says what the run wrote, or that it wrote nothing.
int RunInstallerScreen(const Program& p, const Parsed& parsed, Io& io) {
  // The editor's files carry CP437 names; a character outside it would
  // become '?', and two different names would land on one file.
  std::string dos;
  // With no operand the conversion is skipped and dos stays empty. A refused NAME ends the run
  // here, before any installer state exists or the screen opens, with kFatalExit (1) and not the
  // kTrouble (2) of the options, because this is the interactive run.
  if (!parsed.operands.empty() && !ToDosName(p, io, parsed.operands[0], &dos)) return base::kFatalExit;
  // The state is shared between this function and the entry handed to io.screen. The entry
  // captures a copy of the pointer, not of the state, so what RunVoltkeys records in Written can
  // still be read here after the screen has closed. Capturing the state by value would leave
  // Written untouched in this function.
  auto run = std::make_shared<keyinst::InstallerState>();
  if (!parsed.operands.empty()) run->Name = dos;
  // Tells a screen that never ran its entry, as when there is no terminal, from a run that wrote
  // nothing. The entry captures it by reference, so it must not be called after this function has
  // returned.
  bool started = false;
  int code = io.screen(
      [run, &started] {
        // Set before the installer starts, not after it, so that a run which ends with an error
        // code still gets its line about the files written.
        started = true;
        return keyinst::RunVoltkeys(*run);
      },
      parsed.operands, NoTerminalHint(p));
  // Without this test a run whose screen never opened would also print that line, though the
  // installer did nothing.
  if (started) {
    std::string written = pc::Cp437ToUtf8(keyinst::WrittenText(run->Written));
    // io.made is set only when at least one file was written, while the line below is printed in
    // both cases.
    if (keyinst::WroteAny(run->Written)) io.made = written;
    // The line follows the outcome: with code 0 it goes to io.out, with any other code, such as 1
    // after an error, to io.err. It starts with the program's name, as the other messages do.
    std::fprintf(code == 0 ? io.out : io.err, "%s: %s\n", p.name, written.c_str());
  }
  return code;
}

// Fields are filled by position, so a row that sets a late field spells out the ones before it. A
// row with nullptr as its action is a modifier, and the string after it lists the leading options
// it goes with. The names are also lookup keys: preset_cli.cpp finds the rows import and diff by
// name to rewrite a command line, and the actions ask for their values by name. As --preset runs
// on as --import, --dry-run and --quiet list both.
const OptionSpec kVoltkeysOptions[] = {
    {"help", 'h', Arg::None, nullptr, "show this text and end", ShowHelp, nullptr, 0, false, true},
    {"version", 'V', Arg::None, nullptr, "show the version and end", ShowVersion, nullptr, 0, false, true},
    {"check-help", 0, Arg::Optional, "FILE", "check the help source (KV.TXT) against the key map",
     CheckHelpOption},
    {"show-help", 0, Arg::Optional, "COMMAND", "print the pages of KV.HLP, or of one command (code or name)",
     ShowHelpOption},
    {"hlp", 0, Arg::Required, "FILE", "the file --show-help reads (KV.HLP beside KV.EXE)", nullptr,
     "show-help"},
    {"list", 0, Arg::None, nullptr, "every command with its two key texts", ListKeysAction},
    {"json", 0, Arg::None, nullptr,
     "with --list, --check, --which, --diff or --free, and with --key-names: one JSON object (see the manual)",
     nullptr, "list check which diff free key-names"},
    {"check", 0, Arg::None, nullptr, "every collision or loss in the whole map", CheckKeysAction},
    {"which", 0, Arg::Required, "KEYS", "what KEYS is bound to, shadows or is shadowed by", WhichKeysAction},
    {"describe", 0, Arg::None, nullptr, "press keys on the terminal and see what each sequence runs",
     DescribeKeysAction, nullptr, 0, true},
    {"key-names", 0, Arg::None, nullptr, "every key name with its bytes and the names also read",
     KeyNamesAction},
    {"export", 0, Arg::Optional, "FILE", "the key map as text, to FILE or stdout", ExportKeysAction},
    {"import", 0, Arg::Required, "FILE", "read a key-map text and update as W does [NAME]", ImportKeysAction,
     nullptr, 1},
    {"preset", 0, Arg::Optional, "PRESET",
     "import the shipped key map PRESET as --import does [NAME]; alone: list them", PresetAction, nullptr, 1},
    {"dry-run", 0, Arg::None, nullptr, "with --import or --preset: show the changes, write nothing", nullptr,
     "import preset"},
    {"quiet", 'q', Arg::None, nullptr, "with --import or --preset: do not list the changes on stdout",
     nullptr, "import preset"},
    {"diff", 0, Arg::Required, "OTHER",
     "the keys that differ in OTHER (KV.EXE, key file, text, preset:PRESET)", DiffOrPresetAction},
    {"changed", 0, Arg::Required, "BASE",
     "with --export: only the commands whose keys differ from BASE (read as OTHER of --diff); with "
     "--sheet: those keys marked",
     nullptr, "export sheet"},
    {"map", 0, Arg::None, nullptr, "write KVKEY.MAP as the P choice does", MapKeysAction},
    {"sheet", 0, Arg::Required, "FILE", "draw the key map on a keyboard, as a printable HTML page",
     SheetKeysAction},
    {"layout", 0, Arg::Required, "us|uk|de|fr", "with --sheet: the labels of that national keyboard", nullptr,
     "sheet"},
    {"free", 0, Arg::Optional, "PREFIX", "the keys that no command uses, alone or after PREFIX",
     FreeKeysAction},
    {"enhanced", 0, Arg::None, nullptr,
     "with --map, --sheet, --free or --describe: for the Enhanced keyboard", nullptr,
     "map sheet free describe"},
    {"exe", 0, Arg::Required, "PATH", "this KV.EXE; its directory holds the other files", nullptr,
     kExeOptions},
    {"keys", 0, Arg::Required, "FILE", "start from this key file or key-map text", nullptr, kMapOptions},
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
    "the options as diff and grep: 0 done or nothing found; 1\n"
    "found (a problem, a difference, a refused --import; --which and --show-help\n"
    "COMMAND: nothing there); 2 trouble or bad usage.  The screen run: 0, or 1\n"
    "after an error it reports.  128+N after signal N.",
    "The key-map text (--export, --import, --diff, and KEYS of --which):\n"
    "  # a comment                 lines that begin with # and blank lines\n"
    "  NAME = PRIMARY [SECONDARY]  one command: its name as --list shows it, in any\n"
    "                              letter case (@CODE for a code, @219 for 219)\n"
    "  NAME = none                 the command has no keys\n"
    "  Keys are written as the installer shows them, one sequence a word:\n"
    "  <CtrlK>B is Ctrl+K then B, <F5>, <AltX>, <ExHome>, <Esc>, <CtrlBks>,\n"
    "  <Null>; a printable character stands for itself; <xHH> is the byte of\n"
    "  hex code HH (export writes <x3C> for '<', <x20> for a blank).  Key names\n"
    "  are read in any case, with the aliases of --key-names (<Enter>, <Left>),\n"
    "  ^K for <CtrlK>; a spelled sequence stands in quotes: \"Ctrl+K B\" <F9>.\n"
    "  KEYS of --which is one sequence, spelled or not: 'Ctrl+K B'.  A letter\n"
    "  after the first key is upper case, as the recorder stores it.  Outside\n"
    "  quotes a word that spells a key (Ctrl+K, F9) is refused: <x46>9 is F, 9.\n"
    "  A command not in the text keeps its keys.\n"
    "  A bad line stops --import before anything is written: FILE:LINE: why.\n"
    "The options without the screen print on stdout, their messages on stderr.\n",
};

// The result is the exit code, returned and not passed to exit, so a caller can run several
// command lines in one process. The installer reaches the terminal only through io.screen, which
// the caller supplies along with the output streams.
int VoltkeysCommandLine(const std::vector<std::string>& args, Io& io) {
  return RunCommandLine(kVoltkeys, args, io);
}

}  // namespace apps
