#include "apps/completion.h"

#include <cctype>
#include <cstring>
#include <set>

#include "keydata/commands.h"

namespace apps {

namespace {

// What an option's value is completed with: nothing, file names, the
// command names, the words of a|b|c, the names of the presets (PRESET), or
// a file name or preset:PRESET (OTHER, BASE).
enum class Value { Free, Files, Commands, Words, Presets, FilesOrPresets };

Value ValueKind(const OptionSpec& o) {
  if (o.arg == Arg::None || o.arg_name == nullptr) return Value::Free;
  const std::string name = o.arg_name;
  if (name == "OTHER" || name == "BASE") return Value::FilesOrPresets;
  if (name == "FILE" || name == "PATH" || name == "SOURCE") return Value::Files;
  if (name == "COMMAND") return Value::Commands;
  if (name == "PRESET") return Value::Presets;
  if (name.find('|') != std::string::npos) return Value::Words;
  return Value::Free;
}

// The words of a value named a|b|c, blank-separated.
std::string Words(const OptionSpec& o) {
  std::string w = o.arg_name;
  for (char& c : w)
    if (c == '|') c = ' ';
  return w;
}

// Text in single quotes for either shell.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A name usable in a shell function's name.
std::string Ident(const char* program) {
  std::string id;
  for (const char* p = program; *p; ++p) id += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
  return id;
}

std::string OptionWords(const Program& p) {
  std::string words;
  for (size_t i = 0; i < p.option_count; ++i) {
    const OptionSpec& o = p.options[i];
    if (!words.empty()) words += ' ';
    words += std::string("--") + o.name;
    if (o.letter) words += std::string(" -") + o.letter;
  }
  return words;
}

// The options (long and short) whose value is of the kind, as a case pattern.
std::string Pattern(const Program& p, Value kind, Arg arg) {
  std::string pat;
  for (size_t i = 0; i < p.option_count; ++i) {
    const OptionSpec& o = p.options[i];
    if (o.arg != arg || ValueKind(o) != kind) continue;
    if (!pat.empty()) pat += '|';
    pat += std::string("--") + o.name;
    if (o.letter) pat += std::string("|-") + o.letter;
  }
  return pat;
}

// Whether an option's value is a preset's name.
bool HasPresets(const Program& p) {
  for (size_t i = 0; i < p.option_count; ++i) {
    Value v = ValueKind(p.options[i]);
    if (v == Value::Presets || v == Value::FilesOrPresets) return true;
  }
  return false;
}

// Escapes the characters that _arguments gives a meaning in a description.
std::string ZshDescription(const char* help) {
  std::string d;
  for (const char* c = help; *c; ++c) {
    if (std::strchr("[]:\\", *c)) d += '\\';
    d += *c;
  }
  return d;
}

}  // namespace

std::vector<std::string> CompletionCommandNames() {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (int code = 0; code < keydata::kCommandCount; ++code) {
    std::string name = keydata::CommandName(code);
    if (!name.empty() && seen.insert(name).second) names.push_back(name);
  }
  return names;
}

std::string BashCompletion(const Program& p, const std::vector<std::string>& commands) {
  const std::string f = "_" + Ident(p.name);
  std::string s;
  s += "# bash completion for " + std::string(p.name) +
       ", written from its option table by mkcompletion; do not edit.\n";
  s += f + "_commands=(";
  for (const std::string& c : commands) s += "\n  " + Quoted(c);
  s += "\n)\n\n";
  s += f + "() {\n";
  s += "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"\" opt=\"\" i\n";
  s += "  [ \"$COMP_CWORD\" -gt 0 ] && prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
  s += "  COMPREPLY=()\n";
  s += "  # --name=VALUE comes as three words: --name, = and VALUE.\n";
  s += "  if [ \"$cur\" = \"=\" ]; then\n";
  s += "    opt=\"$prev\"; cur=\"\"\n";
  s += "  elif [ \"$prev\" = \"=\" ] && [ \"$COMP_CWORD\" -gt 1 ]; then\n";
  s += "    opt=\"${COMP_WORDS[COMP_CWORD-2]}\"\n";
  s += "  else\n";
  s += "    opt=\"$prev\"\n";
  s += "  fi\n";
  s += "  # After --, only operands follow.\n";
  s += "  for ((i = 1; i < COMP_CWORD; i++)); do\n";
  s += "    [ \"${COMP_WORDS[i]}\" = \"--\" ] && return 0\n";
  s += "  done\n";
  const std::string or_presets = Pattern(p, Value::FilesOrPresets, Arg::Required);
  if (!or_presets.empty()) {
    // preset:NAME, which bash splits at ':' into preset, : and NAME.
    s += "  # preset:NAME comes as preset, : and NAME where ':' breaks words.\n";
    s += "  local before=\"\" at=$((COMP_CWORD - 1))\n";
    s += "  [ \"$cur\" = \":\" ] || at=$((COMP_CWORD - 2))\n";
    s += "  if [ \"$at\" -ge 2 ] && { [ \"$cur\" = \":\" ] || [ \"$prev\" = \":\" ]; } &&\n";
    s += "     [ \"${COMP_WORDS[at]}\" = \"preset\" ]; then\n";
    s += "    before=\"${COMP_WORDS[at-1]}\"\n";
    s += "    [ \"$before\" = \"=\" ] && [ \"$at\" -ge 3 ] && before=\"${COMP_WORDS[at-2]}\"\n";
    s += "    case \"$before\" in\n";
    s += "      " + or_presets + ")\n";
    s += "        [ \"$cur\" = \":\" ] && cur=\"\"\n";
    s += "        COMPREPLY=($(compgen -W \"$(" + f + "_presets)\" -- \"$cur\"))\n";
    s += "        return 0\n";
    s += "        ;;\n";
    s += "    esac\n";
    s += "  fi\n";
  }
  // A required value completes whatever it begins with; an optional one
  // only when it does not begin with "-", as the parser reads it.
  struct Case {
    Value kind;
    const char* body;
  };
  const Case cases[] = {
      {Value::Files,
       "      compopt -o filenames 2>/dev/null\n"
       "      local IFS=$'\\n'\n"
       "      COMPREPLY=($(compgen -f -- \"$cur\"))\n"
       "      return 0\n"},
      {Value::Commands, nullptr},
      {Value::Presets, nullptr},
      {Value::FilesOrPresets, nullptr},
  };
  for (Arg arg : {Arg::Required, Arg::Optional}) {
    // An optional value is read only when it does not begin with "-".
    const bool optional = arg == Arg::Optional;
    std::string body;
    for (const Case& c : cases) {
      const std::string pat = Pattern(p, c.kind, arg);
      if (pat.empty()) continue;
      body += "    " + pat + ")\n";
      if (c.kind == Value::Commands) {
        body += "      " + f + "_names \"$cur\"\n      return 0\n";
      } else if (c.kind == Value::Presets) {
        body += "      COMPREPLY=($(compgen -W \"$(" + f + "_presets)\" -- \"$cur\"))\n      return 0\n";
      } else if (c.kind == Value::FilesOrPresets) {
        body +=
            "      compopt -o filenames 2>/dev/null\n"
            "      local IFS=$'\\n'\n"
            "      COMPREPLY=($(compgen -f -- \"$cur\")\n"
            "                 $(compgen -W \"$(" +
            f + "_presets preset:)\" -- \"$cur\"))\n      return 0\n";
      } else {
        body += c.body;
      }
      body += "      ;;\n";
    }
    for (size_t i = 0; i < p.option_count; ++i) {
      const OptionSpec& o = p.options[i];
      if (o.arg != arg || ValueKind(o) != Value::Words) continue;
      body += "    --" + std::string(o.name) + (o.letter ? std::string("|-") + o.letter : "") + ")\n";
      body += "      COMPREPLY=($(compgen -W " + Quoted(Words(o)) +
              " -- \"$cur\"))\n      return 0\n      ;;\n";
    }
    const std::string free = Pattern(p, Value::Free, arg);
    if (arg == Arg::Required && !free.empty()) body += "    " + free + ")\n      return 0\n      ;;\n";
    if (body.empty()) continue;
    if (optional) s += "  [[ \"$cur\" == -* ]] ||\n";
    s += "  case \"$opt\" in\n" + body + "  esac\n";
  }
  s += "  if [[ \"$cur\" == -* ]]; then\n";
  s += "    COMPREPLY=($(compgen -W " + Quoted(OptionWords(p)) + " -- \"$cur\"))\n";
  s += "  fi\n";
  s += "  return 0\n";
  s += "}\n\n";
  // Command names hold blanks: each is given back quoted as typed so far
  // (in ' or "), or with its blanks escaped; any letter case matches.
  s += "# The command names that begin with $1, quoted for the command line.\n";
  s += f + "_names() {\n";
  s += "  local cur=\"$1\" q=\"\" name\n";
  s += "  case \"$cur\" in\n";
  s += "    \\'*) q=\"'\"; cur=\"${cur:1}\" ;;\n";
  s += "    \\\"*) q='\"'; cur=\"${cur:1}\" ;;\n";
  s += "    *) cur=\"${cur//\\\\/}\" ;;\n";
  s += "  esac\n";
  s += "  for name in \"${" + f + "_commands[@]}\"; do\n";
  s += "    if [[ \"${name,,}\" == \"${cur,,}\"* ]]; then\n";
  s +=
      "      if [ -n \"$q\" ]; then COMPREPLY+=(\"$q$name$q\"); else COMPREPLY+=(\"$(printf '%q' \"$name\")\"); fi\n";
  s += "    fi\n";
  s += "  done\n";
  s += "}\n\n";
  if (HasPresets(p)) {
    s += "# The names of the presets, as the program lists them, each after $1.\n";
    s += f + "_presets() {\n";
    s += "  \"${COMP_WORDS[0]:-" + std::string(p.name) + "}\" --preset 2>/dev/null |\n";
    s += "    sed -n \"s/^  \\([^ ][^ ]*\\) .*/${1:-}\\1/p\"\n";
    s += "}\n\n";
  }
  s += "complete -F " + f + " " + p.name + "\n";
  return s;
}

std::string ZshCompletion(const Program& p, const std::vector<std::string>& commands) {
  const std::string f = "_" + Ident(p.name);
  std::string s;
  s += "#compdef " + std::string(p.name) + "\n";
  s += "# zsh completion for " + std::string(p.name) +
       ", written from its option table by mkcompletion; do not edit.\n\n";
  if (!Pattern(p, Value::Commands, Arg::Required).empty() ||
      !Pattern(p, Value::Commands, Arg::Optional).empty()) {
    s += f + "_commands() {\n  local -a names\n  names=(";
    for (const std::string& c : commands) s += "\n    " + Quoted(c);
    s += "\n  )\n  compadd -M 'm:{a-zA-Z}={A-Za-z}' -a names\n}\n\n";
  }
  if (HasPresets(p)) {
    // The presets as the program lists them, and a file or preset:NAME.
    s += f + "_presets() {\n  local -a names\n";
    s += "  names=(${(f)\"$(${words[1]:-" + std::string(p.name) +
         "} --preset 2>/dev/null | sed -n 's/^  \\([^ ][^ ]*\\) .*/\\1/p')\"})\n";
    s += "  compadd \"$@\" -a names\n}\n\n";
    s += f + "_file_or_preset() {\n";
    s += "  _alternative 'files:file:_files' 'presets:preset:" + f + "_presets -P preset\\:'\n}\n\n";
  }
  s += f + "() {\n  _arguments -s -S";
  for (size_t i = 0; i < p.option_count; ++i) {
    const OptionSpec& o = p.options[i];
    std::string action;
    switch (ValueKind(o)) {
      case Value::Files: action = "_files"; break;
      case Value::Commands: action = f + "_commands"; break;
      case Value::Words: action = "(" + Words(o) + ")"; break;
      case Value::Presets: action = f + "_presets"; break;
      case Value::FilesOrPresets: action = f + "_file_or_preset"; break;
      case Value::Free: action = " "; break;
    }
    std::string value;
    if (o.arg == Arg::Required) value = ":" + std::string(o.arg_name) + ":" + action;
    if (o.arg == Arg::Optional) value = "::" + std::string(o.arg_name) + ":" + action;
    const std::string equals = o.arg == Arg::None ? "" : "=";
    const std::string desc = "[" + ZshDescription(o.help) + "]";
    const std::string exclusive = o.immediate ? "(- *)" : "";
    std::string spec = exclusive + "--" + o.name + equals + desc + value;
    s += " \\\n    " + Quoted(spec);
    if (o.letter) s += " \\\n    " + Quoted(exclusive + "-" + std::string(1, o.letter) + desc + value);
  }
  if (p.screen_operands > 0) s += " \\\n    " + Quoted("*:" + std::string(p.operands) + ": ");
  s += "\n}\n\n" + f + " \"$@\"\n";
  return s;
}

}  // namespace apps
