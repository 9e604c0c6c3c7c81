#include "envcfg/cli.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "base/nearest.h"
#include "pc/files.h"

namespace envcfg {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A string or a SET line as typed or pasted: without the blanks before it
// and the line ends after it.  A blank at the end stays: it is a search
// code.
std::string Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return std::string(s);
}

// Takes word (upper case) at s[*i] in any case.
bool TakeWord(std::string_view s, size_t* i, std::string_view word) {
  if (s.size() - *i < word.size() || base::UpCase(s.substr(*i, word.size())) != word) return false;
  *i += word.size();
  return true;
}

// The value of a batch line "SET KVCFG=value": blanks and an @ may stand
// before SET, blanks between SET and KVCFG.  The value runs to the line end,
// trailing blanks and all, as the command interpreter takes it.
bool SetLineValue(std::string_view line, std::string* value) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i < line.size() && line[i] == '@') ++i;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (!TakeWord(line, &i, "SET") || i >= line.size() || !IsBlank(line[i])) return false;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (!TakeWord(line, &i, "KVCFG=")) return false;
  *value = std::string(line.substr(i));
  return true;
}

// The most a batch file that holds a SET KVCFG= line is read: far more than
// any AUTOEXEC.BAT, and a bound on a name such as /dev/zero.
constexpr size_t kBatchFileLimit = 1 << 20;
constexpr int kNoSetLine = -1;
constexpr int kBatchTooLarge = -2;

// The last SET KVCFG= line of a text file, read as DOS reads text: lines end
// in CR LF or LF, and 0x1A ends the file.  0 when found, kNoSetLine when
// there is no such line, kBatchTooLarge past kBatchFileLimit, else a DOS
// error code.  A line longer than any valid one is kept in part; *length is
// the whole length of the value found.
int ReadBatchFile(std::string_view name, std::string* value, size_t* length) {
  pc::DosFile f;
  if (int err = pc::FileOpen(f, name, pc::OpenMode::Read)) return err;
  bool found = false;
  std::string line;
  size_t line_length = 0, read = 0;
  uint8_t last = 0;
  // Enough of a line to tell what it is and that it is too long.
  constexpr size_t kLineKept = 1024;
  for (;;) {
    uint8_t b = 0;
    if (int err = pc::FileReadByte(f, &b)) return err;
    if (b != 0x1A && ++read > kBatchFileLimit) return kBatchTooLarge;
    if (b == '\n' || b == 0x1A) {
      if (last == '\r') {
        if (line.size() == line_length) line.pop_back();
        --line_length;
      }
      std::string v;
      if (SetLineValue(line, &v)) {
        *value = v;
        *length = v.size() + (line_length - line.size());
        found = true;
      }
      line.clear();
      line_length = 0;
      if (b == 0x1A) break;
    } else {
      ++line_length;
      if (line.size() < kLineKept) line += static_cast<char>(b);
    }
    last = b;
  }
  if (int err = pc::FileClose(f)) return err;
  return found ? 0 : kNoSetLine;
}

// Whether writing kvcfgadd.bat keeps a source file whole: true unless the
// source is that same file (by a link, another name) and holds more than
// the one SET KVCFG= line that the file is replaced with (kvcfgadd.bat a
// link to AUTOEXEC.BAT).
bool BatchFileIsOnlyItsLine(const std::string& source) {
  if (!pc::SameFile(source, kBatchFileName)) return true;
  std::string bytes;
  if (pc::ReadWholeFile(source, kBatchFileLimit, &bytes) != 0) return false;
  bytes = bytes.substr(0, bytes.find('\x1A'));
  int lines = 0;
  bool set_line = false;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string v;
    if (line.find_first_not_of(" \t") != std::string::npos) {
      ++lines;
      set_line = SetLineValue(line, &v);
    }
    at = end + 1;
  }
  return lines == 1 && set_line;
}

// A failure's message, its parts put together as a stream writes them.
template <typename... Parts>
base::Status Fail(const Parts&... parts) {
  std::ostringstream text;
  (text << ... << parts);
  return base::Failure(text.str());
}

// The origin of a string, for messages.
std::string Origin(const ConfigSource& source) {
  if (!source.text) return "KVCFG in the environment";
  std::string text = Trimmed(*source.text), v;
  if (SetLineValue(text, &v)) return "the line given";
  return "\"" + text + "\"";
}

const char* SwitchValue(uint8_t on) { return on ? "ON" : "OFF"; }

// The switch coupled to a switch, and the rule that couples them.
const OptionInfo* CoupledWith(const OptionInfo& o, const char** rule) {
  switch (o.key) {
    case 'a':
    case 'b': *rule = "READROW ON needs WRITER_C ON"; return FindOption(o.key == 'a' ? 'b' : 'a');
    case 'c':
    case 'r': *rule = "EDLAST ON needs NONAME ON"; return FindOption(o.key == 'c' ? 'r' : 'c');
    default: return nullptr;
  }
}

}  // namespace

