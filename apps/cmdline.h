// The command line of both programs, read in one place from a table of
// options.  Each program has its table (options_voltkeys.cpp,
// options_voltenv.cpp); this module parses against a table, prints the usage
// and dispatches to the option that leads the run.
//
// Rules, the same for both programs:
// - an argument that begins with "-" is an option, until "--", which ends the
//   options (a NAME that begins with "-" can follow it); a lone "-" is an
//   operand;
// - long options are "--name", "--name VALUE" or "--name=VALUE"; short ones
//   "-x" or "-x VALUE"; an option with an optional value takes the next
//   argument only when it does not begin with "-" (or as "--name=VALUE");
// - an option that is not in the table is a usage error: exit 2, the usage on
//   stderr;
// - at most one leading option (an option with an action) runs; the other
//   options given must be modifiers that go with it;
// - --help and --version act at once, whatever else follows.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/exitcodes.h"
#include "term/batch.h"

namespace apps {

enum class Arg { None, Required, Optional };

struct Program;
struct Parsed;

// Where a run's output goes, and how a run on the screen is started.  The
// program entries connect these to stdout, stderr and the real terminal;
// tests connect them to memory streams and the headless front-end.
struct Io {
  FILE* out = stdout;
  FILE* err = stderr;
  // Runs a program of the system on the screen: args (UTF-8) become its
  // command line; hint names what works without a terminal.
  std::function<int(std::function<int()> entry, const std::vector<std::string>& args,
                    const std::string& hint)>
      screen;
  // Runs a program of the system without a screen or keyboard, on a machine
  // whose current directory is the process's; unset, RunWithoutScreen.
  std::function<int(std::function<int()> entry)> plain;
  // out is a terminal that takes highlighting (reverse video); else plain text.
  bool highlight = false;
  // What the run has written, once it has ("wrote KVKEYF.ILE, KV.EXE's key
  // area, KV.HLP", UTF-8): a report that then cannot be printed leaves the
  // exit code of the update, and stderr says that it was made.
  std::string made;
  // The program's own file, beside which it finds what is installed with it
  // (the key-map presets); empty: the file of the running process.
  std::string self;
  // The file names of the command line (CP437), host paths taken as given:
  // the run of RunPlain maps them as they are (pc::TakeAsGiven).
  std::vector<std::string> given;
};

// A fresh machine in the current directory, with no screen shown and no
// keyboard (term::RunWithoutTerminal: a stop signal ends the run at a safe
// point): entry's files are the process's files.  Gives the exit code.
int RunWithoutScreen(const std::function<int()>& entry);
// io.plain, or RunWithoutScreen when it is not set.
int RunPlain(Io& io, const std::function<int()>& entry);

using Action = int (*)(const Program& program, const Parsed& parsed, Io& io);

struct OptionSpec {
  const char* name;      // long name, without "--"
  char letter;           // short form, or 0
  Arg arg;               // whether a value follows
  const char* arg_name;  // the value as the usage names it ("FILE")
  const char* help;      // one line for --help
  // What the option does when it leads the run; nullptr for a modifier.
  Action action = nullptr;
  // For a modifier (or a leading option that can also modify another): the
  // leading options it goes with, blank-separated.
  const char* with = nullptr;
  int max_operands = 0;         // operands the leading option takes
  bool needs_terminal = false;  // the leading option opens the screen
  bool immediate = false;       // acts at once (--help, --version)
};

struct Program {
  const char* name;      // "voltkeys"
  const char* operands;  // the operands of the screen run, for the synopsis ("[NAME]")
  const char* summary;   // the paragraph after the usage line
  const char* keys;      // the keys in short, for --help
  const OptionSpec* options;
  size_t option_count;
  int screen_operands;   // operands the run without options takes
  Action screen_action;  // the run without a leading option
  // The exit statuses for --help, one line; nullptr: 0 ok, 1 an error the
  // program reports, 2 bad usage.
  const char* exit_status = nullptr;
  const char* notes = nullptr;  // more for --help, after the keys
};

struct Given {
  const OptionSpec* spec;
  bool has_value = false;
  std::string value;
};

struct Parsed {
  const OptionSpec* lead = nullptr;  // nullptr: the run on the screen
  std::vector<Given> given;          // every option, in the order given
  std::vector<std::string> operands;
  std::string error;  // not empty: a usage error, said so

  bool Has(const char* name) const;
  // The value of the option's last occurrence, or nullptr when it has none.
  const std::string* Value(const char* name) const;
};

Parsed ParseCommandLine(const Program& program, const std::vector<std::string>& args);

// The whole --help text: usage, options, keys in short, the manual.
void PrintHelp(const Program& program, FILE* out);
// The short usage that follows a usage error on stderr.
void PrintUsage(const Program& program, FILE* out);
// The options that work without a terminal, for the "needs a terminal" message.
std::string NoTerminalHint(const Program& program);

// Parses and runs: a usage error, the leading option or the screen run.
// Gives the exit code.
int RunCommandLine(const Program& program, const std::vector<std::string>& args, Io& io);

// Built-in actions for the tables.
int ShowHelp(const Program& program, const Parsed& parsed, Io& io);
int ShowVersion(const Program& program, const Parsed& parsed, Io& io);

}  // namespace apps
