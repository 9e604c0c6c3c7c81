// One in-process run of voltkeys's command line without a terminal, its
// stdout and stderr caught; the screen run must not start.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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
};

inline OptionRun RunVoltkeysOptions(const std::string& dir, const std::vector<std::string>& args,
                                    const OptionSetup& setup) {
  OptionRun r;
  CaughtStreams caught;
  apps::Io io;
  io.out = caught.out;
  io.err = caught.err;
  io.highlight = setup.highlight;
  io.self = setup.self;
  io.plain = [&](std::function<int()> entry) {
    pc::Machine m;
    m.cwd = dir;
    if (!setup.wrap) return term::RunWithoutTerminal(m, std::move(entry));
    return term::RunWithoutTerminal(m, [&] { return setup.wrap(entry); });
  };
  io.screen = [](std::function<int()>, const std::vector<std::string>&, const std::string&) {
    ADD_FAILURE() << "the screen run started";
    return 99;
  };
  r.code = apps::VoltkeysCommandLine(args, io);
  caught.Take(&r.out, &r.err);
  return r;
}

inline OptionRun RunVoltkeysOptions(const std::string& dir, const std::vector<std::string>& args,
                                    const EntryWrap& wrap = nullptr) {
  OptionSetup setup;
  setup.wrap = wrap;
  return RunVoltkeysOptions(dir, args, setup);
}