base::Status ReadConfigSource(const ConfigSource& source, std::string& kvcfg, SourceKind* kind) {
  SourceKind ignored;
  if (kind == nullptr) kind = &ignored;
  *kind = SourceKind::Environment;
  if (!source.text) {
    if (!source.environment) {
      return Fail("KVCFG is not set in the environment; give a string or a file");
    }
    kvcfg = Trimmed(*source.environment);
    return {};
  }
  const std::string text = Trimmed(*source.text);
  *kind = SourceKind::SetLine;
  if (SetLineValue(text, &kvcfg)) return {};
  *kind = SourceKind::String;
  if (text.empty()) {  // no name: the current directory would be opened
    kvcfg.clear();
    return {};
  }
  *kind = SourceKind::File;
  size_t length = 0;
  int rc = ReadBatchFile(text, &kvcfg, &length);
  if (rc == 0 && length > kvcfg.size()) {
    // Cut for the reading: its length is the fault, told in full.
    return Fail("the KVCFG string of \"", text, "\" is not valid:\n", "  the string is ", length,
                " characters long, not 35 to 55");
  }
  if (rc == 0) return {};
  if (rc == kNoSetLine) {
    return Fail(text, " holds no SET KVCFG= line");
  }
  if (rc == kBatchTooLarge) {
    return Fail(text, " is larger than ", (kBatchFileLimit >> 20),
                " MiB, more than a batch file with a SET KVCFG= line holds; it is not read");
  }
  bool could_be_string = text.find_first_of("./\\:") == std::string::npos;
  if ((rc == pc::kFileNotFound || rc == pc::kPathNotFound) && could_be_string) {
    *kind = SourceKind::String;
    kvcfg = text;
    return {};
  }
  return Fail(text, ": ", pc::FileFailureText(rc), " (DOS error ", rc, ")");
}

base::Status ReadOptionSet(const ConfigSource& source, OptionSetT& set, std::string* kvcfg_read,
                           SourceKind* kind) {
  std::string kvcfg;
  if (base::Status read = ReadConfigSource(source, kvcfg, kind); !read.Ok()) return read;
  if (kvcfg_read != nullptr) *kvcfg_read = kvcfg;
  std::vector<ConfigProblem> problems = ParseConfigString(kvcfg, set);
  if (problems.empty()) return {};
  std::string message = "the KVCFG string of " + Origin(source) + " is not valid:\n  \"" + kvcfg + "\"";
  for (const ConfigProblem& p : problems) {
    message += "\n  ";
    if (p.position != 0) message += "position " + std::to_string(p.position) + ": ";
    message += p.text;
  }
  return base::Failure(message);
}

base::Status ApplyChanges(OptionSetT& OptionSet, std::string_view list) {
  struct Wanted {
    const OptionInfo* option;
    uint8_t on;
  };
  std::vector<Wanted> wanted;
  std::vector<const OptionInfo*> named;
  size_t i = 0;
  while (i <= list.size()) {
    size_t end = list.find(',', i);
    if (end == std::string_view::npos) end = list.size();
    // Blanks around ',' and '=' are no part of a name, nor of a switch's or
    // the hot key's value; in search codes a blank is a code.
    auto trim = [](std::string_view v) {
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      return v;
    };
    std::string_view item = list.substr(i, end - i);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    i = end + 1;
    if (item.empty()) continue;
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      return Fail("\"", item, "\": a change is NAME=VALUE, as in a=off or hotkey=2");
    }
    std::string_view name = trim(item.substr(0, eq));
    std::string_view value = item.substr(eq + 1);
    const OptionInfo* o = base::UpCase(name) == "SEARCH" ? FindOption('z') : FindOptionByName(name);
    if (o == nullptr) {
      std::vector<std::string> names = {"SEARCH"};
      for (const OptionInfo& known : kOptions) names.push_back(known.name);
      std::string near = base::NearestWord(base::UpCase(name), names);
      if (!near.empty()) {
        return Fail("\"", name, "\" is no option; did you mean ", near, "?");
      }
      return Fail("\"", name, "\" is no option; options are named as READROW or by their key, as a");
    }
    // One change per option: of two, one would be lost without a word.
    if (std::find(named.begin(), named.end(), o) != named.end()) {
      return Fail("\"", item, "\": ", o->name, " is already changed earlier in the list");
    }
    named.push_back(o);
    if (o->kind != OptionKind::SearchCodes) value = trim(value);
    switch (o->kind) {
      case OptionKind::Switch: {
        std::string v = base::UpCase(value);
        bool yes = v == "ON" || v == "YES" || v == "TRUE" || v == "1";
        bool no = v == "OFF" || v == "NO" || v == "FALSE" || v == "0";
        if (!yes && !no) {
          return Fail(o->name, "=", value, ": a switch is on or off (or yes/no, true/false, 1/0)");
        }
        uint8_t on = yes ? 1 : 0;
        if (SwitchOf(OptionSet, *o) != on) ToggleOption(OptionSet, base::UpCase(o->key));
        wanted.push_back({o, on});
        break;
      }
      case OptionKind::HotKey:
        SetHotKey(OptionSet, value);
        if (OptionSet.HOTKEY.view() != value) {
          return Fail(o->name, "=", value, ": the hot-key code is one digit from 1 to 5");
        }
        break;
      case OptionKind::SearchCodes: {
        if (value.size() > kMaxSearchCodes) {
          return Fail(o->name, "=", value, ": at most ", kMaxSearchCodes, " search codes");
        }
        size_t bad = FirstBadSearchCode(value);
        if (!SetSearchCodes(OptionSet, value)) {
          return Fail(o->name, "=", value, ": \"", value[bad],
                      "\" is no search code; the codes are U G W B L, blank, ( ) and 1 to 9");
        }
        break;
      }
    }
  }
  // A coupling may have undone a change made earlier in the list.
  for (size_t w = wanted.size(); w-- > 0;) {
    const Wanted& x = wanted[w];
    bool last = true;
    for (size_t later = w + 1; later < wanted.size(); ++later)
      if (wanted[later].option == x.option) last = false;
    if (!last || SwitchOf(OptionSet, *x.option) == x.on) continue;
    // Only a coupled switch can be undone by another change.
    const char* rule = "";
    const OptionInfo* other = CoupledWith(*x.option, &rule);
    return Fail(x.option->name, "=", SwitchValue(x.on), " does not hold with ", (other ? other->name : ""),
                "=", (other ? SwitchValue(SwitchOf(OptionSet, *other)) : ""), " (", rule, ")");
  }
  return {};
}

