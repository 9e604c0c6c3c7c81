// voltenv's options.  A new option is one row of kVoltenvOptions: its names,
// its value, its help line, and either the action that runs when it leads or,
// for a modifier, the leading options it goes with.  The man page
// (man/voltenv.1) lists every option too; a test holds the two together.
#include "apps/options_voltenv.h"

#include "envcfg/menu.h"

namespace apps {

namespace {

// The option menu, from the defaults; Esc writes kvcfgadd.bat.
int RunMenuScreen(const Program& p, const Parsed&, Io& io) {
  return io.screen(envcfg::VoltenvMain, {}, NoTerminalHint(p));
}

const OptionSpec kVoltenvOptions[] = {
    {"help", 'h', Arg::None, nullptr, "show this text and end", ShowHelp, nullptr, 0, false, true},
    {"version", 'V', Arg::None, nullptr, "show the version and end", ShowVersion, nullptr, 0, false, true},
};

}  // namespace

const Program kVoltenv = {
    "voltenv",
    "",
    "The environment configuration utility of the Korvanix editor.  It shows\n"
    "the editor's start-up options on one screen, with a help page for each,\n"
    "and on Esc writes kvcfgadd.bat in the current directory with the line\n"
    "that sets KVCFG.  Add that line to AUTOEXEC.BAT.\n",
    "Keys of the option screen:\n"
    "  a to z, 2                switch the option of that letter on or off\n"
    "  1                        type the hot-key code (1 to 4), then Enter\n"
    "  z                        type the search initial codes, then Enter\n"
    "  ?                        then a letter or digit: the help page of that option\n"
    "  Esc                      write kvcfgadd.bat and end\n",
    kVoltenvOptions,
    sizeof kVoltenvOptions / sizeof kVoltenvOptions[0],
    0,
    RunMenuScreen,
};

int VoltenvCommandLine(const std::vector<std::string>& args, Io& io) {
  return RunCommandLine(kVoltenv, args, io);
}

}  // namespace apps
