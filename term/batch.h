// Runs a program of the system with no terminal at all: no keyboard, no
// screen to show, stdin, stdout and stderr free to be pipes.  The
// command-line options of the programs run this way.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace term {

// Runs entry on the machine (set up by the caller, PowerOn done here).  A
// wait for a key ends the run with base::kNoKeyboardExit, since none can come.
// The signals that the terminal takes as stop requests (HandleStopSignals
// in term/signals.h: every asynchronous signal whose default action ends the
// process) end the run at its next safe point outside a deferred-stop region
// with 128 + N, so that files being replaced are dropped and nothing is left
// half-written; SIGXFSZ is ignored; the handlers before the run are put back
// after it.  Gives the exit code.
int RunWithoutTerminal(pc::Machine& m, std::function<int()> entry);

// What the program left on its screen, printed when it ends: rows 1 to the
// cursor row, right-trimmed, each converted from CP437 by text and ended
// with '\n', without the empty rows at the end.  The terminal prints it in
// the locale's character set; without one it is UTF-8.
std::string LeftOnScreen(const pc::Machine& m, const std::function<std::string(std::string_view)>& text);
std::string LeftOnScreen(const pc::Machine& m);

}  // namespace term
