// voltkeys --check-help and --show-help: the help source checked against the
// key map of KV.EXE, and the pages of a compiled help file printed, both
// without a terminal.  The work is helpc's (CheckHelpSource, ReadHelpFile);
// this module runs it on a machine of its own and prints the results.
#pragma once
#include "apps/cmdline.h"

namespace apps {

// --check-help [FILE]: every finding as FILE:LINE: text on stdout, then one
// line for the commands that have keys and no help section.  Exit 1 when
// anything but that line was reported, or the files cannot be read.
int CheckHelpOption(const Program& program, const Parsed& parsed, Io& io);

// --show-help [COMMAND] [--hlp FILE]: the pages of the help file (KV.HLP),
// or of one command's section, framed at 70 columns; key texts highlighted
// on a terminal, in brackets otherwise.  Damage in the file is reported with
// its offset on stderr, exit 1.
int ShowHelpOption(const Program& program, const Parsed& parsed, Io& io);

}  // namespace apps
