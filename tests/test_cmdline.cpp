// The command lines of both programs: the option rules, the exit codes and
// the first line each run prints, with the screen run replaced by a recorder
// (and, where the run itself matters, by a whole headless run).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/options_voltenv.h"
#include "apps/options_voltkeys.h"
#include "keyinst/installer.h"
#include "pc/cp437.h"
#include "tests/caught.h"
#include "tests/harness.h"

using namespace testing_kv;

namespace {

// One command-line run with its output caught in memory.
struct LineRun {
  int code = -1;
  std::string out, err;
  bool screen = false;  // the screen run was started
  std::vector<std::string> screen_args;
  std::string hint;
  std::function<int()> entry;
};

LineRun RunLine(int (*line)(const std::vector<std::string>&, apps::Io&),
                const std::vector<std::string>& args) {
  LineRun r;
  CaughtStreams caught;
  apps::Io io;
  io.out = caught.out;
  io.err = caught.err;
  io.screen = [&](std::function<int()> entry, const std::vector<std::string>& a, const std::string& hint) {
    r.screen = true;
    r.screen_args = a;
    r.hint = hint;
    r.entry = entry;
    return 0;
  };
  r.code = line(args, io);
  caught.Take(&r.out, &r.err);
  return r;
}

std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

enum Stream { Out, Err, None };

struct Case {
  std::vector<std::string> args;
  int code;
  Stream stream;      // where the first line is expected
  const char* first;  // the first line (the whole of it)
  bool screen;        // whether the screen run starts
};

void CheckCases(int (*line)(const std::vector<std::string>&, apps::Io&), const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " [" + a + "]";
    SCOPED_TRACE(shown);
    LineRun r = RunLine(line, c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.screen, c.screen);
    if (c.stream == Out) {
      EXPECT_EQ(FirstLine(r.out), c.first);
      EXPECT_EQ(r.err, "");
    } else if (c.stream == Err) {
      EXPECT_EQ(FirstLine(r.err), c.first);
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "");
    }
    // A usage error ends with the usage, on stderr.
    if (c.code == base::kTrouble) {
      EXPECT_NE(r.err.find("\nUsage: "), std::string::npos) << r.err;
    }
  }
}

}  // namespace

TEST(CommandLine, VoltkeysOptionTable) {
  CheckCases(
      apps::VoltkeysCommandLine,
      {
          {{}, 0, None, "", true},
          {{"MINE"}, 0, None, "", true},
          {{"--help"}, 0, Out, "Usage: voltkeys [OPTION]... [NAME]", false},
          {{"-h"}, 0, Out, "Usage: voltkeys [OPTION]... [NAME]", false},
          {{"--help", "--bogus"}, 0, Out, "Usage: voltkeys [OPTION]... [NAME]", false},
          {{"MINE", "-h"}, 0, Out, "Usage: voltkeys [OPTION]... [NAME]", false},
          {{"--version"}, 0, Out, "voltkeys 4.52", false},
          {{"-V"}, 0, Out, "voltkeys 4.52", false},
          {{"--bogus"}, 2, Err, "voltkeys: unknown option --bogus", false},
          {{"--bogus", "--help"}, 2, Err, "voltkeys: unknown option --bogus", false},
          {{"-x"}, 2, Err, "voltkeys: unknown option -x", false},
          {{"-hV"}, 2, Err, "voltkeys: unknown option -hV", false},
          // A long option near a known one is named; a short one never is.
          {{"--lsit"}, 2, Err, "voltkeys: unknown option --lsit; did you mean --list?", false},
          {{"--key-name"}, 2, Err, "voltkeys: unknown option --key-name; did you mean --key-names?", false},
          {{"--expot=x"}, 2, Err, "voltkeys: unknown option --expot; did you mean --export?", false},
          {{"-l"}, 2, Err, "voltkeys: unknown option -l", false},
          {{"--help=yes"}, 2, Err, "voltkeys: --help takes no value", false},
          {{"MINE", "--bogus"}, 2, Err, "voltkeys: unknown option --bogus", false},
          {{"MINE", "OTHER"}, 2, Err, "voltkeys: unexpected argument OTHER", false},
          {{"--", "--help"}, 0, None, "", true},
          {{"--", "-x", "y"}, 2, Err, "voltkeys: unexpected argument y", false},
          {{"-"}, 0, None, "", true},
          {{"日本"},
           1,
           Err,
           "voltkeys: the name 日本 has characters that DOS file names cannot hold "
           "(only code page 437); nothing was done",
           false},
          {{"\xC0\xAF"},
           1,
           Err,
           "voltkeys: the name \xC0\xAF has characters that DOS file names cannot hold "
           "(only code page 437); nothing was done",
           false},
      });
}

