// One in-process run of a program's command line (voltkeys's or voltenv's)
// without a terminal, its stdout and stderr caught; the screen run must not
// start unless the test gives one.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "apps/options_voltenv.h"
#include "apps/options_voltkeys.h"
#include "pc/machine.h"
#include "term/batch.h"
#include "tests/caught.h"

struct OptionRun {
  int code = -1;
  std::string out, err;
};

// The program's entry as the run calls it; a test may wrap it to act inside
// the run just before the program (raise a signal, arm a fault).
using EntryWrap = std::function<int(const std::function<int()>& entry)>;

// What a test sets in the run's Io beyond its streams.
struct OptionSetup {
  EntryWrap wrap;
  bool highlight = false;  // stdout takes highlighting
  std::string self;        // the program's own file; empty: this process's
  // The run without a screen; unset: a fresh machine in the run's
  // directory, without a terminal, the entry wrapped by wrap.
  std::function<int(std::function<int()> entry)> plain;
  // The run on the screen; unset: it must not start (a test failure).
  std::function<int(std::function<int()> entry, const std::vector<std::string>& args,
                    const std::string& hint)>
      screen;
};

// A program's command line: apps::VoltkeysCommandLine or VoltenvCommandLine.
using CommandLine = int (*)(const std::vector<std::string>& args, apps::Io& io);

inline OptionRun RunOptions(CommandLine command_line, const std::string& dir,
                            const std::vector<std::string>& args, const OptionSetup& setup) {
  OptionRun r;
  CaughtStreams caught;
  apps::Io io;
  io.out = caught.out;
  io.err = caught.err;
  io.highlight = setup.highlight;
  io.self = setup.self;
  io.plain = setup.plain ? setup.plain : [&](std::function<int()> entry) {
    pc::Machine m;
    m.cwd = dir;
    if (!setup.wrap) return term::RunWithoutTerminal(m, std::move(entry));
    return term::RunWithoutTerminal(m, [&] { return setup.wrap(entry); });
  };
  io.screen = setup.screen ? setup.screen
                           : [](std::function<int()>, const std::vector<std::string>&, const std::string&) {
                               ADD_FAILURE() << "the screen run started";
                               return 99;
                             };
  r.code = command_line(args, io);
  caught.Take(&r.out, &r.err);
  return r;
}

inline OptionRun RunVoltkeysOptions(const std::string& dir, const std::vector<std::string>& args,
                                    const OptionSetup& setup) {
  return RunOptions(apps::VoltkeysCommandLine, dir, args, setup);
}

inline OptionRun RunVoltkeysOptions(const std::string& dir, const std::vector<std::string>& args,
                                    const EntryWrap& wrap = nullptr) {
  OptionSetup setup;
  setup.wrap = wrap;
  return RunVoltkeysOptions(dir, args, setup);
}

inline OptionRun RunVoltenvOptions(const std::string& dir, const std::vector<std::string>& args,
                                   const OptionSetup& setup = OptionSetup()) {
  return RunOptions(apps::VoltenvCommandLine, dir, args, setup);
}
