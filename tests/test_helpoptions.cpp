// voltkeys --check-help and --show-help, run as the command line runs them,
// in a scratch directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/options_voltkeys.h"
#include "console/prompts.h"
#include "helpc/helpfile.h"
#include "keyinst/helpstatus.h"
#include "keydata/commands.h"
#include "keydata/keylist.h"
#include "tests/caught.h"
#include "tests/harness.h"
#include "tests/optionrun.h"
#include "tools/setup.h"

using namespace testing_kv;

namespace {

// voltkeys with args, in dir.
OptionRun Voltkeys(const std::string& dir, const std::vector<std::string>& args, bool highlight = false) {
  // highlight stands in for output going to a terminal. It defaults to false, so the tests compare
  // plain text with key names in brackets unless they ask for reversed ones.
  OptionSetup setup;
  setup.highlight = highlight;
  return RunVoltkeysOptions(dir, args, setup);
}

// Splits at '\n' and drops it, keeping any '\r'. A final newline adds no empty entry, so "a\n"
// gives one line and "" gives none, while an empty line in the middle is kept. The line counts in
// the tests rely on this.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> v;
  for (size_t at = 0; at < s.size();) {
    size_t nl = s.find('\n', at);
    // Without a closing newline nl is npos, and the huge count that results is cut by substr at
    // the end of s.
    v.push_back(s.substr(at, nl - at));
    at = nl == std::string::npos ? s.size() : nl + 1;
  }
  return v;
}

// Commands 0 and 1 with a primary key, 2 with both, the others with none.
std::string FixtureExe() {
  // The explicit length 2 is needed: built from a plain literal, "\0K" would stop at its zero byte
  // and come out empty. Command 2 is listed twice, and the first entry is its primary key, shown
  // later as <CtrlLft>, the second its secondary, <CtrlA>.
  return SimpleExe(MakeList(
      {{std::string("\0K", 2), 0}, {std::string("\0M", 2), 1}, {std::string("\0s", 2), 2}, {"\x01", 2}}));
}

// The help file of source compiled with the keys of the KV.EXE in dir.
void CompileIn(const std::string& dir) {
  RunResult r;
  // Static, so that the lambda below can use it without a capture.
  static keydata::CommandSet table;
  RunIn(
      r,
      [] {
        // The order matters: the table is set up, then filled from the key list while the EXE is
        // still open, and the compile then takes its key names from it. A failed open returns 3,
        // which the check after the run reports with the screen.
        tools::StartAsInstaller(table);
        pc::DosFile exe;
        if (pc::FileOpen(exe, "KV.EXE", pc::OpenMode::Read) != 0) return 3;
        keydata::AreaReader reader;
        keydata::StartAreaReader(reader, exe, "KV.EXE");
        keydata::DecodeKeyList(keydata::ReadInstallationArea(reader).Value.List, table);
        pc::FileClose(exe);
        keyinst::CompileHelpOnScreen(table, "KV.HLP");
        return 0;
      },
      dir);
  // A failure here returns from this helper alone; the calling test is marked failed but goes on.
  ASSERT_EQ(r.code, 0) << term::ScreenText(r.m);
}

}  // namespace

