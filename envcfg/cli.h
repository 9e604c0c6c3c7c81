// The environment utility without its menu: a KVCFG string read from where
// it is kept, explained option by option, or changed and written out.  Text
// in and out is CP437; the caller converts at its boundary.  These run on
// the current machine, whose files they use.  They print nothing: a failure
// is a base::Status whose message the caller prints after the program's
// name (several lines where it says so, the later ones indented).
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "envcfg/options.h"

namespace envcfg {

// Where a KVCFG string comes from.  text, when given, is the string itself
// (with or without "SET KVCFG=" before it) or the name of a file holding a
// SET KVCFG= line; without it, environment is the value of KVCFG (none when
// the variable is not set).
struct ConfigSource {
  std::optional<std::string> text;
  std::optional<std::string> environment;
};

// Where ReadConfigSource found the string.
enum class SourceKind { String, SetLine, File, Environment };

// The KVCFG string of source.  A text naming an existing file is read as a
// batch file: its last line "SET KVCFG=..." counts (SET and KVCFG in any
// case, blanks and an @ before it allowed).  Any other text is the string
// itself, unless it holds a character that only a file name can (. / \ :).
// Blanks before a text or a value and line ends (CR, LF) after it are not
// part of it: a line pasted from a DOS file keeps its CR.  A blank at the
// end stays, since it is a search code.  Fails with the reason; *kind
// (when given) says where the string was found.
base::Status ReadConfigSource(const ConfigSource& source, std::string& kvcfg, SourceKind* kind = nullptr);

// The option set of a KVCFG string; fails with each problem on a line of
// its own, headed by where the string came from.  *kvcfg and *kind (when
// given) are the string read and where it was found.
base::Status ReadOptionSet(const ConfigSource& source, OptionSetT& set, std::string* kvcfg = nullptr,
                           SourceKind* kind = nullptr);

// Applies a list of changes such as "a=off,t=on,hotkey=2,search=UW" (blanks
// around ',' and '=' allowed, "enhanced=on, hotkey = 2", but for the value
// of the search codes, where a blank is a code) to
// OptionSet through ToggleOption, SetHotKey and SetSearchCodes, as the menu
// would.  Names are option names or menu keys ("search" stands for
// SEARCHINIT), in any case; switches take ON/OFF, YES/NO, TRUE/FALSE or
// 1/0, in any case.  A change the
// menu would not take, or one that a later change of the list undoes
// through a coupling, is refused: it fails with the reason.
base::Status ApplyChanges(OptionSetT& OptionSet, std::string_view list);

// The options of a KVCFG string, one line each: key, name, value, meaning;
// a meaning too long for the line goes on under itself, so that no line is
// wider than kExplainWidth.
constexpr size_t kExplainWidth = 80;
std::string ExplainTable(const OptionSetT& set);

// A command of the command line, with its values read.
struct EnvCommand {
  enum Action { Explain, Print, Set } action = Explain;
  ConfigSource source;  // Explain, Print; Set when from is true
  bool from = false;    // Set: start from source, not the defaults
  std::string changes;  // Set
  bool print = false;   // Set: print the line, write no file
};

// Runs one command: its output (the line, the table, the closing lines), or
// the reason it failed (a string that is not valid, a file that cannot be
// read, a change refused, a file not written, a file to write that the
// command reads for more).  No command finds anything: it is done, or in
// trouble (base/exitcodes.h).
base::Result<std::string> RunEnvCommand(const EnvCommand& command);

}  // namespace envcfg