TEST(CommandLine, VoltenvOptionTable) {
  CheckCases(apps::VoltenvCommandLine,
             {
                 {{}, 0, None, "", true},
                 {{"--help"}, 0, Out, "Usage: voltenv [OPTION]...", false},
                 {{"-h"}, 0, Out, "Usage: voltenv [OPTION]...", false},
                 {{"--version"}, 0, Out, "voltenv 4.52", false},
                 {{"-V"}, 0, Out, "voltenv 4.52", false},
                 {{"--bogus"}, 2, Err, "voltenv: unknown option --bogus", false},
                 {{"--explian"}, 2, Err, "voltenv: unknown option --explian; did you mean --explain?", false},
                 {{"-x"}, 2, Err, "voltenv: unknown option -x", false},
                 {{"extra"}, 2, Err, "voltenv: unexpected argument extra", false},
                 {{"--", "-h"}, 2, Err, "voltenv: unexpected argument -h", false},
             });
}

TEST(CommandLine, ScreenRunGetsTheOperandsAndTheHint) {
  LineRun k = RunLine(apps::VoltkeysCommandLine, {"--", "-mine"});
  EXPECT_TRUE(k.entry);
  // A screen run that never started its program (no terminal) says nothing
  // of what it wrote.
  EXPECT_EQ(k.out, "");
  EXPECT_EQ(k.err, "");
  EXPECT_EQ(k.screen_args, std::vector<std::string>{"-mine"});
  EXPECT_EQ(k.hint,
            "without one, these work: --help, --version, --check-help, --show-help, --list, --check, "
            "--which, --key-names, --export, --import, --preset, --diff, --map, --sheet, --free");
  LineRun e = RunLine(apps::VoltenvCommandLine, {});
  EXPECT_TRUE(e.screen_args.empty());
  EXPECT_EQ(e.hint, "without one, these work: --explain, --set, --help, --version");
}

// After the installer's screen run, one line says what the run wrote (on
// stdout after a normal end, on stderr after a fatal one), or that it wrote
// nothing.
TEST(CommandLine, ScreenRunSaysWhatItWrote) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* keys;
    bool kv_txt;  // KV.TXT beside KV.EXE
    bool kv_exe;
    int code;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"quit", {}, "Enter Enter Esc c q", true, true, 0, "voltkeys: nothing was written\n", ""},
      {"map only", {}, "Enter Enter Esc p q", true, true, 0, "voltkeys: wrote KVKEY.MAP\n", ""},
      {"update",
       {},
       "Enter Enter Esc c w",
       true,
       true,
       0,
       "voltkeys: wrote KVKEYF.ILE, KV.EXE's key area, KV.HLP\n",
       ""},
      {"named update with the map",
       {"LAPTOP"},
       "Enter Enter Esc p w",
       true,
       true,
       0,
       "voltkeys: wrote LAPTOP.KEY, KV.EXE's key area, KVKEY.MAP, LAPTOP.HLP\n",
       ""},
      {"help source missing",
       {},
       "Enter Enter Esc c w",
       false,
       true,
       1,
       "",
       "voltkeys: wrote KVKEYF.ILE, KV.EXE's key area\n"},
      {"no KV.EXE", {}, "", true, false, 1, "", "voltkeys: nothing was written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.kv_exe) WriteFile(dir / "KV.EXE", SimpleExe(MakeList({{"\x13", 0}, {"\x04", 1}})));
    if (c.kv_txt) WriteFile(dir / "KV.TXT", "");
    CaughtStreams caught;
    apps::Io io;
    io.out = caught.out;
    io.err = caught.err;
    RunResult run;
    run.may_end_early = true;
    io.screen = [&](std::function<int()> entry, const std::vector<std::string>& a, const std::string&) {
      if (*c.keys) run.h.Press(c.keys);
      RunIn(run, entry, dir.path, a);
      return run.code;
    };
    int code = apps::VoltkeysCommandLine(c.args, io);
    std::string out, err;
    caught.Take(&out, &err);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
  }
}