TEST(CheckHelp, OneOfEachFinding) {
  TempDir d;
  WriteFile(d / "KV.EXE", FixtureExe());
  // The literals are broken after \x10 and \x13 because a hex escape takes every hex digit that
  // follows, so "\x100" would be one escape. \x10 refers to a command's primary key and \x13 to
  // its secondary one. The numbers at the right are the source lines the findings must name.
  std::string src =
      "@0\r\n"  // 1
      "Left is \x10"
      "0, down \x10"
      "5.\r\n"  // 2: 5 has no key
      "Bad \x13"
      "300 here.\r\n"                    // 3: an illegal code
      "@\r\n"                            // 4: no code
      "@0 again\r\n"                     // 5: a second section for 0
      + std::string(75, 'q') + "\r\n" +  // 6: cannot be broken
      "@1\r\n";                          // 7: a section too long for the index
  for (int i = 0; i < 1000; ++i) src += std::string(69, 'x') + "\r\n)\r\n";
  // Codes run from 0 to 219, so 220 is the first one out of range.
  src += "@220\r\n";  // 2008: an illegal section code
  WriteFile(d / "KV.TXT", src);
  OptionRun r = Voltkeys(d.path, {"--check-help"});
  // Exit code 1 means findings in the source. The closing summary does not count as one: a run
  // that prints it alone ends with 0, as the next test shows.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  // Findings come in source order with the summary last. Commands 0 and 1 count as having help
  // although their sections are faulty, which leaves command 2 for the summary.
  const std::vector<std::string> expected = {
      "KV.TXT:2: the reference to the primary key of command 5 (Line down) comes out as (None): it has no such key",
      "KV.TXT:3: illegal secondary keystroke code 300",
      "KV.TXT:4: missing command code on input line 4",
      "KV.TXT:5: a second help section for command 0 (Character left); the first begins at line 1, "
      "and the help file keeps only this one",
      "KV.TXT:6: Line 6 cannot be broken for wrap",
      "KV.TXT:7: the help section for command 1 (Character right) is 70067 bytes, more than the index can give "
      "(65535)",
      "KV.TXT:2008: illegal command code on input line 2008",
      "KV.TXT: 1 commands with keys have no help section: 2 Word left",
  };
  EXPECT_EQ(Lines(r.out), expected);

  // The compile stops where the check found its first fatal fault, with
  // the same message.
  WriteFile(d / "KV.TXT",
            "@0\r\nLeft is \x10"
            "0.\r\n" +
                std::string(75, 'q') + "\r\n@\r\n");
  OptionRun one = Voltkeys(d.path, {"--check-help", "KV.TXT"});
  ASSERT_EQ(Lines(one.out).size(), 3u) << one.out;
  EXPECT_EQ(Lines(one.out)[0], "KV.TXT:3: Line 3 cannot be broken for wrap");
  RunResult compile;
  static keydata::CommandSet table;
  RunIn(
      compile,
      [] {
        // No key list is decoded here, as the test looks only at the message about the line.
        tools::StartAsInstaller(table);
        keyinst::CompileHelpOnScreen(table, "KV.HLP");
        return 0;
      },
      d.path);
  EXPECT_EQ(compile.code, 1);
  // 34 characters are the message's 32 and the newline on each side; whatever the screen shows
  // after them is not compared.
  EXPECT_EQ(term::ScreenText(compile.m).substr(0, 34), "\nLine 3 cannot be broken for wrap\n");
}

