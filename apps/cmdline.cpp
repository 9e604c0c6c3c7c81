// The table-driven command line of both programs.
#include "apps/cmdline.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/nearest.h"
#include "base/version.h"
#include "pc/files.h"
#include "pc/machine.h"
#include "term/batch.h"

namespace apps {
namespace {

// Names match in full and by case: an abbreviation such as --ver does not find version. The result
// points into the program's table, so specs can be compared by address later.
const OptionSpec* FindLong(const Program& p, const std::string& name) {
  for (size_t i = 0; i < p.option_count; ++i)
    if (name == p.options[i].name) return &p.options[i];
  return nullptr;
}

// Entries without a short form hold 0 in letter and are passed over, so they can match no
// argument.
const OptionSpec* FindLetter(const Program& p, char letter) {
  for (size_t i = 0; i < p.option_count; ++i)
    if (p.options[i].letter != 0 && p.options[i].letter == letter) return &p.options[i];
  return nullptr;
}

// True when word is one of the blank-separated words of list.
bool InList(const char* list, const char* word) {
  // An option that goes with no other leaves its list null.
  if (list == nullptr) return false;
  size_t n = std::strlen(word);
  for (const char* s = list; *s != '\0';) {
    while (*s == ' ') ++s;
    const char* e = s;
    while (*e != '\0' && *e != ' ') ++e;
    // The length is compared as well as the characters, or "key" would match the start of "keys".
    if (static_cast<size_t>(e - s) == n && std::strncmp(s, word, n) == 0) return true;
    s = e;
  }
  return false;
}

std::string Dashed(const OptionSpec* o) { return std::string("--") + o->name; }

// Picks the leading option among those given and checks that every other one
// goes with it.
void ChooseLead(Parsed& r) {
  // Distinct options with an action that modify none of the others, in the order given; more than
  // one is an error.
  std::vector<const OptionSpec*> leads;
  for (const Given& g : r.given) {
    const OptionSpec* o = g.spec;
    bool modifies = false;
    // Only an option with an action counts as the one modified, so a modifier cannot justify
    // another modifier. An option that has an action itself gives up the lead when its list names
    // another leading option present.
    for (const Given& h : r.given)
      if (h.spec != o && h.spec->action != nullptr && InList(o->with, h.spec->name)) modifies = true;
    if (modifies) continue;
    // Without an action, an option that modifies nothing here cannot run. The message is built
    // from its list: "export sheet" becomes "goes only with --export or --sheet".
    if (o->action == nullptr) {
      std::string need;
      if (o->with != nullptr) {
        for (const char* s = o->with; *s != '\0';) {
          while (*s == ' ') ++s;
          const char* e = s;
          while (*e != '\0' && *e != ' ') ++e;
          if (e > s) {
            if (!need.empty()) need += " or ";
            need += "--" + std::string(s, e);
          }
          s = e;
        }
      }
      r.error = Dashed(o) + (need.empty() ? " cannot be used here" : " goes only with " + need);
      return;
    }
    bool seen = false;
    // A repeated option is still one lead, so giving it twice does not conflict with itself.
    for (const OptionSpec* l : leads) seen = seen || l == o;
    if (!seen) leads.push_back(o);
  }
  if (leads.size() > 1) {
    r.error = Dashed(leads[0]) + " and " + Dashed(leads[1]) + " cannot be used together";
    return;
  }
  // With no lead found, r.lead stays null and the run goes to the screen action.
  if (!leads.empty()) r.lead = leads[0];
}

// The descriptions of --help start in this column, and no line is wider
// than kHelpWidth: a description that does not fit goes on under itself,
// and an option too long for the column has its description on the next
// line.
constexpr size_t kHelpColumn = 24;
constexpr size_t kHelpWidth = 80;

void OptionLine(const OptionSpec& o, FILE* out) {
  std::string line = "  ";
  line += o.letter != 0 ? std::string("-") + o.letter + ", " : "    ";
  line += "--";
  line += o.name;
  if (o.arg == Arg::Required) line += std::string(" ") + o.arg_name;
  if (o.arg == Arg::Optional) line += std::string(" [") + o.arg_name + "]";
  // At least two blanks must separate an option from its description: 22 characters still fit
  // before column 24, while 23 put the description on the next line.
  if (line.size() + 2 > kHelpColumn) {
    std::fprintf(out, "%s\n", line.c_str());
    line.clear();
  }
  line.resize(kHelpColumn, ' ');
  // Tells whether a description word is on the current line yet; line.size() cannot, because the
  // padding already fills 24 columns. A word wider than the remaining 56 columns is then printed
  // alone instead of causing a break before it.
  bool line_empty = true;
  for (const char* s = o.help; *s != '\0';) {
    while (*s == ' ') ++s;
    const char* e = s;
    while (*e != '\0' && *e != ' ') ++e;
    // Only trailing blanks were left, so there is no further word.
    if (e == s) break;
    size_t n = static_cast<size_t>(e - s);
    if (!line_empty && line.size() + 1 + n > kHelpWidth) {
      std::fprintf(out, "%s\n", line.c_str());
      line.assign(kHelpColumn, ' ');
      line_empty = true;
    }
    if (!line_empty) line += ' ';
    line.append(s, n);
    line_empty = false;
    s = e;
  }
  std::fprintf(out, "%s\n", line.c_str());
}

void Synopsis(const Program& p, FILE* out) {
  std::fprintf(out, "Usage: %s [OPTION]...%s%s\n", p.name, p.operands[0] ? " " : "", p.operands);
}

}  // namespace

bool Parsed::Has(const char* name) const {
  for (const Given& g : given)
    if (std::strcmp(g.spec->name, name) == 0) return true;
  return false;
}

// Later occurrences override earlier ones, but only those that carry a value count. The pointer
// leads into given, so it holds only while this Parsed lives and given is unchanged.
const std::string* Parsed::Value(const char* name) const {
  const std::string* v = nullptr;
  for (const Given& g : given)
    if (std::strcmp(g.spec->name, name) == 0 && g.has_value) v = &g.value;
  return v;
}

Parsed ParseCommandLine(const Program& p, const std::vector<std::string>& args) {
  Parsed r;
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_end || a.size() < 2 || a[0] != '-') {
      r.operands.push_back(a);
      continue;
    }
    if (a == "--") {
      options_end = true;
      continue;
    }
    Given g;
    bool inline_value = false;
    std::string shown;  // the option as typed, for messages
    if (a[1] == '-') {
      std::string name = a.substr(2);
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        g.value = name.substr(eq + 1);
        name.resize(eq);
        inline_value = g.has_value = true;
      }
      shown = "--" + name;
      g.spec = FindLong(p, name);
    } else {
      shown = a.substr(0, 2);
      g.spec = FindLetter(p, a[1]);
      if (a.size() > 2) {
        // -xVALUE for an option with a value; grouped letters are not taken.
        if (g.spec != nullptr && g.spec->arg != Arg::None) {
          g.value = a.substr(2);
          inline_value = g.has_value = true;
        } else {
          g.spec = nullptr;
          shown = a;
        }
      }
    }
    if (g.spec == nullptr) {
      r.error = "unknown option " + shown;
      if (a[1] == '-') {
        // The options the typed name begins (--dry for --dry-run), then the
        // one a slip of the hand away (--lsit for --list).
        std::vector<std::string> names, offered;
        for (size_t k = 0; k < p.option_count; ++k) {
          names.push_back(std::string("--") + p.options[k].name);
          if (shown.size() > 2 && names.back().compare(0, shown.size(), shown) == 0)
            offered.push_back(names.back());
        }
        std::string near = base::NearestWord(shown, names);
        if (!near.empty() && std::find(offered.begin(), offered.end(), near) == offered.end())
          offered.push_back(near);
        for (size_t k = 0; k < offered.size(); ++k)
          r.error += (k == 0 ? "; did you mean " : k + 1 == offered.size() ? " or " : ", ") + offered[k];
        if (!offered.empty()) r.error += "?";
      }
      return r;
    }
    if (inline_value && g.spec->arg == Arg::None) {
      r.error = shown + " takes no value";
      return r;
    }
    if (!inline_value && g.spec->arg == Arg::Required) {
      if (i + 1 >= args.size()) {
        r.error = shown + " needs " + g.spec->arg_name;
        return r;
      }
      g.value = args[++i];
      g.has_value = true;
    }
    if (!inline_value && g.spec->arg == Arg::Optional && i + 1 < args.size() &&
        !(args[i + 1].size() > 1 && args[i + 1][0] == '-')) {
      g.value = args[++i];
      g.has_value = true;
    }
    r.given.push_back(g);
    if (g.spec->immediate) {
      r.lead = g.spec;
      return r;
    }
  }
  ChooseLead(r);
  if (!r.error.empty()) return r;
  int max = r.lead != nullptr ? r.lead->max_operands : p.screen_operands;
  // An operand before the option whose value it can be ("mine --show-help")
  // is read as after it, when the option has room for no other.
  if (r.lead != nullptr && r.lead->arg == Arg::Optional && static_cast<int>(r.operands.size()) > max) {
    for (Given& g : r.given)
      if (g.spec == r.lead && !g.has_value) {
        g.value = r.operands.front();
        g.has_value = true;
        r.operands.erase(r.operands.begin());
        break;
      }
  }
  if (static_cast<int>(r.operands.size()) > max) {
    r.error = "unexpected argument " + r.operands[max];
    if (r.lead != nullptr) r.error += " after " + Dashed(r.lead);
  }
  return r;
}

