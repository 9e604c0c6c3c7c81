// Every example of the man pages, run as the page writes it, one after the
// other in a copy of the demo (KV.EXE and KV.TXT), as a reader trying them
// in turn would: the commands that open a screen in a pseudo-terminal,
// which ends them with their keys, the others through the shell without a
// terminal.  Two paths stand for places outside the test's reach: the
// package's demo directory and /tmp/kv become directories of the test.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/examplerun.h"
#include "tests/harness.h"

using namespace testing_kv;

namespace {

struct Example {
  const char* command;  // as the page shows it
  int status;           // its exit status on the demo, in this order
  Screen screen;
  const char* shows;  // a piece of its standard output, or ""
};

const Example kVoltkeysExamples[] = {
    {"cd ~/dos/kv && voltkeys", 0, Screen::Installer, ""},
    // The demo's help source names keys that the demo's map leaves free.
    {"voltkeys --check-help", 1, Screen::None, "KV.TXT:19: the reference to the primary key of command 71"},
    {"voltkeys LAPTOP", 0, Screen::Installer, ""},
    {"cp -r /usr/share/doc/korvanix-setup/demo /tmp/kv", 0, Screen::None, ""},
    {"cd /tmp/kv && voltkeys", 0, Screen::Installer, ""},
    {"cp KV.EXE KV.ORG", 0, Screen::None, ""},
    {"voltkeys --export mykeys.txt", 0, Screen::None, ""},
    {"sed -i '/^Begin block =/s/<F7>/<F9>/' mykeys.txt", 0, Screen::None, ""},
    {"voltkeys --check --keys mykeys.txt", 0, Screen::None, "no problems"},
    {"voltkeys --import mykeys.txt", 0, Screen::None, ""},
    {"voltkeys --diff KV.ORG", 1, Screen::None, "+Begin block = <CtrlK>B <F7>"},
    {"voltkeys --show-help \"Begin block\" | less", 0, Screen::None, "help of 52 Begin block, page 1"},
    {"voltkeys --which '<CtrlK>'", 0, Screen::None, "<CtrlK> shadows \"Begin block\" primary <CtrlK>B"},
    {"voltkeys --which 'Ctrl+K B'", 0, Screen::None, "<CtrlK>B bound to \"Begin block\" primary <CtrlK>B"},
    {"voltkeys --sheet keys.html", 0, Screen::None, ""},
};

const Example kVoltenvExamples[] = {
    {"voltenv", 0, Screen::Menu, ""},
    {"cat kvcfgadd.bat >> AUTOEXEC.BAT", 0, Screen::None, ""},
    {"voltenv --explain AUTOEXEC.BAT", 0, Screen::None, "SET KVCFG=11110001111111000110010011011111111U\n"},
    {"voltenv --from kvcfgadd.bat --set enhanced=on,hotkey=2 --print", 0, Screen::None,
     "SET KVCFG=11110001111111000111010012011111111U\n"},
    {"voltenv --from kvcfgadd.bat --set enhanced=on,hotkey=2", 0, Screen::None, "File KVCFGADD.BAT contains"},
    {"voltenv --from kvcfgadd.bat", 0, Screen::Menu, ""},
};

// roff's escapes in the examples, as the page shows them.
std::string Unroff(std::string s) {
  const std::pair<const char*, const char*> escapes[] = {{"\\-", "-"},   {"\\(dq", "\""}, {"\\(aq", "'"},
                                                         {"\\(ga", "`"}, {"\\e", "\\"},   {"\\(ti", "~"}};
  for (const auto& [from, to] : escapes)
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += std::strlen(to))
      s.replace(at, std::strlen(from), to);
  return s;
}

// The commands of a page's EXAMPLES: its bold lines in indented blocks
// (.RS to .RE), a line that ends in a backslash joined to the next as the
// shell joins them.
std::vector<std::string> ExamplesOf(const std::string& page) {
  size_t at = page.find("\n.SH EXAMPLES\n");
  size_t end = page.find("\n.SH ", at + 1);
  std::vector<std::string> commands;
  bool go_on = false, block = false;
  for (size_t line = at + 1; line < end;) {
    size_t next = page.find('\n', line);
    std::string l = page.substr(line, next - line);
    line = next + 1;
    if (l == ".RS" || l == ".RE") block = l == ".RS";
    if (!block || l.rfind(".B ", 0) != 0) continue;
    std::string text = Unroff(l.substr(3));
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    if (go_on) {
      commands.back() += "\n" + text;
    } else {
      commands.push_back(text);
    }
    go_on = !text.empty() && text.back() == '\\';
  }
  return commands;
}

void RunExamples(const char* page_file, const Example* examples, size_t count) {
  std::vector<std::string> page = ExamplesOf(ReadFile(page_file));
  std::vector<std::string> table;
  for (size_t i = 0; i < count; ++i) table.push_back(examples[i].command);
  ASSERT_EQ(page, table)
      << page_file
      << ": the examples of the page and of this test differ; an example added to the page "
         "needs its row here, with its exit status on the demo";
  Sandbox box;
  for (size_t i = 0; i < count; ++i) {
    const Example& e = examples[i];
    SCOPED_TRACE(e.command);
    std::string out;
    int status = e.screen == Screen::None ? RunPlainCommand(box, e.command, &out)
                                          : RunScreenCommand(box, e.command, e.screen);
    EXPECT_EQ(status, e.status) << out;
    EXPECT_NE(out.find(e.shows), std::string::npos) << out;
  }
}

}  // namespace

TEST(ManExamples, VoltkeysRunAsWrittenOnTheDemo) {
  RunExamples(MAN_DIR "/voltkeys.1", kVoltkeysExamples, std::size(kVoltkeysExamples));
}

TEST(ManExamples, VoltenvRunAsWrittenOnTheDemo) {
  RunExamples(MAN_DIR "/voltenv.1", kVoltenvExamples, std::size(kVoltenvExamples));
}
