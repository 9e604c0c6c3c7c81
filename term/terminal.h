// The real terminal as the PC's screen and keyboard.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace term {

// Runs a program on the controlling terminal: the terminal's modes, a
// machine with args (UTF-8, converted to CP437 here) as its command line,
// the program, and the terminal put back as it was with the program's last
// screen lines printed.  name prefixes the messages on stderr; where no
// terminal is attached, no_terminal_hint (when not empty) follows the message,
// naming what works without one.  Gives the exit code.
int RunOnTerminal(const char* name, const std::vector<std::string>& args, std::function<int()> entry,
                  const std::string& no_terminal_hint = "");

// Whether standard output goes to a terminal on which text may be
// highlighted: a terminal, and NO_COLOR not set (or empty).
bool StdoutHighlights();

}  // namespace term
