// Every command example of README.md and docs/*.md, run as the text writes
// it.  A ```console block is a session on the demo: each "$ " line is a
// command (a line that ends in a backslash goes on with the next), the
// lines under it the output it shows, compared whole; a line "..." stands
// for any lines, and a line that ends in "..." for any line that begins
// with what comes before.  The commands in a table's rows run too, their
// output not compared.  Each file's sessions run in turn in one copy of
// the demo, as a reader trying them would.  A ```sh block holds the
// commands for the reader's own machine (set-up, installation), which
// cannot run here: each of its lines is one that CI runs, or the package
// list of scripts/deps.sh.  A ```keymap block is a key-map text, which
// voltkeys reads.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/examplerun.h"
#include "tests/harness.h"

using namespace testing_kv;

namespace {

struct Command {
  std::string text;                // as the document writes it, without "$ "
  std::vector<std::string> shows;  // the output lines under it
  int line = 0;                    // where it is in the document
  bool in_table = false;           // a table's command: no output shown, no trouble
};

struct Blocks {
  std::vector<Command> session;                      // the console blocks, in order
  std::vector<std::pair<int, std::string>> machine;  // the lines of the sh blocks
  std::vector<std::string> other_kinds;              // blocks of another kind that hold "$ "
  std::vector<std::pair<int, std::string>> keymaps;  // the ```keymap blocks: key-map texts
};

Blocks BlocksOf(const std::string& text) {
  Blocks b;
  std::istringstream in(text);
  std::string l, kind;
  bool inside = false, go_on = false;
  int start = 0;  // the line of the block's opening fence
  for (int n = 1; std::getline(in, l); ++n) {
    if (l.rfind("```", 0) == 0) {
      inside = !inside;
      kind = inside ? l.substr(3) : "";
      start = n;
      go_on = false;
      continue;
    }
    if (!inside) {
      // A table's commands: a cell that is one `voltkeys ...` or
      // `voltenv ...`, its output not shown.
      std::istringstream cells(l);
      for (std::string cell; l.rfind("| ", 0) == 0 && std::getline(cells, cell, '|');) {
        size_t from = cell.find_first_not_of(' '), to = cell.find_last_not_of(' ');
        if (from == std::string::npos) continue;
        std::string code = cell.substr(from, to - from + 1);
        if (code.size() > 2 && code.front() == '`' && code.back() == '`' &&
            code.find('`', 1) == code.size() - 1 &&
            (code.rfind("`voltkeys ", 0) == 0 || code.rfind("`voltenv ", 0) == 0))
          b.session.push_back({code.substr(1, code.size() - 2), {"..."}, n, true});
      }
      continue;
    }
    if (kind == "keymap") {
      if (b.keymaps.empty() || b.keymaps.back().first != start) b.keymaps.push_back({start, ""});
      b.keymaps.back().second += l + "\n";
    } else if (kind == "sh") {
      if (!l.empty()) b.machine.push_back({n, l});
    } else if (kind == "console") {
      bool command = go_on || l.rfind("$ ", 0) == 0;
      if (go_on) {
        b.session.back().text += "\n" + l;
      } else if (command) {
        b.session.push_back({l.substr(2), {}, n});
      } else if (!b.session.empty()) {
        b.session.back().shows.push_back(l);
      }
      go_on = command && !l.empty() && l.back() == '\\';
    } else if (l.rfind("$ ", 0) == 0) {
      b.other_kinds.push_back(std::to_string(n) + ": " + l);
    }
  }
  return b;
}

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The shown lines against the output, "..." as above.
bool Matches(const std::vector<std::string>& shown, size_t i, const std::vector<std::string>& out, size_t j) {
  if (i == shown.size()) return j == out.size();
  if (shown[i] == "...") {
    for (size_t k = j; k <= out.size(); ++k)
      if (Matches(shown, i + 1, out, k)) return true;
    return false;
  }
  if (j == out.size()) return false;
  const std::string& s = shown[i];
  bool same = s.size() > 3 && s.compare(s.size() - 3, 3, "...") == 0
                  ? out[j].compare(0, s.size() - 3, s, 0, s.size() - 3) == 0
                  : out[j] == s;
  return same && Matches(shown, i + 1, out, j + 1);
}

// The commands that open a screen, and how each is ended.
const std::map<std::string, Screen> kScreens = {
    {"voltenv", Screen::Menu},
    {"cd ~/dos/kv && voltkeys", Screen::Installer},
    {"voltenv --from kvcfgadd.bat", Screen::Menu},
    {"voltkeys --describe", Screen::Describe},
};

std::vector<std::string> Documents() {
  std::vector<std::string> docs = {"README.md"};
  DIR* d = opendir(DOC_SRC "/docs");
  EXPECT_NE(d, nullptr);
  while (dirent* e = d ? readdir(d) : nullptr) {
    std::string name = e->d_name;
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".md") == 0) docs.push_back("docs/" + name);
  }
  if (d) closedir(d);
  std::sort(docs.begin(), docs.end());
  return docs;
}

}  // namespace

