// The man pages: they render without a warning from man and groff, and each
// one names every option that its program's --help prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>

#include "apps/keynames_cli.h"
#include "apps/options_voltenv.h"
#include "apps/options_voltkeys.h"
#include "base/version.h"
#include "tests/harness.h"

using testing_kv::ReadFile;

namespace {

// Runs a shell command; gives its status and what it wrote to stdout.
int Capture(const std::string& command, std::string& out) {
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  out.clear();
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  return pclose(p);
}

std::string HelpOf(const apps::Program& program) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  apps::PrintHelp(program, out);
  std::fclose(out);
  std::string text(buf, len);
  std::free(buf);
  return text;
}

struct Page {
  const apps::Program* program;
  const char* file;
};

const Page kPages[] = {{&apps::kVoltkeys, MAN_DIR "/voltkeys.1"}, {&apps::kVoltenv, MAN_DIR "/voltenv.1"}};

}  // namespace

TEST(ManPages, RenderWithoutWarnings) {
  std::string ignored;
  if (Capture("command -v man", ignored) != 0) GTEST_SKIP() << "man is not installed";
  for (const Page& p : kPages) {
    SCOPED_TRACE(p.file);
    std::string warnings;
    // man's and groff's diagnostics go to stderr, here swapped onto the pipe.
    int status = Capture(std::string("MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l ") + p.file +
                             " 2>&1 >/dev/null",
                         warnings);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
    std::string text;
    ASSERT_EQ(Capture(std::string("MANWIDTH=80 LC_ALL=C.UTF-8 man -l ") + p.file + " 2>/dev/null", text), 0);
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "FILES", "ENVIRONMENT",
                                "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
      EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  }
}

TEST(ManPages, NameEveryOptionOfHelp) {
  for (const Page& p : kPages) {
    SCOPED_TRACE(p.file);
    std::string page = ReadFile(p.file);
    ASSERT_FALSE(page.empty());
    std::string help = HelpOf(*p.program);
    // The options are the left column of the lines under "Options:".
    std::set<std::string> options;
    std::regex option("(^|[ ,\\[])(--?[A-Za-z][-A-Za-z]*)");
    size_t at = help.find("\nOptions:\n");
    ASSERT_NE(at, std::string::npos);
    for (size_t line = at + 10; line < help.size() && help[line] != '\n';) {
      size_t end = help.find('\n', line);
      std::string left = help.substr(line, std::min<size_t>(end - line, 24));
      for (auto it = std::sregex_iterator(left.begin(), left.end(), option); it != std::sregex_iterator();
           ++it)
        options.insert((*it)[2]);
      line = end + 1;
    }
    ASSERT_TRUE(options.count("--help") && options.count("-V"));
    for (const std::string& o : options) {
      // In roff a minus sign is written \-.
      std::string roff;
      for (char c : o) roff += c == '-' ? std::string("\\-") : std::string(1, c);
      std::regex in_page(std::regex_replace(roff, std::regex("\\\\"), "\\\\") + "([^-A-Za-z]|$)");
      EXPECT_TRUE(std::regex_search(page, in_page))
          << o << " is printed by " << p.program->name << " --help but not described in " << p.file
          << ": an option added to the program's table needs its entry in the OPTIONS section of the man page too";
    }
  }
}

// The page's title line carries the version the program reports.
TEST(ManPages, TitleCarriesTheVersion) {
  for (const Page& p : kPages) {
    std::string page = ReadFile(p.file);
    std::string title = page.substr(0, page.find('\n'));
    std::string version = std::string("\"") + p.program->name + " " + std::string(base::kVersion) + "\"";
    EXPECT_NE(title.find(version), std::string::npos)
        << p.file << ": " << title << " (change the .TH line with base/version.h)";
  }
}

// The KEY NAMES section of voltkeys.1 holds the lines of --key-names.
TEST(ManPages, KeyNamesAreThoseOfTheProgram) {
  std::string page = ReadFile(MAN_DIR "/voltkeys.1");
  size_t section = page.find("\n.SH KEY NAMES\n");
  ASSERT_NE(section, std::string::npos);
  size_t from = page.find("\n.nf\n", section);
  size_t to = page.find("\n.fi\n", section);
  ASSERT_LT(from, to);
  std::string block = page.substr(from + 5, to + 1 - (from + 5));
  // In roff a backslash is written \e and a minus sign \-.
  std::string text;
  for (size_t i = 0; i < block.size(); ++i) {
    if (block[i] == '\\' && i + 1 < block.size() && (block[i + 1] == 'e' || block[i + 1] == '-')) {
      text += block[i + 1] == 'e' ? '\\' : '-';
      ++i;
    } else {
      text += block[i];
    }
  }
  EXPECT_EQ(text, apps::KeyNamesText()) << "copy the output of voltkeys --key-names into the page";
}