std::string ExplainTable(const OptionSetT& set) {
  auto pad = [](std::string s, size_t w) {
    if (s.size() < w) s.append(w - s.size(), ' ');
    return s;
  };
  std::string t = "key  option      value  meaning\n";
  for (const OptionInfo& o : kOptions) {
    std::string value = OptionValue(set, o);
    if (o.kind == OptionKind::SearchCodes) value = "\"" + value + "\"";
    std::string line = pad(std::string(1, o.key), 5) + pad(o.name, 12) + pad(value, 6);
    // The meaning, word by word, from the column after the value; a line
    // full goes on in that column.  (A value of 20 search codes is wider
    // than its column: the meaning starts after it.)
    const size_t column = 24;
    if (line.size() < column - 1) line = pad(line, column - 1);
    bool first = true;
    std::string_view rest = o.meaning;
    while (!rest.empty()) {
      size_t end = rest.find(' ');
      std::string_view word = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (!first && line.size() + 1 + word.size() > kExplainWidth) {
        t += line + "\n";
        line.assign(column - 1, ' ');
        first = true;
      }
      line += " ";
      line += word;
      first = false;
    }
    t += line + "\n";
  }
  return t;
}

base::Result<std::string> RunEnvCommand(const EnvCommand& command) {
  OptionSetT set;
  base::Result<std::string> out;
  auto failed = [&](base::Status why) {
    out.Message = std::move(why.Message);
    return out;
  };
  switch (command.action) {
    case EnvCommand::Explain: {
      if (base::Status read = ReadOptionSet(command.source, set); !read.Ok()) return failed(read);
      out.Value = ConfigLine(set) + "\n" + ExplainTable(set);
      return out;
    }
    case EnvCommand::Print:
      if (base::Status read = ReadOptionSet(command.source, set); !read.Ok()) return failed(read);
      out.Value = ConfigLine(set) + "\n";
      return out;
    case EnvCommand::Set: break;
  }
  if (command.from) {
    if (base::Status read = ReadOptionSet(command.source, set); !read.Ok()) return failed(read);
  } else {
    SetDefaultOptions(set);
  }
  if (base::Status applied = ApplyChanges(set, command.changes); !applied.Ok()) return failed(applied);
  std::string line = ConfigLine(set);
  if (command.print) {
    out.Value = line + "\n";
    return out;
  }
  if (command.from && command.source.text && !BatchFileIsOnlyItsLine(*command.source.text)) {
    return failed(Fail(kBatchFileName, " is read by this run as ", *command.source.text,
                       ", which holds more than a SET KVCFG= line; nothing was written"));
  }
  bool kept = false;
  if (int e = WriteConfigLine(line, &kept))
    return failed(
        Fail(kBatchFileName, ": ", pc::FileFailureText(e), " (DOS error ", e, "); nothing was written"));
  for (const char* l : kClosingLines) out.Value += std::string(l) + "\n";
  if (kept) out.Value += std::string(kBackupLine) + "\n";
  return out;
}

}  // namespace envcfg