TEST(CommandLine, HelpNamesKeysAndManual) {
  for (auto line : {apps::VoltkeysCommandLine, apps::VoltenvCommandLine}) {
    LineRun r = RunLine(line, {"--help"});
    EXPECT_NE(r.out.find("-h, --help"), std::string::npos);
    EXPECT_NE(r.out.find("-V, --version"), std::string::npos);
    EXPECT_NE(r.out.find("Esc"), std::string::npos);
    EXPECT_NE(r.out.find("The manual: man volt"), std::string::npos);
  }
  LineRun k = RunLine(apps::VoltkeysCommandLine, {"--help"});
  EXPECT_NE(k.out.find("P: primary sequence, S: secondary sequence"), std::string::npos);
  EXPECT_NE(k.out.find("Ctrl+^ then S"), std::string::npos);
}

// The option table of --help: descriptions in one column, lines of at most
// 80 columns, and nothing of a description lost where it is wrapped or where
// the option is too long for the column.
TEST(CommandLine, HelpTableFitsEightyColumns) {
  const apps::OptionSpec wide[] = {
      {"short", 's', apps::Arg::None, nullptr, "a description that fits", nullptr},
      {"a-very-long-option-name", 0, apps::Arg::Optional, "VALUE", "goes on the next line", nullptr},
      {"wordy", 0, apps::Arg::Required, "FILE",
       "a description much longer than the room beside the option column leaves for it, so that it has "
       "to go on over three lines of the table",
       nullptr},
  };
  const apps::Program fixture = {"prog", "", "Summary.", "Keys.", wide, 3, 0, nullptr};
  const apps::Program* programs[] = {&apps::kVoltkeys, &apps::kVoltenv, &fixture};
  for (const apps::Program* p : programs) {
    SCOPED_TRACE(p->name);
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    apps::PrintHelp(*p, out);
    std::fclose(out);
    std::string help(buf, len);
    std::free(buf);
    std::vector<std::string> lines;
    for (size_t at = 0; at < help.size();) {
      size_t nl = help.find('\n', at);
      lines.push_back(help.substr(at, nl - at));
      at = nl + 1;
    }
    for (const std::string& l : lines) EXPECT_LE(pc::Utf8ToCp437(l).size(), 80u) << l;
    // Each option's description, read back from the column where it starts.
    size_t at = std::find(lines.begin(), lines.end(), "Options:") - lines.begin() + 1;
    ASSERT_LT(at, lines.size());
    for (size_t i = 0; i < p->option_count; ++i) {
      const apps::OptionSpec& o = p->options[i];
      std::string head = std::string(o.letter != 0 ? "" : "    ") + "--" + o.name;
      ASSERT_LT(at, lines.size());
      ASSERT_NE(lines[at].find(head), std::string::npos) << lines[at];
      std::string text;
      const std::string& first = lines[at];
      if (first.size() <= 24 || first[22] != ' ' || first[23] != ' ') ++at;  // the option alone on its line
      do {
        ASSERT_GT(lines[at].size(), 24u) << lines[at];
        EXPECT_EQ(lines[at][22], ' ') << lines[at];
        EXPECT_EQ(lines[at][23], ' ') << lines[at];
        EXPECT_NE(lines[at][24], ' ') << lines[at];
        text += (text.empty() ? "" : " ") + lines[at].substr(24);
        ++at;
      } while (at < lines.size() && lines[at].compare(0, 24, std::string(24, ' ')) == 0);
      EXPECT_EQ(text, o.help);
    }
  }
}

