// The real terminal as the PC's screen and keyboard.
#pragma once

namespace term {

struct ProgramInfo {
  const char* name;     // "voltkeys"
  const char* version;  // "4.52"
  const char* usage;    // the --help text after the first line
};

// Runs a program on the controlling terminal: arguments (--help and
// --version are answered here), the terminal's modes, the machine, the
// program, and the terminal put back as it was with the program's last
// screen lines printed.  Gives the exit code.
int RunOnTerminal(int argc, char** argv, const ProgramInfo& info, int (*entry)());

}  // namespace term
