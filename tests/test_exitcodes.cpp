// The exit status of every option of voltkeys, as diff and grep have it:
// 0 nothing found, no difference, done; 1 found (a difference, a collision,
// a problem of the help source, an import refused); 2 trouble (a file that
// cannot be read or written, a bad line, a bad argument, a usage error).
// --which and --show-help COMMAND answer as grep: 0 when there is
// something, 1 when there is nothing.  Every message of trouble names the
// program and what it could not do.  (voltenv's are in test_envcli.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/optionrun.h"
#include "tools/kvexe.h"

using namespace testing_kv;

namespace {

const char kAssignments[] =
    "0   <Lft>      <CtrlS>   # Character left\n"
    "1   <Rgt>      <CtrlD>   # Character right\n"
    "5   <Dn>                 # Line down\n"
    "52  <CtrlK>B   <F7>      # Begin block\n"
    "53  <CtrlK>K             # End block\n";

// A help source whose references all have keys, and one that names the
// key of Set marker 0 (62), which has none.
const char kHelp[] =
    "@0\r\nLeft is \x10"
    "0.\r\n@52\r\nBlock with \x10"
    "52.\r\n";
const char kBadHelp[] =
    "@0\r\nLeft is \x10"
    "0.\r\n@62\r\nMarker with \x10"
    "62.\r\n";

// The editor's directory: KV.EXE and KV.TXT, texts to import and compare,
// and the KV.HLP that an update of the same keys writes.
struct Fixture {
  TempDir dir;
  Fixture() {
    keydata::KeyList list;
    std::string error;
    EXPECT_TRUE(tools::ParseAssignments(kAssignments, &list, &error)) << error;
    WriteFile(dir / "KV.EXE", SimpleExe(list));
    WriteFile(dir / "KV.TXT", kHelp);
    WriteFile(dir / "BADHELP.TXT", kBadHelp);
    WriteFile(dir / "same.txt", "Begin block = <CtrlK>B <F7>\n");
    WriteFile(dir / "change.txt", "Begin block = <CtrlK>B <F9>\n");
    WriteFile(dir / "collide.txt", "Line down = <CtrlK>\n");
    WriteFile(dir / "bad.txt", "Begin block = <CtrlK>B <Nope>\n");
    WriteFile(dir / "BROKEN.HLP", std::string(100, '\x7f'));
    OptionRun update = RunVoltkeysOptions(dir.path, {"--import", "same.txt"});
    EXPECT_EQ(update.code, 0) << update.err;
  }
};

struct Case {
  std::vector<std::string> args;
  int code;
  const char* err;  // a piece of stderr ("" for none at all)
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " [" + a + "]";
    SCOPED_TRACE(shown);
    Fixture f;
    // "@/" stands for the fixture's directory, for the options that write
    // to host paths (--sheet), which the test's own directory is not.
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a.rfind("@/", 0) == 0 ? f.dir / a.substr(2) : a);
    OptionSetup setup;
    setup.self = VOLTKEYS_BIN;  // the presets installed beside it
    OptionRun r = RunVoltkeysOptions(f.dir.path, args, setup);
    EXPECT_EQ(r.code, c.code) << r.err;
    if (*c.err == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // Trouble is said, after the program's name (the lines of a text
    // that cannot be read go before, as FILE:LINE: why).
    if (r.code == 2) {
      EXPECT_TRUE(r.err.rfind("voltkeys: ", 0) == 0 || r.err.find("\nvoltkeys: ") != std::string::npos)
          << r.err;
    }
  }
}

}  // namespace

TEST(ExitCodes, HelpVersionAndUsage) {
  RunCases({
      {{"--help"}, 0, ""},
      {{"--version"}, 0, ""},
      {{"--nope"}, 2, "voltkeys: unknown option --nope"},
      {{"--list", "extra"}, 2, "unexpected argument extra"},
      {{"--which"}, 2, "--which needs KEYS"},
      {{"--dry-run"}, 2, "--dry-run goes only with --import"},
      {{"--changed", "same.txt"}, 2, "--changed goes only with --export or --sheet"},
      {{"--list", "--changed", "same.txt"}, 2, "--changed goes only with --export or --sheet"},
      {{"--export", "--changed"}, 2, "--changed needs BASE"},
      {{"--describe", "--json"}, 2, "--json goes only with"},
      {{"--key-names", "--exe", "KV.EXE"}, 2, "--exe goes only with"},
      {{"--sheet", "@/keys.html", "--layout", "xx"}, 2, "--layout xx is none of us, uk, de, fr"},
  });
}