// Output that cannot be written is a failure, not a success: trouble (2),
// as every other write of the options that fails.
TEST(CommandLine, HelpToAFullDeviceFails) {
  struct Case {
    bool voltenv;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {false, {"--help"}},
      {true, {"--version"}},
      {true, {"--explain", "11100001111111000110010011011111111U"}},
  };
  for (const Case& c : cases) {
    FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    CaughtStreams caught;
    apps::Io io;
    io.out = full;
    io.err = caught.err;
    int code = c.voltenv ? apps::VoltenvCommandLine(c.args, io) : apps::VoltkeysCommandLine(c.args, io);
    std::fclose(full);
    std::string err;
    caught.Take(nullptr, &err);
    const std::string program = c.voltenv ? "voltenv" : "voltkeys";
    EXPECT_EQ(code, 2) << c.args[0];
    EXPECT_EQ(err, program + ": error writing the output: No space left on device\n") << c.args[0];
  }
}

// Output into a pipe whose reader has gone (voltkeys --list | head -1) is
// no fault to report: nothing on stderr, and the status of a filter that
// SIGPIPE ended, as the other commands of such a pipe give.
TEST(CommandLine, OutputIntoAClosedPipeEndsQuietly) {
  struct Case {
    bool voltenv;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {false, {"--help"}},
      {false, {"--key-names"}},
      {true, {"--explain", "11100001111111000110010011011111111U"}},
  };
  void (*before)(int) = std::signal(SIGPIPE, SIG_IGN);
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    FILE* out = fdopen(fds[1], "w");
    ASSERT_NE(out, nullptr);
    CaughtStreams caught;
    apps::Io io;
    io.out = out;
    io.err = caught.err;
    int code = c.voltenv ? apps::VoltenvCommandLine(c.args, io) : apps::VoltkeysCommandLine(c.args, io);
    std::fclose(out);
    std::string err;
    caught.Take(nullptr, &err);
    EXPECT_EQ(code, 141) << c.args[0];
    EXPECT_EQ(err, "") << c.args[0];
  }
  std::signal(SIGPIPE, before);
}

// A NAME after "--" reaches the installer as typed: a whole update writes
// -MINE.KEY and -MINE.HLP.  A NAME outside CP437 is refused before the
// installer starts, so nothing at all is written.
TEST(CommandLine, NameAfterDoubleDashAndNameOutsideCp437InWholeRuns) {
  for (const char* name : {"-mine", "日本"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    keydata::KeyList list = MakeList({{std::string("\0K", 2), 0},
                                      {"\x0B"
                                       "B",
                                       52}});
    WriteFile(dir / "KV.EXE", SimpleExe(list));
    WriteFile(dir / "KV.TXT",
              "@0\r\nLeft is \x10"
              "0.\r\n");
    RunResult r;
    r.h.Press("Enter Enter Esc c w");
    apps::Io io;
    io.screen = [&](std::function<int()> entry, const std::vector<std::string>& a, const std::string&) {
      std::vector<std::string> cp437;
      for (const std::string& s : a) cp437.push_back(pc::Utf8ToCp437(s));
      RunIn(r, entry, dir.path, cp437);
      return r.code;
    };
    FILE* err = std::tmpfile();
    io.err = err;
    int code = apps::VoltkeysCommandLine({"--", name}, io);
    std::fclose(err);
    std::vector<std::string> files = ListDir(dir.path);
    std::sort(files.begin(), files.end());
    if (std::string(name) == "-mine") {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(files, (std::vector<std::string>{"-mine.HLP", "-mine.KEY", "KV.EXE", "KV.TXT"}));
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(files, (std::vector<std::string>{"KV.EXE", "KV.TXT"}));
    }
  }
}

TEST(Cp437, WhatAFileNameCanHold) {
  struct {
    const char* utf8;
    bool fits;
  } cases[] = {
      {"", true},   {"MINE", true},  {"é═", true},    {"a?b", true},       {"日本", false},
      {"€", false}, {"\xFF", false}, {"\xC3", false}, {"\xC0\xAF", false}, {"\xED\xA0\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(pc::Utf8IsCp437(c.utf8), c.fits) << c.utf8;
}