void PrintUsage(const Program& p, FILE* out) {
  Synopsis(p, out);
  std::fprintf(out, "Try '%s --help' for more, or 'man %s'.\n", p.name, p.name);
}

void PrintHelp(const Program& p, FILE* out) {
  Synopsis(p, out);
  std::fprintf(out, "%s\nOptions:\n", p.summary);
  for (size_t i = 0; i < p.option_count; ++i) OptionLine(p.options[i], out);
  // Two blanks of indent plus a field of 22 put this text in the same column as the descriptions
  // above.
  std::fprintf(out, "  %-*s%s\n", static_cast<int>(kHelpColumn - 2), "--",
               "end of the options; what follows is an operand");
  std::fprintf(out, "\n%s\n", p.keys);
  if (p.notes != nullptr) std::fprintf(out, "%s\n", p.notes);
  std::fprintf(out, "Exit status: %s\n",
               p.exit_status != nullptr ? p.exit_status
                                        : "0 ok, 1 an error the program reports, 2 bad usage.");
  std::fprintf(out, "The manual: man %s (from the source tree: man -l man/%s.1).\n", p.name, p.name);
}

// Lists the options that have an action and do not open the screen, in table order. Modifiers are
// left out because they cannot run alone; with nothing to list the hint is empty.
std::string NoTerminalHint(const Program& p) {
  std::string list;
  for (size_t i = 0; i < p.option_count; ++i) {
    const OptionSpec& o = p.options[i];
    if (o.action == nullptr || o.needs_terminal) continue;
    if (!list.empty()) list += ", ";
    list += Dashed(&o);
  }
  if (list.empty()) return "";
  return "without one, these work: " + list;
}

