// voltenv: the environment utility on the terminal.  The command line is read
// in options_voltenv.cpp; this main connects it to the real terminal.
#include <string>
#include <vector>

#include "apps/options_voltenv.h"
#include "term/descriptors.h"
#include "term/terminal.h"

int main(int argc, char** argv) {
  // A closed standard descriptor is filled before anything is opened.
  if (!term::FillStandardDescriptors()) return base::kTrouble;
  std::vector<std::string> args(argv + 1, argv + argc);
  apps::Io io;
  io.screen = [](std::function<int()> entry, const std::vector<std::string>& a, const std::string& hint) {
    return term::RunOnTerminal("voltenv", a, entry, hint);
  };
  return apps::VoltenvCommandLine(args, io);
}