TEST(CheckHelp, CleanSourcesAndFilesThatAreMissing) {
  TempDir d;
  WriteFile(d / "KV.EXE", FixtureExe());
  struct Case {
    const char* what;
    std::string source;
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  const Case cases[] = {
      {"every command with keys has help",
       "@0\r\n\x10"
       "0\r\n@1\r\n@2\r\n\x13"
       "2\r\n",
       {"--check-help"},
       0,
       ""},
      {"the summary alone",
       "@0\r\nLeft.\r\n",
       {"--check-help=KV.TXT"},
       0,
       "KV.TXT: 2 commands with keys have no help section: 1 Character right, 2 Word left\n"},
  };
  // KV.TXT is rewritten for each case, while KV.EXE and its three commands with keys stay the
  // same.
  for (const Case& c : cases) {
    WriteFile(d / "KV.TXT", c.source);
    OptionRun r = Voltkeys(d.path, c.args);
    EXPECT_EQ(r.code, c.code) << c.what << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
  // A section heading without any text is enough for a command to count as having help.
  WriteFile(d / "OTHER.TXT", "@0\r\n@1\r\n@2\r\n");
  EXPECT_EQ(Voltkeys(d.path, {"--check-help", "OTHER.TXT"}).code, 0);
  // FILE is a host path as given: another case names another file.
  OptionRun lower = Voltkeys(d.path, {"--check-help", "other.txt"});
  EXPECT_EQ(lower.code, 2);
  EXPECT_EQ(lower.err, "voltkeys: cannot read the help source other.txt: No such file or directory\n");
  OptionRun missing = Voltkeys(d.path, {"--check-help", "NONE.TXT"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.err, "voltkeys: cannot read the help source NONE.TXT: No such file or directory\n");
  // A second directory with a valid source, so that the failures below can come only from KV.EXE:
  // first absent, then present without a key area.
  TempDir e;
  WriteFile(e / "KV.TXT", "@0\r\n");
  OptionRun no_exe = Voltkeys(e.path, {"--check-help"});
  EXPECT_EQ(no_exe.code, 2);
  EXPECT_NE(no_exe.err.find("KV.EXE not found"), std::string::npos);
  WriteFile(e / "KV.EXE", "no marker in here");
  OptionRun no_area = Voltkeys(e.path, {"--check-help"});
  EXPECT_EQ(no_area.code, 2);
  EXPECT_EQ(no_area.err, "voltkeys: KV.EXE: Unable to locate keyboard installation area\n");
}

TEST(ShowHelp, PagesFramedAt70WithKeyTextsInBrackets) {
  TempDir d;
  WriteFile(d / "KV.EXE", FixtureExe());
  std::string src =
      "@2\r\n&Words\r\n)Left a word with \x10"
      "2 or \x13"
      "2.\r\n";
  for (int i = 0; i < 15; ++i) src += ")line " + std::to_string(i) + "\r\n";
  // Command 0 comes after command 2 in the source, so the listing of all sections below shows that
  // the output follows command order, not source order.
  src += "@0\r\nOne page.\r\n";
  WriteFile(d / "KV.TXT", src);
  CompileIn(d.path);
  const std::string rule = "+" + std::string(70, '-') + "+";
  // text must be at most 70 characters: the subtraction is unsigned and would wrap to a huge
  // count.
  auto framed = [](const std::string& text) { return "|" + text + std::string(70 - text.size(), ' ') + "|"; };
  auto top = [](const std::string& title) {
    // Padding to 71 and adding the corner gives 72 columns, as wide as rule. The title has room
    // for 66 characters at most.
    std::string s = "+-- " + title + " ";
    return s + std::string(71 - s.size(), '-') + "+";
  };
  // "Words" is centred: (70 - 5) / 2 gives the 32 spaces before it.
  std::vector<std::string> word_left = {top("help of 2 Word left, page 1 of 2"),
                                        framed(std::string(32, ' ') + "Words"),
                                        framed("Left a word with [<CtrlLft>] or [<CtrlA>]."),
                                        framed("line 0")};
  for (int i = 1; i < 13; ++i) word_left.push_back(framed("line " + std::to_string(i)));
  word_left.push_back(rule);
  word_left.push_back(top("help of 2 Word left, page 2 of 2"));
  word_left.push_back(framed("line 13"));
  word_left.push_back(framed("line 14"));
  word_left.push_back(rule);
  // A command can be given by code or by name, and the case of the name does not matter.
  for (const char* command : {"2", "word LEFT"}) {
    OptionRun r = Voltkeys(d.path, {"--show-help", command});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Lines(r.out), word_left) << command;
  }
  // On a terminal the key texts are shown reversed, the frame as wide.
  OptionRun lit = Voltkeys(d.path, {"--show-help", "2"}, true);
  ASSERT_EQ(lit.code, 0);
  // 38 is the visible width of the sentence without brackets; the escape sequences take no columns
  // and must not be counted in the padding.
  EXPECT_EQ(Lines(lit.out)[2], "|Left a word with \x1b[7m<CtrlLft>\x1b[27m or \x1b[7m<CtrlA>\x1b[27m." +
                                   std::string(70 - 38, ' ') + "|");
  // All sections in command order, from a help file named with --hlp.
  std::filesystem::rename(d / "KV.HLP", d / "OTHER.HLP");
  OptionRun all = Voltkeys(d.path, {"--show-help", "--hlp", "OTHER.HLP"});
  EXPECT_EQ(all.code, 0) << all.err;
  std::vector<std::string> expected = {top("help of 0 Character left, page 1 of 1"), framed("One page."),
                                       rule};
  expected.insert(expected.end(), word_left.begin(), word_left.end());
  EXPECT_EQ(Lines(all.out), expected);

  // Command 1 exists but has no section, which gives 1; a command that cannot be identified gives
  // 2.
  OptionRun none = Voltkeys(d.path, {"--show-help", "1", "--hlp=OTHER.HLP"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err, "voltkeys: OTHER.HLP has no help for command 1 Character right\n");
  // KV.HLP is gone by now, yet the error is about the name: the command is looked up before a
  // missing help file is reported.
  OptionRun unknown = Voltkeys(d.path, {"--show-help", "Jump to nowhere"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_EQ(unknown.err, "voltkeys: no command has the code or name Jump to nowhere\n");
  EXPECT_EQ(Voltkeys(d.path, {"--show-help", "220"}).code, 2);
  // The doubled space and swapped letters do not match any name, but are near enough for a
  // suggestion.
  OptionRun near = Voltkeys(d.path, {"--show-help", "word  LFET"});
  EXPECT_EQ(near.code, 2);
  EXPECT_EQ(near.err, "voltkeys: no command has the code or name word  LFET; did you mean \"Word left\"?\n");
}

// --exe and --keys choose the map that --check-help checks against, as they
// do for --list; without FILE the help source beside that KV.EXE is read,
// and --show-help reads the KV.HLP beside it.
TEST(CheckHelp, TheMapOfExeAndKeys) {
  TempDir d;
  std::filesystem::create_directory(d / "ed");
  // Here only command 5 (Line down) has a key; in ed/ 0, 1 and 2 have keys.
  WriteFile(d / "KV.EXE", SimpleExe(MakeList({{"\x05", 5}})));
  WriteFile(d / "KV.TXT",
            "@5\r\nDown is \x10"
            "5.\r\n");
  const std::string ed = d.path + "/ed";
  WriteFile(ed + "/KV.EXE", FixtureExe());
  WriteFile(ed + "/KV.TXT",
            "@0\r\nLeft.\r\n@1\r\nRight.\r\n@2\r\nDown is \x10"
            "5.\r\n");
  WriteFile(d / "down.txt", "Line down = <F5>\n");
  const std::string none5 =
      "ed/KV.TXT:6: the reference to the primary key of command 5 (Line down) comes out as (None): "
      "it has no such key\n";
  const std::string no_section5 = "ed/KV.TXT: 1 commands with keys have no help section: 5 Line down\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  const Case cases[] = {
      {{"--check-help"}, 0, "", ""},
      {{"--check-help", "--exe", "ed/KV.EXE"}, 1, none5, ""},
      {{"--check-help", "ed/KV.TXT"}, 0, no_section5, ""},
      {{"--check-help", "--exe=ed/KV.EXE", "--keys", "down.txt"}, 0, no_section5, ""},
      {{"--check-help", "--keys", "missing.txt"},
       2,
       "",
       "voltkeys: missing.txt: No such file or directory\n"},
      {{"--check-help", "--exe", "none/KV.EXE"}, 2, "", "voltkeys: Executable file none/KV.EXE not found\n"},
  };
  for (const Case& c : cases) {
    OptionRun r = Voltkeys(d.path, c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(r.code, c.code) << shown << r.err;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
  }

  // Only ed gets a KV.HLP. The run inside ed gives the text that --exe from the parent directory
  // must match exactly, and the parent's own lack of one makes the plain run fail.
  CompileIn(ed);
  OptionRun there = Voltkeys(ed, {"--show-help"});
  ASSERT_EQ(there.code, 0) << there.err;
  ASSERT_NE(there.out.find("help of 2 Word left"), std::string::npos) << there.out;
  OptionRun beside = Voltkeys(d.path, {"--show-help", "--exe", "ed/KV.EXE"});
  EXPECT_EQ(beside.code, 0) << beside.err;
  EXPECT_EQ(beside.out, there.out);
  OptionRun here = Voltkeys(d.path, {"--show-help"});
  EXPECT_EQ(here.code, 2);
  // The search starts at 10 to pass the colon after "voltkeys", so the cut falls before the
  // system's reason for the failure.
  EXPECT_EQ(here.err.substr(0, here.err.find(':', 10)), "voltkeys: cannot read the help file KV.HLP");
  OptionRun elsewhere = Voltkeys(d.path, {"--show-help", "--exe", "none/KV.EXE"});
  EXPECT_EQ(elsewhere.err.substr(0, elsewhere.err.find(':', 10)),
            "voltkeys: cannot read the help file none/KV.HLP");
  // --show-help reads no key map: --keys is refused as bad usage.
  EXPECT_EQ(Voltkeys(d.path, {"--show-help", "--keys", "down.txt"}).code, 2);
}

TEST(ShowHelp, TheDemoHelp) {
  TempDir d;
  // The demo files are copied because the compile writes KV.HLP beside them.
  for (const char* name : {"KV.EXE", "KV.TXT"})
    WriteFile(d / name, ReadFile(std::string(DEMO_DIR) + "/" + name));
  CompileIn(d.path);
  OptionRun r = Voltkeys(d.path, {"--show-help"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string hlp = ReadFile(d / "KV.HLP");
  // Pages and lines of the indexed sections: a page end ends a page unless
  // the section end follows it.
  int sections = 0, page_ends = 0, line_ends = 0, pages = 0;
  // The test reads the index itself to get counts that do not depend on the program's reader: 220
  // entries of six bytes, a four-byte offset and a two-byte length, both low byte first. The bytes
  // are taken as unsigned so that values above 127 do not turn negative.
  for (int c = 0; c < 220; ++c) {
    const unsigned char* e = reinterpret_cast<const unsigned char*>(hlp.data()) + 6 * c;
    size_t off = e[0] | (e[1] << 8) | (e[2] << 16) | (size_t(e[3]) << 24), len = e[4] | (e[5] << 8);
    // Offset 0 marks a command without help; a real section cannot begin there, since the index
    // does.
    if (off == 0) continue;
    ++sections;
    // Stops before the section's last byte, its end mark, so that hlp[i + 1] stays inside the
    // section.
    for (size_t i = off; i + 1 < off + len; ++i) {
      page_ends += hlp[i] == '\x0C' && hlp[i + 1] != '\x1A';
      line_ends += hlp[i] == '\x0E';
    }
  }
  // Guards against a nearly empty help file, for which the totals below would agree without
  // showing much.
  ASSERT_GT(sections, 2);
  int lines = 0;
  for (const std::string& line : Lines(r.out)) {
    if (line.rfind("+-- help of ", 0) == 0) ++pages;
    // Every line is 72 columns: 70 and the frame (UTF-8 for CP437 glyphs).
    size_t columns = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a glyph of three bytes
    // counts as one column.
    for (unsigned char ch : line) columns += (ch & 0xC0) != 0x80;
    EXPECT_EQ(columns, 72u) << line;
    // Text lines start with '|', the top and bottom of a frame with '+'.
    lines += line[0] == '|';
  }
  // A section without an inner page end is one page, and each inner page end adds another.
  EXPECT_EQ(pages, sections + page_ends);
  EXPECT_EQ(lines, line_ends);
}

TEST(ShowHelp, DamagedFilesAreReportedWithTheirOffsets) {
  // A good file: command 3's section "ab" 0E 1A at offset 1320.
  std::string good = std::string(1320, '\0') + "ab\x0E\x1A";
  // Command 3's entry is at 3 * 6 = 18. Its offset bytes 28 05 make 0x0528 = 1320, just past the
  // index, and the length at 22 is 4, which ends the file at 1324.
  good[18] = 0x28;
  good[19] = 0x05;
  good[22] = 4;
  // Works on a copy, so each case has its own damage and good stays whole for the last check.
  auto with = [&](auto change) {
    std::string f = good;
    change(f);
    return f;
  };
  struct Case {
    const char* what;
    std::string file;
    std::string damage;
  };
  // Each change breaks one rule. Clearing byte 19 leaves offset 0x28 = 40, inside the index;
  // length 5 ends at 1325, one past the file; 0x7F in byte 21 gives 0x7F000528 = 2130707752, which
  // must be refused without wrapping.
  const Case cases[] = {
      {"short", std::string(100, '\0'), "the file has 100 bytes, fewer than the index of 1320 at offset 0"},
      {"into the index", with([](std::string& f) { f[19] = 0; }),
       "the index entry of command 3 (Word right) (offset 18) points into the index, at offset 40"},
      {"past the end", with([](std::string& f) { f[22] = 5; }),
       "the index entry of command 3 (Word right) (offset 18) gives offset 1320 and length 5, past the end of "
       "the file at offset 1324"},
      {"far past the end", with([](std::string& f) { f[21] = 0x7F; }),
       "the index entry of command 3 (Word right) (offset 18) gives offset 2130707752 and length 4, past the "
       "end of the file at offset 1324"},
      {"no section end", with([](std::string& f) { f[1323] = 'c'; }),
       "the section of command 3 (Word right) at offset 1320 has no section end at offset 1323"},
      {"an early section end", with([](std::string& f) { f[1321] = '\x1A'; }),
       "a section end at offset 1321 inside the section of command 3 (Word right), which the index makes 4 "
       "bytes long"},
      {"a line too long", with([](std::string& f) {
         // 72 characters, the line end and the section end make 74 bytes. The length is set to
         // match, so that the width of the line is the only thing wrong.
         f.replace(1320, 2, std::string(72, 'w'));
         f[22] = 74;
       }),
       "a line of more than 70 characters at offset 1320, in the section of command 3 (Word right)"},
      {"a line without its end", with([](std::string& f) { f[1322] = 'c'; }),
       "a line without its end before the section end at offset 1323, in the section of command 3 (Word right)"},
  };
  TempDir d;
  for (const Case& c : cases) {
    WriteFile(d / "KV.HLP", c.file);
    OptionRun r = Voltkeys(d.path, {"--show-help"});
    EXPECT_EQ(r.code, 2) << c.what;
    EXPECT_EQ(r.err, "voltkeys: KV.HLP: " + c.damage + "\n") << c.what;
  }
  WriteFile(d / "KV.HLP", good);
  OptionRun r = Voltkeys(d.path, {"--show-help", "3"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The top of the frame, the line "ab" and the bottom.
  EXPECT_EQ(Lines(r.out).size(), 3u);
}

TEST(ShowHelp, TheFuzzCorpusNeverCrashesEitherOption) {
  // The corpus holds help sources of every shape, each one read here both
  // as a damaged help file and as a help source.
  TempDir d;
  WriteFile(d / "KV.EXE", FixtureExe());
  int files = 0, damaged = 0;
  for (const auto& entry : std::filesystem::directory_iterator(CORPUS_DIR)) {
    std::string bytes = ReadFile(entry.path().string());
    WriteFile(d / "KV.HLP", bytes);
    WriteFile(d / "KV.TXT", bytes);
    OptionRun show = Voltkeys(d.path, {"--show-help"});
    ASSERT_TRUE(show.code == 0 || show.code == 2) << entry.path();
    // Error text and exit code 2 must go together: no silent failure, and no complaint from a run
    // that succeeds.
    EXPECT_EQ(show.code == 2, !show.err.empty()) << entry.path();
    damaged += show.code == 2;
    OptionRun check = Voltkeys(d.path, {"--check-help"});
    // 2 is not allowed here, because the source and KV.EXE can both be read; faults in the text
    // are findings.
    ASSERT_TRUE(check.code == 0 || check.code == 1) << entry.path();
    ++files;
  }
  // An empty or misplaced corpus would pass the loop without testing anything. The next check
  // makes sure that the damaged-file path is well used.
  EXPECT_GT(files, 20);
  EXPECT_GT(damaged, files / 2);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. The nested #if
// keeps compilers without __has_feature from having to parse a call to it.
#define kSanitized 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define kSanitized 1
#endif
#endif
#ifndef kSanitized
#define kSanitized 0
#endif

// Files that never end: a help file is read no further than its index and
// the sections it names, a help source no further than 4 GiB, and a line
// that cannot be broken is told once however long it is.
TEST(HelpOptions, FilesThatNeverEnd) {
  TempDir d;
  WriteFile(d / "KV.EXE", FixtureExe());
  // The index reads as zeros, so every offset says there is no section and nothing beyond the
  // index need be read.
  OptionRun zero = Voltkeys(d.path, {"--show-help", "--hlp", "/dev/zero"});
  EXPECT_EQ(zero.code, 2);
  EXPECT_EQ(zero.err, "voltkeys: /dev/zero has no help for any command\n");
  EXPECT_EQ(zero.out, "");
#if !kSanitized
  // The real program in 64 MiB of address space (the sanitizers need more).
  std::string cmd = "cd '" + d.path +
                    "' && (ulimit -v 65536; timeout 20 '" VOLTKEYS_BIN
                    "' --show-help --hlp /dev/zero) >out.txt 2>err.txt; echo $? >rc.txt";
  // This checks the shell alone, whose last command is echo. The program's own exit code goes to
  // rc.txt, where a run stopped by timeout would show 124 instead of 2.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(ReadFile(d / "rc.txt"), "2\n");
  EXPECT_EQ(ReadFile(d / "err.txt"), "voltkeys: /dev/zero has no help for any command\n");
#endif

  OptionRun source = Voltkeys(d.path, {"--check-help", "/dev/zero"});
  EXPECT_EQ(source.code, 2);
  // The finding made before the size limit is reached is still printed, although the run ends with
  // 2.
  EXPECT_EQ(Lines(source.out), std::vector<std::string>{"/dev/zero:1: Line 1 cannot be broken for wrap"});
  EXPECT_EQ(source.err, "voltkeys: /dev/zero: Text help file is larger than 4294967295 bytes\n");

  WriteFile(d / "KV.TXT", "@0\r\n" + std::string(200, 'q') + "\r\n");
  OptionRun line = Voltkeys(d.path, {"--check-help"});
  EXPECT_EQ(line.code, 1);
  ASSERT_GE(Lines(line.out).size(), 1u);
  EXPECT_EQ(Lines(line.out)[0], "KV.TXT:2: Line 2 cannot be broken for wrap");
  // The second search starts one past the first hit, so npos means the message appears once, even
  // for a line of 200 characters that would fill several output lines.
  EXPECT_EQ(line.out.find("cannot be broken", line.out.find("cannot be broken") + 1), std::string::npos)
      << line.out;
}
