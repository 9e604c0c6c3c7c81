// voltenv's options.  A new option is one row of kVoltenvOptions: its names,
// its value, its help line, and either the action that runs when it leads or,
// for a modifier, the leading options it goes with.  The man page
// (man/voltenv.1) lists every option too; a test holds the two together.
#include "apps/options_voltenv.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "envcfg/cli.h"
#include "envcfg/menu.h"
#include "pc/cp437.h"

namespace apps {

namespace {

// The option menu, from the defaults; Esc writes kvcfgadd.bat.
int RunMenuScreen(const Program& p, const Parsed&, Io& io) {
  return io.screen(envcfg::VoltenvMain, {}, NoTerminalHint(p));
}

// Lines of the system's text (CP437) on the host's streams (UTF-8); the line
// ends stay line ends.
void Put(FILE* f, const std::string& cp437) {
  size_t i = 0;
  while (i < cp437.size()) {
    size_t end = cp437.find('\n', i);
    if (end == std::string::npos) end = cp437.size();
    std::fputs(pc::Cp437ToUtf8(std::string_view(cp437).substr(i, end - i)).c_str(), f);
    if (end < cp437.size()) std::fputc('\n', f);
    i = end + 1;
  }
}

// A failure of the environment utility's functions, after the program's name.
void Say(const Program& p, Io& io, const base::Status& failure) {
  Put(io.err, std::string(p.name) + ": " + failure.Message + "\n");
}

// The source a command names: the value of its option (UTF-8, to CP437
// here), or the environment's KVCFG where it takes none.  False, said so,
// when the value holds characters that CP437 lacks.
bool SourceOf(const Program& p, const Parsed& parsed, const char* option, envcfg::ConfigSource& source,
              Io& io) {
  if (const std::string* v = parsed.Value(option)) {
    if (!pc::Utf8IsCp437(*v)) {
      std::fprintf(io.err,
                   "%s: %s has characters outside code page 437, which no KVCFG string or DOS name holds\n",
                   p.name, v->c_str());
      return false;
    }
    // "-" is the standard input: a batch file or a line through a pipe.
    source.text = *v == "-" ? std::string("/dev/stdin") : pc::Utf8ToCp437(*v);
    if (*v != "-") io.given.push_back(*source.text);  // a file's name is a host path
  }
  if (const char* env = std::getenv("KVCFG")) source.environment = pc::Utf8ToCp437(env);
  return true;
}

// A command without the screen, its output converted for the host.
int RunCommand(const Program& p, const envcfg::EnvCommand& command, Io& io) {
  base::Result<std::string> ran;
  int code = RunPlain(io, [&] {
    ran = envcfg::RunEnvCommand(command);
    return ran.Ok() ? base::kDone : base::kTrouble;
  });
  Put(io.out, ran.Value);
  if (!ran.Ok()) Say(p, io, ran);
  return code;
}

// --explain --json: one object, the schema of the man page.
//   {"format": 1, "source": {"kind": "file", "text": "kvcfgadd.bat"},
//    "kvcfg": "1111...U", "line": "SET KVCFG=1111...U",
//    "options": [{"key": "a", "name": "READROW", "position": 1, "kind": "switch",
//                 "value": true, "text": "ON", "meaning": "..."}, ...]}
// text is SOURCE as given (UTF-8), null for the environment.
std::string ExplainJson(const std::string* text, envcfg::SourceKind kind, const std::string& kvcfg,
                        const envcfg::OptionSetT& set) {
  using json = nlohmann::ordered_json;
  using envcfg::OptionKind;
  using envcfg::SourceKind;
  json doc = json::object();
  doc["format"] = 1;
  const char* kinds[] = {"string", "line", "file", "environment"};
  json from = {{"kind", kinds[static_cast<int>(kind)]}};
  from["text"] = kind == SourceKind::Environment || text == nullptr ? json(nullptr) : json(*text);
  doc["source"] = from;
  doc["kvcfg"] = pc::Cp437ToUtf8(kvcfg);
  doc["line"] = pc::Cp437ToUtf8(envcfg::ConfigLine(set));
  json options = json::array();
  for (const envcfg::OptionInfo& o : envcfg::kOptions) {
    json one = {{"key", std::string(1, o.key)}, {"name", o.name}, {"position", o.position}};
    std::string text = envcfg::OptionValue(set, o);
    switch (o.kind) {
      case OptionKind::Switch:
        one["kind"] = "switch";
        one["value"] = envcfg::SwitchOf(set, o) != 0;
        break;
      case OptionKind::HotKey:
        one["kind"] = "hotkey";
        one["value"] = pc::Cp437ToUtf8(text);
        break;
      case OptionKind::SearchCodes:
        one["kind"] = "search";
        one["value"] = pc::Cp437ToUtf8(text);
        break;
    }
    one["text"] = pc::Cp437ToUtf8(text);
    one["meaning"] = o.meaning;
    options.push_back(one);
  }
  doc["options"] = options;
  return doc.dump(2) + "\n";
}

int Explain(const Program& p, const Parsed& parsed, Io& io) {
  envcfg::EnvCommand c;
  c.action = envcfg::EnvCommand::Explain;
  if (!SourceOf(p, parsed, "explain", c.source, io)) return base::kTrouble;
  if (!parsed.Has("json")) return RunCommand(p, c, io);
  envcfg::OptionSetT set;
  std::string kvcfg;
  envcfg::SourceKind kind = envcfg::SourceKind::String;
  base::Status read;
  int code = RunPlain(io, [&] {
    read = envcfg::ReadOptionSet(c.source, set, &kvcfg, &kind);
    return read.Ok() ? base::kDone : base::kTrouble;
  });
  if (!read.Ok()) Say(p, io, read);
  if (code != base::kDone) return code;
  std::fputs(ExplainJson(parsed.Value("explain"), kind, kvcfg, set).c_str(), io.out);
  return base::kDone;
}

// --from: the menu starting from SOURCE, or with --print its line.
int From(const Program& p, const Parsed& parsed, Io& io) {
  envcfg::EnvCommand c;
  c.action = envcfg::EnvCommand::Print;
  if (!SourceOf(p, parsed, "from", c.source, io)) return base::kTrouble;
  if (parsed.Has("print")) return RunCommand(p, c, io);
  // The source is read and checked before the screen opens, so that a
  // refusal is a message on the terminal as it was.
  envcfg::OptionSetT start;
  base::Status read;
  int code = RunPlain(io, [&] {
    read = envcfg::ReadOptionSet(c.source, start);
    return read.Ok() ? base::kDone : base::kTrouble;
  });
  if (!read.Ok()) Say(p, io, read);
  if (code != base::kDone) return code;
  return io.screen([start] { return envcfg::VoltenvMainFrom(start); }, {}, NoTerminalHint(p));
}

int Set(const Program& p, const Parsed& parsed, Io& io) {
  envcfg::EnvCommand c;
  c.action = envcfg::EnvCommand::Set;
  c.changes = pc::Utf8ToCp437(*parsed.Value("set"));
  c.from = parsed.Has("from");
  c.print = parsed.Has("print");
  if (c.from && !SourceOf(p, parsed, "from", c.source, io)) return base::kTrouble;
  int code = RunCommand(p, c, io);
  if (code == base::kDone && !c.print) io.made = "wrote kvcfgadd.bat";
  return code;
}

const OptionSpec kVoltenvOptions[] = {
    {"explain", 0, Arg::Optional, "SOURCE", "explain a KVCFG string: of SOURCE, else of $KVCFG", Explain},
    {"from", 0, Arg::Required, "SOURCE", "start from SOURCE: a KVCFG string or a batch file", From, "set", 0,
     true},
    {"set", 0, Arg::Required, "LIST", "change options (a=off,hotkey=2,...), write kvcfgadd.bat", Set},
    {"print", 0, Arg::None, nullptr, "with --set or --from: print the line, write no file", nullptr,
     "set from"},
    {"json", 0, Arg::None, nullptr, "with --explain: one JSON object (see the manual)", nullptr, "explain"},
    {"help", 'h', Arg::None, nullptr, "show this text and end", ShowHelp, nullptr, 0, false, true},
    {"version", 'V', Arg::None, nullptr, "show the version and end", ShowVersion, nullptr, 0, false, true},
};

}  // namespace

const Program kVoltenv = {
    "voltenv",
    "",
    "The environment configuration utility of the Korvanix editor.  It shows\n"
    "the editor's start-up options on one screen, with a help page for each,\n"
    "and on Esc writes kvcfgadd.bat in the current directory with the line\n"
    "that sets KVCFG.  Add that line to AUTOEXEC.BAT.\n",
    "Keys of the option screen:\n"
    "  a to y, 2                switch the option of that key on or off (2: MOVEIN)\n"
    "  1                        type the hot-key code, one digit from 1 to 5 (the\n"
    "                           prompt names 1 to 4), then Enter\n"
    "  z                        type the search initial codes, then Enter\n"
    "  ?                        then a letter, 1 or 2: the help page of that option\n"
    "  Esc                      write kvcfgadd.bat and end\n",
    kVoltenvOptions,
    sizeof kVoltenvOptions / sizeof kVoltenvOptions[0],
    0,
    RunMenuScreen,
    "0 done; 1 no terminal for the screen; 2 trouble (a KVCFG string\n"
    "that is not valid, a file that cannot be read, a --set value refused, a file\n"
    "not written) or bad usage; the screen run ends with the DOS error code of a\n"
    "write that failed (5, 101...).",
};

int VoltenvCommandLine(const std::vector<std::string>& args, Io& io) {
  return RunCommandLine(kVoltenv, args, io);
}

}  // namespace apps