TEST(ExitCodes, Queries) {
  RunCases({
      {{"--list"}, 0, ""},
      {{"--list", "--json"}, 0, ""},
      {{"--list", "--exe", "NONE.EXE"}, 2, "NONE.EXE"},
      {{"--list", "--keys", "bad.txt"}, 2, "bad.txt:1:"},
      {{"--check"}, 0, ""},
      {{"--check", "--json"}, 0, ""},
      {{"--check", "--keys", "collide.txt"}, 1, ""},
      {{"--check", "--keys", "collide.txt", "--json"}, 1, ""},
      {{"--check", "--keys", "bad.txt"}, 2, "bad.txt:1:"},
      {{"--check", "--exe", "NONE.EXE"}, 2, "NONE.EXE"},
      {{"--which", "<CtrlK>B"}, 0, ""},   // bound
      {{"--which", "<CtrlK>"}, 0, ""},    // shadows <CtrlK>B and <CtrlK>K
      {{"--which", "<CtrlK>BX"}, 0, ""},  // shadowed by <CtrlK>B
      {{"--which", "<F9>"}, 1, ""},       // free
      {{"--which", "<F9>", "--json"}, 1, ""},
      {{"--which", "<CtrlK>", "--json"}, 0, ""},
      {{"--which", "<Nope>"}, 2, "<Nope>"},
      {{"--which", "<F9>", "--exe", "NONE.EXE"}, 2, "NONE.EXE"},
      {{"--diff", "same.txt"}, 0, ""},
      {{"--diff", "KV.EXE"}, 0, ""},
      {{"--diff", "change.txt"}, 1, ""},
      {{"--diff", "change.txt", "--json"}, 1, ""},
      {{"--diff", "same.txt", "--json"}, 0, ""},
      {{"--diff", "bad.txt"}, 2, "bad.txt:1:"},
      {{"--diff", "none.txt"}, 2, "none.txt"},
      {{"--free"}, 0, ""},
      {{"--free", "<CtrlK>", "--json"}, 0, ""},
      {{"--free", "--exe", "NONE.EXE"}, 2, "NONE.EXE"},
      {{"--free", "<Nope>"}, 2, "<Nope>"},
      {{"--key-names"}, 0, ""},
      {{"--key-names", "--json"}, 0, ""},
      // --describe reads the map before it asks for a terminal (which is
      // held in test_pty.cpp: 1 without one, as the screen run).
      {{"--describe", "--exe", "NONE.EXE"}, 2, "NONE.EXE"},
      {{"--describe", "--keys", "bad.txt"}, 2, "bad.txt:1:"},
      {{"--describe", "--enhanced", "--keys", "none.txt"}, 2, "none.txt"},
  });
}

TEST(ExitCodes, Writers) {
  RunCases({
      {{"--export"}, 0, ""},
      {{"--export", "out.txt"}, 0, ""},
      {{"--export", "no/such/dir/out.txt"}, 2, "no/such/dir/out.txt"},
      {{"--export", "--exe", "NONE.EXE"}, 2, "NONE.EXE"},
      {{"--export", "--changed", "same.txt"}, 0, ""},
      {{"--export", "out.txt", "--changed", "change.txt"}, 0, ""},
      {{"--export", "--changed", "KV.EXE"}, 0, ""},
      {{"--export", "--changed", "preset:cua"}, 0, ""},
      {{"--export", "--changed", "bad.txt"}, 2, "bad.txt:1:"},
      {{"--export", "--changed", "none.txt"}, 2, "none.txt"},
      {{"--export", "--changed", "preset:nope"}, 2, "there is no preset nope"},
      {{"--import", "change.txt", "-q"}, 0, ""},
      {{"--import", "change.txt", "--dry-run"}, 0, ""},
      {{"--import", "collide.txt"}, 1, "collision"},
      {{"--import", "collide.txt", "--dry-run"}, 1, "collision"},
      {{"--import", "bad.txt"}, 2, "bad.txt:1:"},
      {{"--import", "none.txt"}, 2, "none.txt"},
      {{"--import", "change.txt", "--exe", "NONE.EXE"}, 2, "NONE.EXE"},
      {{"--map"}, 0, ""},
      {{"--map", "--exe", "NONE.EXE"}, 2, "NONE.EXE"},
      {{"--sheet", "@/keys.html"}, 0, ""},
      {{"--sheet", "@/no/such/dir/keys.html"}, 2, "no/such/dir/keys.html"},
      {{"--sheet", "@/KV.EXE"}, 2, "KV.EXE"},
      {{"--sheet", "@/keys.html", "--changed", "change.txt"}, 0, ""},
      {{"--sheet", "@/keys.html", "--changed", "bad.txt"}, 2, "bad.txt:1:"},
      {{"--sheet", "@/keys.html", "--changed", "none.txt"}, 2, "none.txt"},
      {{"--sheet", "@/keys.html", "--layout", "de", "--enhanced"}, 0, ""},
      {{"--map", "--enhanced"}, 0, ""},
      {{"--preset"}, 0, ""},
      {{"--preset", "nope"}, 2, "there is no preset nope"},
      {{"--preset", "default", "--dry-run"}, 0, ""},
      {{"--preset", "default", "-q"}, 0, ""},
  });
}

TEST(ExitCodes, HelpSourceAndHelpFile) {
  RunCases({
      {{"--check-help"}, 0, ""},
      {{"--check-help", "BADHELP.TXT"}, 1, ""},
      {{"--check-help", "NONE.TXT"}, 2, "NONE.TXT"},
      {{"--check-help", "--exe", "NONE.EXE"}, 2, "NONE.EXE"},
      {{"--show-help"}, 0, ""},
      {{"--show-help", "Begin block"}, 0, ""},
      {{"--show-help", "52"}, 0, ""},
      {{"--show-help", "Line down"}, 1, "KV.HLP has no help for command 5 Line down"},
      {{"--show-help", "No such command"}, 2, "No such command"},
      {{"--show-help", "--hlp", "BROKEN.HLP"}, 2, "BROKEN.HLP"},
      {{"--show-help", "--hlp", "NONE.HLP"}, 2, "NONE.HLP"},
  });
}