TEST(DocExamples, EverySessionRunsAsWrittenOnTheDemo) {
  std::set<std::string> screens_used;
  for (const std::string& doc : Documents()) {
    SCOPED_TRACE(doc);
    Blocks b = BlocksOf(ReadFile(DOC_SRC "/" + doc));
    EXPECT_TRUE(b.other_kinds.empty()) << "a \"$ \" command outside a ```console block: " << b.other_kinds[0];
    Sandbox box;
    for (const Command& c : b.session) {
      SCOPED_TRACE(doc + ":" + std::to_string(c.line) + ": $ " + c.text);
      auto screen = kScreens.find(c.text);
      if (screen != kScreens.end()) {
        screens_used.insert(c.text);
        EXPECT_TRUE(c.in_table || c.shows.empty()) << "a screen's output is not compared";
        EXPECT_EQ(RunScreenCommand(box, c.text, screen->second), 0);
        continue;
      }
      std::string out;
      int status = RunPlainCommand(box, c.text, &out);
      // Status 1 is a finding (a difference, a collision); trouble (2) is
      // an example only where the text shows its message.
      EXPECT_TRUE(status <= 1 || (status == 2 && !c.in_table && !c.shows.empty()))
          << "exit status " << status << ":\n"
          << out;
      std::vector<std::string> got = Lines(out);
      EXPECT_TRUE(Matches(c.shows, 0, got, 0)) << "the text shows:\n"
                                               <<
          [&] {
            std::string s;
            for (const std::string& l : c.shows) s += l + "\n";
            return s;
          }() << "the command printed:\n" << out;
    }
  }
  for (const auto& [command, screen] : kScreens)
    EXPECT_TRUE(screens_used.count(command)) << "no document runs the screen command " << command;
}

// A ```keymap block is a key-map text as the page shows it: read onto the
// demo's map, every line of it is taken.
TEST(DocExamples, EveryKeyMapTextIsRead) {
  for (const std::string& doc : Documents()) {
    for (const auto& [line, text] : BlocksOf(ReadFile(DOC_SRC "/" + doc)).keymaps) {
      SCOPED_TRACE(doc + ":" + std::to_string(line));
      Sandbox box;
      WriteFile(box.work + "/shown.txt", text);
      std::string out;
      int status = RunPlainCommand(box, "voltkeys --check --keys shown.txt", &out);
      EXPECT_LE(status, 1) << out;
      EXPECT_EQ(out.find("not read"), std::string::npos) << out;
    }
  }
}

