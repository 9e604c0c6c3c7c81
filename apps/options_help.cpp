/*
 * Checks a help source against the key map, and prints the pages of a compiled help file as framed
 * text. Both options first settle two spellings of the file's name, a DOS one to open it and a
 * UTF-8 one for messages. They then read inside a callback run on the machine, which fills a
 * result held outside it, and print that result only after the callback has returned 0. Text from
 * the key data and help pages is in code page 437 and is converted on its way out.
 */
#include "apps/options_help.h"

#include <cstdlib>
#include <string>

#include "apps/keymap_cli.h"
#include "console/screen.h"
#include "helpc/helpcheck.h"
#include "helpc/helpfile.h"
#include "helpc/layout.h"
#include "keydata/commands.h"
#include "keydata/keylist.h"
#include "keydata/keymaptext.h"
#include "pc/cp437.h"
#include "pc/crt.h"
#include "pc/files.h"
#include "pc/machine.h"

namespace apps {
namespace {

std::string Utf8(std::string_view cp437) { return pc::Cp437ToUtf8(cp437); }

// The result is still in code page 437, so callers pass it through Utf8 before printing. A command
// whose name is null or empty is shown by its number alone.
std::string CommandLabel(int code) {
  std::string s = std::to_string(code);
  const char* name = keydata::CommandName(code);
  if (name != nullptr && *name != '\0') s += std::string(" ") + name;
  return s;
}

// One line of a page inside its frame: "|" text padded to 70 "|", the key
// texts between 0x02 and 0x03 shown reversed or in brackets.
std::string FramedLine(const std::string& cp437, bool highlight) {
  std::string out = "|";
  size_t width = 0;
  for (char ch : cp437) {
    uint8_t b = static_cast<uint8_t>(ch);
    if (b == 0x02 || b == 0x03) {
      // The escape sequences take no column and skip the width count, while brackets take one
      // each. A line of 68 characters and two marks thus gets two spaces of padding when
      // highlighted and none with brackets.
      if (highlight) {
        out += b == 0x02 ? "\x1b[7m" : "\x1b[27m";
        continue;
      }
      out += b == 0x02 ? '[' : ']';
    } else {
      pc::AppendUtf8(out, pc::Cp437ToUnicode(b));
    }
    ++width;
  }
  while (width < helpc::kLineWidth) {
    out += ' ';
    ++width;
  }
  return out + "|";
}

// Takes the title in code page 437, where one byte is one column, because size() measures the
// width; convert the finished border, not the title. A 20-byte title gives 25 bytes, then 46
// dashes up to 71 and the closing "+", 72 in all like a framed line.
std::string Border(const std::string& title) {
  std::string s = "+";
  if (!title.empty()) s += "-- " + title + " ";
  while (s.size() < helpc::kLineWidth + 1) s += '-';
  return s + "+";
}

}  // namespace

int CheckHelpOption(const Program& p, const Parsed& parsed, Io& io) {
  const std::string* given = parsed.Value("check-help");
  std::string dir;
  if (!ExeDirectory(p, parsed, io, &dir)) return base::kTrouble;
  // Without FILE, the help source beside KV.EXE, as --import compiles it.
  // FILE is a host path as given; KV.TXT is the DOS program's own name.
  bool named = given != nullptr && !given->empty();
  std::string file = dir + "KV.TXT";
  std::string file_utf8 = named ? *given : Utf8(file);
  if (named && !ToDosName(p, io, file_utf8, &file)) return base::kTrouble;
  helpc::HelpCheck result;
  int code = WithKeyMap(p, parsed, io, [&](const std::string&, const keydata::CommandSet& table) {
    int e = 0;
    // A read error comes back through e and ends the run here; what the check itself finds stays
    // in result for the code after the callback.
    result = helpc::CheckHelpSourceNamed(table, file, &e);
    if (e != 0) {
      std::fprintf(io.err, "%s: cannot read the help source %s: %s\n", p.name, file_utf8.c_str(),
                   pc::FileFailureText(e).c_str());
      return base::kTrouble;
    }
    return 0;
  });
  if (code != 0) return code;
  for (const helpc::HelpFinding& f : result.Findings)
    std::fprintf(io.out, "%s:%u: %s\n", file_utf8.c_str(), static_cast<unsigned>(f.Line),
                 Utf8(f.Text).c_str());
  // Tested after the findings are printed, so those gathered before the failure still appear, but
  // the exit code is trouble rather than found.
  if (!result.Failure.empty()) {
    std::fprintf(io.err, "%s: %s: %s\n", p.name, file_utf8.c_str(), Utf8(result.Failure).c_str());
    return base::kTrouble;
  }
  // Commands without a section are only reported: with no findings the exit code is still 0.
  if (!result.WithoutSection.empty()) {
    std::string list;
    for (int c : result.WithoutSection) list += (list.empty() ? "" : ", ") + CommandLabel(c);
    std::fprintf(io.out, "%s: %zu commands with keys have no help section: %s\n", file_utf8.c_str(),
                 result.WithoutSection.size(), Utf8(list).c_str());
  }
  return result.Findings.empty() ? base::kDone : base::kFound;
}

int ShowHelpOption(const Program& p, const Parsed& parsed, Io& io) {
  const std::string* command = parsed.Value("show-help");
  const std::string* hlp = parsed.Value("hlp");
  std::string dir;
  // Runs even when --hlp names the file, so a bad --exe path ends the run either way.
  if (!ExeDirectory(p, parsed, io, &dir)) return base::kTrouble;
  // Without --hlp, the help file beside KV.EXE.
  std::string file = dir + "KV.HLP";
  std::string file_utf8 = hlp != nullptr ? *hlp : Utf8(file);
  if (hlp != nullptr && !ToDosName(p, io, file_utf8, &file)) return base::kTrouble;
  // -1 asks for the sections of all commands. An unknown command must therefore return early
  // below, or its negative code would be taken as that request.
  int code = -1;
  if (command != nullptr && !command->empty()) {
    code = keydata::FindCommand(*command);
    if (code < 0) {
      std::fprintf(io.err, "%s: no command has the code or name %s%s\n", p.name, command->c_str(),
                   keydata::CommandNameHint(pc::Utf8ToCp437(*command)).c_str());
      return base::kTrouble;
    }
  }
  helpc::HelpFileView view;
  int run = RunBatch(p, io, [&] {
    int err = 0;
    view = helpc::ReadHelpFileNamed(file, code, &err);
    if (err != 0) {
      // A missing help file is made by the update; say how.
      bool missing = err == pc::kFileNotFound || err == pc::kPathNotFound;
      std::fprintf(io.err, "%s: cannot read the help file %s: %s%s\n", p.name, file_utf8.c_str(),
                   pc::FileFailureText(err).c_str(),
                   missing ? "; the update makes it from KV.TXT: W on the installer's screen, "
                             "or --import FILE, or --preset PRESET"
                           : "");
      return base::kTrouble;
    }
    return 0;
  });
  if (run != 0) return run;
  const bool highlight = io.highlight;
  for (const helpc::HelpSection& s : view.Sections) {
    for (size_t n = 0; n < s.Pages.size(); ++n) {
      std::string title = "help of " + CommandLabel(s.Code) + ", page " + std::to_string(n + 1) + " of " +
                          std::to_string(s.Pages.size());
      std::fprintf(io.out, "%s\n", Utf8(Border(title)).c_str());
      for (const std::string& line : s.Pages[n].Lines)
        std::fprintf(io.out, "%s\n", FramedLine(line, highlight).c_str());
      std::fprintf(io.out, "%s\n", Border("").c_str());
    }
  }
  for (const std::string& d : view.Damage)
    std::fprintf(io.err, "%s: %s: %s\n", p.name, file_utf8.c_str(), d.c_str());
  // Damage is reported after the pages that could be read, and decides the exit code before the
  // tests for empty sections, so a damaged file is not reported as merely lacking help.
  if (!view.Damage.empty()) return base::kTrouble;
  if (code >= 0 && view.Sections.empty()) {
    std::fprintf(io.err, "%s: %s has no help for command %s\n", p.name, file_utf8.c_str(),
                 Utf8(CommandLabel(code)).c_str());
    return base::kFound;  // as grep: nothing there
  }
  if (view.Sections.empty()) {
    std::fprintf(io.err, "%s: %s has no help for any command\n", p.name, file_utf8.c_str());
    return base::kTrouble;  // no help file at all
  }
  return 0;
}

}  // namespace apps