// The machine is local, so its state lasts for this one run and is gone when the exit code is
// returned.
int RunWithoutScreen(const std::function<int()>& entry) {
  pc::Machine m;
  return term::RunWithoutTerminal(m, entry);
}

int RunPlain(Io& io, const std::function<int()>& entry) {
  auto run = [&]() -> int {
    for (const std::string& name : io.given) pc::TakeAsGiven(name);
    return entry();
  };
  return io.plain ? io.plain(run) : RunWithoutScreen(run);
}

int ShowHelp(const Program& p, const Parsed&, Io& io) {
  PrintHelp(p, io.out);
  return 0;
}

int ShowVersion(const Program& p, const Parsed&, Io& io) {
  std::fprintf(io.out, "%s %.*s\n", p.name, static_cast<int>(base::kVersion.size()), base::kVersion.data());
  return 0;
}

int RunCommandLine(const Program& p, const std::vector<std::string>& args, Io& io) {
  Parsed parsed = ParseCommandLine(p, args);
  if (!parsed.error.empty()) {
    std::fprintf(io.err, "%s: %s\n", p.name, parsed.error.c_str());
    PrintUsage(p, io.err);
    return base::kTrouble;
  }
  int code = parsed.lead != nullptr ? parsed.lead->action(p, parsed, io) : p.screen_action(p, parsed, io);
  // Output that could not be written is an error, not a success.
  if (std::fflush(io.out) != 0 || std::ferror(io.out)) {
    int e = errno;
    // A reader that closed its end of a pipe (voltkeys --list | head) has
    // what it wanted: no message, and the status a shell reports for a
    // program that SIGPIPE ended, as every other filter in such a pipe gives.
    if (!io.made.empty()) {
      // The files are written: the exit code says so, and the message that
      // it is only the report that failed (none for a reader that left).
      if (e != EPIPE)
        std::fprintf(io.err, "%s: the update was made (%s); its report could not be printed: %s\n", p.name,
                     io.made.c_str(), std::strerror(e));
      return code;
    }
    if (e == EPIPE) return base::kClosedPipeExit;
    std::fprintf(io.err, "%s: error writing the output: %s\n", p.name, std::strerror(e));
    if (parsed.lead == nullptr) {
      if (code == 0) code = 1;  // the screen run's exit after an error
    } else if (code < base::kTrouble) {
      code = base::kTrouble;  // the options: a write that failed is trouble
    }
  }
  return code;
}

}  // namespace apps