// The lines of the ```sh blocks: each is run by CI where the same command
// is (the file and the text it holds), or is the apt-get line of the
// packages that scripts/deps.sh installs.
TEST(DocExamples, EveryMachineCommandIsOneThatCiRuns) {
  struct RunBy {
    const char* file;
    const char* holds;
  };
  const std::map<std::string, RunBy> kRunBy = {
      {"scripts/demo.sh", {"scripts/demo.sh", "usage()"}},
      {"scripts/test.sh", {".ci/run", "bash scripts/test.sh"}},
      {"scripts/build-deb.sh", {"scripts/package.sh", "bash scripts/build-deb.sh"}},
      {"sudo apt-get install ./build-deb/korvanix-setup_*.deb",
       {"scripts/package.sh", "build-deb/korvanix-setup_*.deb"}},
      {"cmake -B b -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF",
       {"scripts/package.sh", "cmake -B b -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF"}},
      {"cmake --build b -j \"$(nproc)\"", {"scripts/package.sh", "cmake --build b "}},
      {"sudo cmake --install b", {"scripts/package.sh", "cmake --install b"}},
  };
  // The package lists of deps.sh: the demo's, and the demo's with dpkg-dev.
  std::string deps = ReadFile(DOC_SRC "/scripts/deps.sh");
  size_t at = deps.find("packages=(");
  ASSERT_NE(at, std::string::npos);
  std::string demo = deps.substr(at + 10, deps.find(')', at) - at - 10);
  const std::set<std::string> kAptLines = {"sudo apt-get install " + demo,
                                           "sudo apt-get install " + demo + " dpkg-dev"};
  for (const std::string& doc : Documents()) {
    for (const auto& [line, command] : BlocksOf(ReadFile(DOC_SRC "/" + doc)).machine) {
      SCOPED_TRACE(doc + ":" + std::to_string(line) + ": " + command);
      if (command.rfind("sudo apt-get install ", 0) == 0 && command.find("./") == std::string::npos) {
        EXPECT_TRUE(kAptLines.count(command)) << "the packages of scripts/deps.sh --demo are: " << demo;
        continue;
      }
      auto by = kRunBy.find(command);
      if (by == kRunBy.end()) {
        ADD_FAILURE() << "a command that no CI step runs";
        continue;
      }
      EXPECT_NE(ReadFile(std::string(DOC_SRC) + "/" + by->second.file).find(by->second.holds),
                std::string::npos)
          << by->second.file << " does not hold " << by->second.holds;
    }
  }
}

namespace {

// In dir, a stand-in for each tool that appends its name to calls.
void StandIns(const TempDir& dir, const std::string& calls, const std::vector<std::string>& tools) {
  for (const std::string& tool : tools) {
    std::string stub = dir / tool;
    WriteFile(stub, "#!/bin/sh\necho " + tool + " >>'" + calls + "'\n");
    ASSERT_EQ(chmod(stub.c_str(), 0755), 0);
  }
}

}  // namespace

// The set-up scripts say what they do, and install and build nothing when
// asked: stand-ins for the tools they would run note every call.
TEST(DocExamples, TheSetUpScriptsShowTheirUsageAndBuildNothing) {
  TempDir d;
  std::string calls = d / "calls";
  StandIns(d, calls, {"cmake", "apt-get", "dpkg-query", "sudo", "cpack"});
  for (const char* script : {"demo.sh", "test.sh", "build-deb.sh"}) {
    SCOPED_TRACE(script);
    std::string out = d / "out";
    std::string cmd = "PATH='" + d.path + ":/usr/bin:/bin' bash " DOC_SRC "/scripts/" + script +
                      " --help >'" + out + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadFile(out).rfind(std::string("Usage: scripts/") + script, 0), 0u) << ReadFile(out);
    EXPECT_FALSE(FileExists(calls)) << ReadFile(calls);
  }
}

// test.sh --no-install builds and tests without a look at the packages; an
// argument it does not know stops it at once with 2, before anything runs.
TEST(DocExamples, TestScriptNoInstallChecksNoPackagesAndABadArgumentRunsNothing) {
  TempDir d;
  std::string calls = d / "calls";
  StandIns(d, calls, {"cmake", "ctest", "apt-get", "dpkg-query", "sudo"});
  auto run = [&](const std::string& args) {
    unlink(calls.c_str());
    std::string cmd = "env -u KV_NO_INSTALL PATH='" + d.path +
                      ":/usr/bin:/bin' bash " DOC_SRC "/scripts/test.sh " + args + " >'" + (d / "out") +
                      "' 2>&1";
    return ExitCode(std::system(cmd.c_str()));
  };
  EXPECT_EQ(run("--no-install"), 0) << ReadFile(d / "out");
  EXPECT_EQ(ReadFile(calls), "cmake\ncmake\nctest\n");
  EXPECT_EQ(run("--no-install --bogus"), 2);
  EXPECT_EQ(ReadFile(d / "out"), "test.sh: unknown argument --bogus (scripts/test.sh --help lists them)\n");
  EXPECT_FALSE(FileExists(calls)) << ReadFile(calls);
}

TEST(DocExamples, TheReadmeIsReadInFiveMinutes) {
  std::istringstream in(ReadFile(DOC_SRC "/README.md"));
  size_t words = 0;
  for (std::string w; in >> w;) ++words;
  EXPECT_LE(words, 1600u);
}
