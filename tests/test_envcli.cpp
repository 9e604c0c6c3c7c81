// The environment utility without its menu: the KVCFG string read back,
// its sources, the list of changes, and whole command-line runs with their
// exit codes and files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "apps/options_voltenv.h"
#include "envcfg/cli.h"
#include "envcfg/menu.h"
#include "envcfg/options.h"
#include "tests/caught.h"
#include "tests/harness.h"

using namespace testing_kv;
using namespace envcfg;

// The option set the cases work on.
static OptionSetT OptionSet;

namespace {

const char kDefaults[] = "11110001111111000110010011011111111U";

// Problems as "position: text" lines, for comparing whole results.
std::string ProblemsOf(std::string_view s) {
  OptionSetT set;
  std::string out;
  for (const ConfigProblem& p : ParseConfigString(s, set))
    out += std::to_string(p.position) + ": " + p.text + "\n";
  return out;
}

// One command-line run of voltenv in dir: the runs without a screen on a
// machine there (prepare may change it first), the screen run headless with
// keys.
struct CliRun {
  int code = -1;
  std::string out, err;
  bool screen = false;
  RunResult screen_run;
};

CliRun RunVoltenv(const TempDir& dir, const std::vector<std::string>& args,
                  std::function<void(term::Headless&)> keys = nullptr,
                  std::function<void(pc::Machine&)> prepare = nullptr) {
  CliRun r;
  CaughtStreams caught;
  apps::Io io;
  io.out = caught.out;
  io.err = caught.err;
  io.plain = [&](std::function<int()> entry) {
    RunResult plain;
    RunIn(plain, entry, dir.path, {}, prepare);
    return plain.code;
  };
  io.screen = [&](std::function<int()> entry, const std::vector<std::string>&, const std::string&) {
    r.screen = true;
    if (keys) keys(r.screen_run.h);
    RunIn(r.screen_run, entry, dir.path);
    return r.screen_run.code;
  };
  r.code = apps::VoltenvCommandLine(args, io);
  caught.Take(&r.out, &r.err);
  return r;
}

// KVCFG of the environment for one scope.
struct EnvKvcfg {
  std::string saved;
  bool had;
  explicit EnvKvcfg(const char* value) {
    const char* v = std::getenv("KVCFG");
    had = v != nullptr;
    if (had) saved = v;
    if (value) setenv("KVCFG", value, 1);
    else unsetenv("KVCFG");
  }
  ~EnvKvcfg() {
    if (had) setenv("KVCFG", saved.c_str(), 1);
    else unsetenv("KVCFG");
  }
};

}  // namespace

// ---- the string read back ----

TEST(ConfigString, ProblemsWithTheirPositions) {
  struct Case {
    std::string s;
    const char* problems;
  };
  const Case cases[] = {
      {kDefaults, ""},
      {"11110001111111000110010011011111111", ""},  // no search codes: 35 characters
      {"11110001111111000110010015011111111UGWBL(1)(2)(3)(4)(5)", ""},
      {"11110001111111000110010011011111111      ", ""},  // the codes a rejected entry leaves
      {"1111000111111100011001001101111111", "0: the string is 34 characters long, not 35 to 55\n"},
      {"", "0: the string is 0 characters long, not 35 to 55\n"},
      {"11110001111111000110010011011111111UGWBL(1)(2)(3)(4)(5)U",
       "0: the string is 56 characters long, not 35 to 55\n"},
      {"11112001111111000110010011011111111U", "5: \"2\" for LEFTUP is not 0 or 1\n"},
      {"111100011111110001100100110 1111111U", "28: \" \" where positions 28 to 35 hold \"1\"\n"},
      {"11110001111111000110010010011111111U", "26: the hot-key digit \"0\" is not one of 1 to 5\n"},
      {"11110001111111000110010016011111111U", "26: the hot-key digit \"6\" is not one of 1 to 5\n"},
      {"11110001111111000110010011211111111U", "27: \"2\" for MOVEIN is not 0 or 1\n"},
      {"11110001111111000110010011011111110U", "35: \"0\" where positions 28 to 35 hold \"1\"\n"},
      {"11110001111111000110010011011111111U(+5)",
       "38: \"+\" is no search code (U G W B L, blank, ( ) and 1 to 9)\n"},
      {"11110001111111000110010011011111111(10)",
       "38: \"0\" is no search code (U G W B L, blank, ( ) and 1 to 9)\n"},
      {"10110001111111000110010011011111111U",
       "1: READROW is ON while WRITER_C (position 2) is OFF; READROW needs WRITER_C\n"},
      {"11110001111111000010010011011111111U",
       "3: EDLAST is ON while NONAME (position 18) is OFF; EDLAST needs NONAME\n"},
      {std::string("1111000111111100011001001101111111\tU"),
       "35: character 09h where positions 28 to 35 hold \"1\"\n"},
      // Every problem is reported, in the order of the positions.
      {"1x110001111111000110010091011101111u+",
       "2: \"x\" for WRITER_C is not 0 or 1\n25: \"9\" for MAKEBACKUP is not 0 or 1\n"
       "31: \"0\" where positions 28 to 35 hold \"1\"\n"
       "37: \"+\" is no search code (U G W B L, blank, ( ) and 1 to 9)\n"},
      {"1111000111", "0: the string is 10 characters long, not 35 to 55\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProblemsOf(c.s), c.problems) << "[" << c.s << "]";
}

TEST(ConfigString, ReadsBackEveryOption) {
  OptionSetT set;
  ASSERT_TRUE(ParseConfigString("01010011111111010110010013111111111ugw", set).empty());
  EXPECT_EQ(set.Switch[READROW], 0);
  EXPECT_EQ(set.Switch[WRITER_C], 1);
  EXPECT_EQ(set.Switch[EDLAST], 0);
  EXPECT_EQ(set.Switch[ENDHOME], 1);
  EXPECT_EQ(set.Switch[COMMFILE], 1);
  EXPECT_EQ(set.MOVEIN, 1);
  EXPECT_EQ(set.HOTKEY.str(), "3");
  EXPECT_EQ(set.SEARCHINIT.str(), "UGW");  // as SetSearchCodes stores them
  EXPECT_EQ(BuildConfigString(set), "01010011111111010110010013111111111UGW");
}

// For option sets that the menu can reach, parse(build(set)) gives back the
// set: random menu actions from the defaults, through the functions the
// menu calls.
TEST(ConfigString, RoundTripOverMenuReachableSets) {
  std::mt19937 rng(20261220);
  const std::string keys = "ABCDEFGHIJKLMNOPQRSTUVWXY2";
  const std::string code_chars = "UGWBLugwbl() 123456789+-0,x";
  for (int run = 0; run < 3000; ++run) {
    SetDefaultOptions(OptionSet);
    int steps = static_cast<int>(rng() % 40);
    for (int s = 0; s < steps; ++s) {
      switch (rng() % 6) {
        case 0: {
          std::string entry(rng() % 3, ' ');
          for (char& c : entry) c = static_cast<char>('0' + rng() % 10);
          SetHotKey(OptionSet, entry);
          break;
        }
        case 1: {
          std::string entry(rng() % 24, ' ');
          for (char& c : entry) c = code_chars[rng() % code_chars.size()];
          SetSearchCodes(OptionSet, entry);
          break;
        }
        default: ToggleOption(OptionSet, keys[rng() % keys.size()]); break;
      }
    }
    std::string s = BuildConfigString(OptionSet);
    OptionSetT back;
    std::vector<ConfigProblem> problems = ParseConfigString(s, back);
    ASSERT_TRUE(problems.empty()) << s << ": " << problems[0].text;
    ASSERT_EQ(back, OptionSet) << s;
    ASSERT_EQ(BuildConfigString(back), s);
  }
}

// ---- where the string comes from ----

TEST(ConfigSource, StringsFilesAndTheEnvironment) {
  TempDir dir;
  const std::string kLong256(256, '1');
  WriteFile(dir / "kvcfgadd.bat", "SET KVCFG=11110001111111000110010011011111111UW\r\n");
  WriteFile(dir / "AUTOEXEC.BAT",
            "@ECHO OFF\r\nSET KVCFG=00110001111111000110010011011111111\r\n"
            "  @set  kvcfg=11110001111111000110010012011111111  \r\nSET KVCFGX=1\r\nSET PATH=C:\\\r\n"
            "\x1A"
            "SET KVCFG=after the end mark\r\n");
  WriteFile(dir / "unix.bat", "set KVCFG=11110001111111000110010014011111111U");  // LF-less last line
  WriteFile(dir / "none.bat", "SET PATH=C:\\\r\nSETKVCFG=1\r\nSET KVCFG =1\r\n");
  WriteFile(dir / "long.bat", "SET KVCFG=" + std::string(2000, '1') + "\r\nREM after it\r\n");
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero.bat").c_str()), 0);
  WriteFile(dir / "huge.bat", "SET KVCFG=" + std::string(2 << 20, '1') + "\r\n");
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> environment;
    bool ok;
    const char* result;  // the string, or the message
  };
  const Case cases[] = {
      {kDefaults, {}, true, kDefaults},
      {"set kvcfg=" + std::string(kDefaults), {}, true, kDefaults},
      {"kvcfgadd.bat", {}, true, "11110001111111000110010011011111111UW"},
      {"KVCFGADD.BAT", {}, true, "11110001111111000110010011011111111UW"},  // DOS names in any case
      {"autoexec.bat", {}, true, "11110001111111000110010012011111111  "},  // the last line, blanks kept
      {"unix.bat", {}, true, "11110001111111000110010014011111111U"},
      {"none.bat", {}, false, "none.bat holds no SET KVCFG= line"},
      {"missing.bat", {}, false, "missing.bat: No such file or directory (DOS error 2)"},
      {"sub/x", {}, false, "sub/x: No such file or directory (DOS error 3)"},
      {"111x", {}, true, "111x"},
      // A line longer than any valid one: its whole length is the fault.
      {"long.bat",
       {},
       false,
       "the KVCFG string of \"long.bat\" is not valid:\n"
       "  the string is 2000 characters long, not 35 to 55"},
      // Files are read up to a bound, however long they are or never end.
      {"huge.bat",
       {},
       false,
       "huge.bat is larger than 1 MiB, more than a batch file with a SET KVCFG= "
       "line holds; it is not read"},
      {"zero.bat",
       {},
       false,
       "zero.bat is larger than 1 MiB, more than a batch file with a SET KVCFG= "
       "line holds; it is not read"},
      // A string too long to be a file name is still a string, for its length fault.
      {kLong256, {}, true, kLong256.c_str()},
      {"",
       {},
       true,
       ""},  // an empty string, not the directory  // no file of that name, and no file name: the string, for checking
      // A line pasted from a DOS file, "$(cat kvcfgadd.bat)": blanks before
      // it and its CR (and LF) after it are not part of the string; a blank
      // at the end is a search code and stays.
      {"SET KVCFG=11110001111111000110010011011111111U\r", {}, true, "11110001111111000110010011011111111U"},
      {"  \tSET KVCFG=11110001111111000110010011011111111U \r\n",
       {},
       true,
       "11110001111111000110010011011111111U "},
      {" 11110001111111000110010011011111111UW\r\n\n", {}, true, "11110001111111000110010011011111111UW"},
      {"\tkvcfgadd.bat\r", {}, true, "11110001111111000110010011011111111UW"},
      {{}, " 1111 \r\n", true, "1111 "},
      {{}, "1111", true, "1111"},
      {{}, {}, false, "KVCFG is not set in the environment; give a string or a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(environment)"));
    RunResult r;
    std::string kvcfg;
    base::Status read;
    RunIn(
        r,
        [&] {
          read = ReadConfigSource({c.text, c.environment}, kvcfg);
          return 0;
        },
        dir.path);
    EXPECT_EQ(read.Ok(), c.ok);
    EXPECT_EQ(read.Ok() ? kvcfg : read.Message, c.result);
  }
}

// ---- changes ----

TEST(Changes, AsTheMenuWouldMakeThem) {
  struct Case {
    const char* list;
    bool ok;
    const char* result;  // the string afterwards, or the message
  };
  const Case cases[] = {
      {"", true, kDefaults},
      {"a=off,t=on,hotkey=2,search=UW", true, "01110001111111000111010012011111111UW"},
      {"READROW=OFF,Enhanced=ON,1=2,z=uw", true, "01110001111111000111010012011111111UW"},
      {"A=0,T=1,HOTKEY=2,SEARCHINIT=UW", true, "01110001111111000111010012011111111UW"},
      {"a=on", true, kDefaults},                                // already on: nothing toggles
      {"b=off", true, "00110001111111000110010011011111111U"},  // WRITER_C off takes READROW
      // One change per option, as a=on,b=off is refused rather than one of them lost.
      {"a=off,a=on", false, "\"a=on\": READROW is already changed earlier in the list"},
      {"a=on,a=off", false, "\"a=off\": READROW is already changed earlier in the list"},
      {"hotkey=2,1=3", false, "\"1=3\": HOTKEY is already changed earlier in the list"},
      {"r=off", true, "11010001111111000010010011011111111U"},  // NONAME off takes EDLAST
      {"2=on,search=", true, "11110001111111000110010011111111111"},
      {"hotkey=5", true, "11110001111111000110010015011111111U"},
      {"search=(12)b", true, "11110001111111000110010011011111111(12)B"},
      {"a=off,,t=on,", true, "01110001111111000111010011011111111U"},  // empty items are nothing
      {"a=on,b=off", false, "READROW=ON does not hold with WRITER_C=OFF (READROW ON needs WRITER_C ON)"},
      {"c=on,r=off", false, "EDLAST=ON does not hold with NONAME=OFF (EDLAST ON needs NONAME ON)"},
      // A coupling that undoes a change made before it in the list.
      {"b=off,a=on", false, "WRITER_C=OFF does not hold with READROW=ON (READROW ON needs WRITER_C ON)"},
      {"b=off,a=on,b=off", false, "\"b=off\": WRITER_C is already changed earlier in the list"},
      {"t=on,T=off", false, "\"T=off\": ENHANCED is already changed earlier in the list"},
      {"hotkey=0", false, "HOTKEY=0: the hot-key code is one digit from 1 to 5"},
      {"hotkey=34", false, "HOTKEY=34: the hot-key code is one digit from 1 to 5"},
      {"hotkey=", false, "HOTKEY=: the hot-key code is one digit from 1 to 5"},
      {"search=U-3", false,
       "SEARCHINIT=U-3: \"-\" is no search code; the codes are U G W B L, blank, ( ) and 1 to 9"},
      {"search=UGWBL(1)(2)(3)(4)(5)", true, "11110001111111000110010011011111111UGWBL(1)(2)(3)(4)(5)"},
      {"search=UGWBL(1)(2)(3)(4)(5)U", false, "SEARCHINIT=UGWBL(1)(2)(3)(4)(5)U: at most 20 search codes"},
      {"a=off,t=yes,s=No,d=FALSE,o=true", true, "01100001111111100101010011011111111U"},
      {"a=No,d=TRUE", true, "01110001111111000110010011011111111U"},
      {"a=y", false, "READROW=y: a switch is on or off (or yes/no, true/false, 1/0)"},
      {"t=2", false, "ENHANCED=2: a switch is on or off (or yes/no, true/false, 1/0)"},
      {"t=", false, "ENHANCED=: a switch is on or off (or yes/no, true/false, 1/0)"},
      {"nosuch=on", false, "\"nosuch\" is no option; options are named as READROW or by their key, as a"},
      {"3=on", false, "\"3\" is no option; options are named as READROW or by their key, as a"},
      {"readrwo=on", false, "\"readrwo\" is no option; did you mean READROW?"},
      {"serch=UW", false, "\"serch\" is no option; did you mean SEARCH?"},
      {"a", false, "\"a\": a change is NAME=VALUE, as in a=off or hotkey=2"},
  };
  for (const Case& c : cases) {
    SetDefaultOptions(OptionSet);
    base::Status applied = ApplyChanges(OptionSet, c.list);
    EXPECT_EQ(applied.Ok(), c.ok) << c.list;
    EXPECT_EQ(applied.Ok() ? BuildConfigString(OptionSet) : applied.Message, c.result) << c.list;
  }
}

// ---- whole command-line runs ----

TEST(VoltenvOptions, ExitCodesOutputAndFiles) {
  EnvKvcfg env(nullptr);
  const std::string explained =
      "SET KVCFG=11110001111111000110010011011111111U\n"
      "key  option      value  meaning\n"
      "a    READROW     ON     restore the last row, column and margins of a file\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* out_start;
    const char* err_start;
    const char* file;  // kvcfgadd.bat afterwards (it holds "old" before)
  };
  const char* kOld = "SET KVCFG=old\r\n";
  const Case cases[] = {
      {{"--explain", kDefaults}, 0, explained.c_str(), "", kOld},
      {{"--explain=" + std::string(kDefaults)}, 0, explained.c_str(), "", kOld},
      {{"--explain", "SET KVCFG=" + std::string(kDefaults) + "\r"}, 0, explained.c_str(), "", kOld},
      {{"--set", "a=no", "--print"}, 0, "SET KVCFG=01110001111111000110010011011111111U\n", "", kOld},
      {{"--set", "a=nein"}, 2, "", "voltenv: READROW=nein: a switch is on or off", kOld},
      {{"--explain", "10110001111111000110010011011111111U"},
       2,
       "",
       "voltenv: the KVCFG string of \"10110001111111000110010011011111111U\" is not valid:\n"
       "  \"10110001111111000110010011011111111U\"\n"
       "  position 1: READROW is ON while WRITER_C (position 2) is OFF; READROW needs WRITER_C\n",
       kOld},
      {{"--explain"}, 2, "", "voltenv: KVCFG is not set in the environment", kOld},
      {{"--explain", "kvcfgadd.bat"},
       2,
       "",
       "voltenv: the KVCFG string of \"kvcfgadd.bat\" is not valid:\n"
       "  \"old\"\n  the string is 3 characters long, not 35 to 55\n",
       kOld},
      {{"--set", "a=off,t=on,hotkey=2,search=UW"},
       0,
       "File KVCFGADD.BAT contains the command to set your environment variable\n"
       "Add it to the end of AUTOEXEC.BAT\n",
       "",
       "SET KVCFG=01110001111111000111010012011111111UW\r\n"},
      {{"--set", "a=off", "--print"}, 0, "SET KVCFG=01110001111111000110010011011111111U\n", "", kOld},
      {{"--print", "--set", "a=off"}, 0, "SET KVCFG=01110001111111000110010011011111111U\n", "", kOld},
      {{"--set", "hotkey=9"}, 2, "", "voltenv: HOTKEY=9: the hot-key code is one digit from 1 to 5\n", kOld},
      {{"--from", "11110001111111000110010013011111111", "--set", "t=on"},
       0,
       "File KVCFGADD.BAT",
       "",
       "SET KVCFG=11110001111111000111010013011111111\r\n"},
      {{"--from", "11110001111111000110010013011111111", "--print"},
       0,
       "SET KVCFG=11110001111111000110010013011111111\n",
       "",
       kOld},
      {{"--from", "kvcfgadd.bat", "--set", "t=on"},
       2,
       "",
       "voltenv: the KVCFG string of \"kvcfgadd.bat\"",
       kOld},
      {{"--from", "nofile.bat", "--print"}, 2, "", "voltenv: nofile.bat: No such file or directory", kOld},
      {{"--from", "日本", "--print"}, 2, "", "voltenv: 日本 has characters outside code page 437", kOld},
      {{"--print"}, 2, "", "voltenv: --print goes only with --set or --from\nUsage: voltenv", kOld},
      {{"--set"}, 2, "", "voltenv: --set needs LIST\n", kOld},
      {{"--from"}, 2, "", "voltenv: --from needs SOURCE\n", kOld},
      {{"--explain", kDefaults, "--set", "a=off"},
       2,
       "",
       "voltenv: --explain and --set cannot be used together",
       kOld},
      {{"--explain", "--print"}, 2, "", "voltenv: --print goes only with --set or --from", kOld},
      {{"--set", "a=off", "extra"}, 2, "", "voltenv: unexpected argument extra after --set", kOld},
      {{"--sett", "a=off"}, 2, "", "voltenv: unknown option --sett", kOld},
      {{"--help"}, 0, "Usage: voltenv [OPTION]...\n", "", kOld},
      {{"-h", "--set", "a=off"}, 0, "Usage: voltenv [OPTION]...\n", "", kOld},
      {{"--version"}, 0, "voltenv ", "", kOld},
      {{"--explain", kDefaults, "--json"}, 0, "{\n  \"format\": 1,", "", kOld},
      {{"--explain", "--json"}, 2, "", "voltenv: KVCFG is not set in the environment", kOld},
      {{"--set", "a=off", "--json"}, 2, "", "voltenv: --json goes only with --explain", kOld},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " [" + a + "]";
    SCOPED_TRACE(shown);
    TempDir dir;
    WriteFile(dir / "kvcfgadd.bat", kOld);
    CliRun r = RunVoltenv(dir, c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_FALSE(r.screen);
    EXPECT_EQ(r.out.substr(0, std::strlen(c.out_start)), c.out_start);
    if (*c.out_start == '\0') {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err.substr(0, std::strlen(c.err_start)), c.err_start);
    if (*c.err_start == '\0') {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(ReadFile(dir / "kvcfgadd.bat"), c.file);
    // A kvcfgadd.bat replaced by another line is kept as kvcfgadd.bak.
    bool replaced = c.file != std::string(kOld);
    EXPECT_EQ(ListDir(dir.path).size(), replaced ? 2u : 1u);
    if (replaced) {
      EXPECT_EQ(ReadFile(dir / "kvcfgadd.bak"), kOld);
    }
  }
}

TEST(VoltenvOptions, ExplainOfTheEnvironmentListsEveryOption) {
  EnvKvcfg env("01110001111111000111010012011111111UW");
  TempDir dir;
  CliRun r = RunVoltenv(dir, {"--explain"});
  EXPECT_EQ(r.code, 0);
  std::istringstream lines(r.out);
  // The rows of the table: a meaning too long for 80 columns goes on in
  // its column on the next line, which is joined to its row here.
  std::vector<std::string> rows;
  for (std::string l; std::getline(lines, l);) {
    EXPECT_LE(l.size(), 80u) << l;
    if (l.compare(0, 24, std::string(24, ' ')) == 0 && !rows.empty()) {
      rows.back() += " " + l.substr(24);
    } else {
      rows.push_back(l);
    }
  }
  ASSERT_EQ(rows.size(), 2u + kOptionCount);
  EXPECT_EQ(rows[0], "SET KVCFG=01110001111111000111010012011111111UW");
  EXPECT_EQ(rows[2].substr(0, 24), "a    READROW     OFF    ");
  EXPECT_EQ(rows[21].substr(0, 24), "t    ENHANCED    ON     ");
  EXPECT_EQ(rows[27].substr(0, 24), "1    HOTKEY      2      ");
  EXPECT_EQ(rows[29], std::string("z    SEARCHINIT  \"UW\"   ") + FindOption('z')->meaning);
  // Each row carries the whole meaning of the option table.
  for (int i = 0; i < kOptionCount; ++i)
    EXPECT_EQ(rows[2 + i].substr(24), kOptions[i].meaning) << kOptions[i].name;
}

// The same changes once through the menu and once through --set give the
// same file to the byte.
TEST(VoltenvOptions, MenuAndSetWriteTheSameFile) {
  EnvKvcfg env(nullptr);
  TempDir by_menu, by_set;
  CliRun menu = RunVoltenv(by_menu, {}, [](term::Headless& h) {
    h.Type("b").Type("t").Type("R").Type("2").Type("1").Type("4\r").Type("z").Type("(5)gw\r").Press("Esc");
  });
  EXPECT_TRUE(menu.screen);
  EXPECT_EQ(menu.code, 0);
  CliRun set = RunVoltenv(by_set,
                          {"--set", "WRITER_C=off,enhanced=on,noname=off,movein=on,hotkey=4,search=(5)gw"});
  EXPECT_EQ(set.code, 0);
  std::string file = ReadFile(by_menu / "kvcfgadd.bat");
  EXPECT_EQ(file, "SET KVCFG=00010001111111000011010014111111111(5)GW\r\n");
  EXPECT_EQ(ReadFile(by_set / "kvcfgadd.bat"), file);
  // The closing lines are the menu's, on the output.
  EXPECT_EQ(set.out, term::ScreenText(menu.screen_run.m).substr(0, set.out.size()));
}

// --from opens the menu on the options of SOURCE; a string that does not
// hold a valid set is refused before the screen opens.
TEST(VoltenvOptions, FromStartsTheMenuFromTheSource) {
  EnvKvcfg env(nullptr);
  TempDir dir;
  WriteFile(dir / "AUTOEXEC.BAT", "PATH C:\\DOS\r\nSET KVCFG=01110001111111000111010012011111111UW\r\n");
  CliRun r = RunVoltenv(dir, {"--from", "AUTOEXEC.BAT"}, [](term::Headless& h) {
    h.Then([](pc::Machine& m) {
       EXPECT_EQ(term::RowBytes(m, 4).substr(9, 21), " a: READROW    : OFF ");
       EXPECT_EQ(term::RowBytes(m, 10).substr(41, 21), " t: ENHANCED   :  ON ");
       EXPECT_EQ(term::RowBytes(m, 16).substr(41, 20), " z: SEARCHINIT : UW ");
       EXPECT_EQ(term::RowBytes(m, 17).substr(9, 21), " 1: HOTKEY     : 2   ");
     })
        .Type("a")  // READROW on again
        .Press("Esc");
  });
  EXPECT_TRUE(r.screen);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(ReadFile(dir / "kvcfgadd.bat"), "SET KVCFG=11110001111111000111010012011111111UW\r\n");

  TempDir bad;
  CliRun refused = RunVoltenv(bad, {"--from", "11110001111111000110010011011111111U-"},
                              [](term::Headless& h) { h.Press("Esc"); });
  EXPECT_FALSE(refused.screen);
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("position 37: \"-\" is no search code"), std::string::npos) << refused.err;
  EXPECT_TRUE(ListDir(bad.path).empty());
}

// A file that cannot be written is a refusal with the DOS reason; the old
// file stays and no temporary file is left.
TEST(VoltenvOptions, SetThatCannotWriteTheFile) {
  EnvKvcfg env(nullptr);
  for (int fail_at : {1, 2}) {
    TempDir dir;
    WriteFile(dir / "kvcfgadd.bat", "SET KVCFG=old\r\n");
    CliRun r = RunVoltenv(dir, {"--set", "a=off"}, nullptr, [&](pc::Machine& m) {
      m.fault.fail_at = fail_at;  // the create, or the write at the close
      m.fault.dos_error = fail_at == 1 ? 5 : 101;
    });
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              fail_at == 1
                  ? "voltenv: kvcfgadd.bat: Permission denied (DOS error 5); nothing was written\n"
                  : "voltenv: kvcfgadd.bat: No space left on device (DOS error 101); nothing was written\n");
    EXPECT_EQ(ReadFile(dir / "kvcfgadd.bat"), "SET KVCFG=old\r\n");
    EXPECT_EQ(ListDir(dir.path).size(), 1u);
  }
}

// --explain --json: one object with the string, its source and every
// option; the options' values, given back to --set, build the same line.
TEST(VoltenvOptions, ExplainJsonHoldsEveryOptionAndRebuildsTheLine) {
  EnvKvcfg env("01110001111111000111010012011111111(5)GW");
  TempDir dir;
  WriteFile(dir / "kvcfgadd.bat", "SET KVCFG=11110001111111000110010015111111111 U\r\n");
  struct Case {
    std::vector<std::string> args;
    const char* kind;
    const char* text;  // source.text, or null
    const char* line;
  };
  const Case cases[] = {
      {{"--explain", "--json"}, "environment", nullptr, "SET KVCFG=01110001111111000111010012011111111(5)GW"},
      {{"--explain", "kvcfgadd.bat", "--json"},
       "file",
       "kvcfgadd.bat",
       "SET KVCFG=11110001111111000110010015111111111 U"},
      {{"--json", "--explain", "SET KVCFG=11110001111111000110010011011111111\r"},
       "line",
       "SET KVCFG=11110001111111000110010011011111111\r",
       "SET KVCFG=11110001111111000110010011011111111"},
      {{"--explain=11110001111111000110010011011111111U", "--json"},
       "string",
       "11110001111111000110010011011111111U",
       "SET KVCFG=11110001111111000110010011011111111U"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CliRun r = RunVoltenv(dir, c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["format"], 1);
    EXPECT_EQ(doc["source"]["kind"], c.kind);
    EXPECT_EQ(doc["source"]["text"], c.text ? nlohmann::json(c.text) : nlohmann::json(nullptr));
    EXPECT_EQ(doc["line"], c.line);
    EXPECT_EQ("SET KVCFG=" + doc["kvcfg"].get<std::string>(), c.line);
    ASSERT_EQ(doc["options"].size(), static_cast<size_t>(kOptionCount));
    std::string changes;
    for (int i = 0; i < kOptionCount; ++i) {
      const nlohmann::json& o = doc["options"][i];
      EXPECT_EQ(o["key"], std::string(1, kOptions[i].key));
      EXPECT_EQ(o["name"], kOptions[i].name);
      EXPECT_EQ(o["position"], kOptions[i].position);
      EXPECT_EQ(o["meaning"], kOptions[i].meaning);
      std::string value = o["value"].is_boolean() ? (o["value"].get<bool>() ? "on" : "off")
                                                  : o["value"].get<std::string>();
      EXPECT_EQ(o["text"], o["value"].is_boolean() ? (o["value"].get<bool>() ? "ON" : "OFF") : value);
      changes += std::string(changes.empty() ? "" : ",") + o["name"].get<std::string>() + "=" + value;
    }
    CliRun again = RunVoltenv(dir, {"--set", changes, "--print"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out, std::string(c.line) + "\n");
  }
  // Trouble is a message and exit 2, and no JSON.
  CliRun bad = RunVoltenv(dir, {"--explain", "111", "--json"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("voltenv: the KVCFG string of \"111\" is not valid"), std::string::npos);
  EXPECT_EQ(RunVoltenv(dir, {"--json"}).code, 2);  // only with --explain
}

// --set --from SOURCE replaces kvcfgadd.bat: where that is SOURCE itself
// (by a link) and SOURCE holds more than the one line, it is refused with
// exit 2 and SOURCE stays whole; a kvcfgadd.bat of its one line is simply
// rewritten from itself.
TEST(VoltenvOptions, SetNeverWritesOverTheSourceItReads) {
  EnvKvcfg env(nullptr);
  const std::string autoexec =
      "@ECHO OFF\r\nSET KVCFG=11110001111111000110010011011111111U\r\nSET PATH=C:\\\r\n";
  struct Case {
    const char* what;
    const char* source;
    bool link;  // kvcfgadd.bat is a link to AUTOEXEC.BAT
    int code;
  };
  const Case cases[] = {
      {"kvcfgadd.bat a link to AUTOEXEC.BAT", "AUTOEXEC.BAT", true, 2},
      {"the same, named by the link", "kvcfgadd.bat", true, 2},
      {"kvcfgadd.bat of its own line", "kvcfgadd.bat", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "AUTOEXEC.BAT", autoexec);
    if (c.link) {
      ASSERT_EQ(symlink("AUTOEXEC.BAT", (dir / "kvcfgadd.bat").c_str()), 0);
    } else {
      WriteFile(dir / "kvcfgadd.bat", "SET KVCFG=11110001111111000110010011011111111U\r\n");
    }
    CliRun r = RunVoltenv(dir, {"--from", c.source, "--set", "a=off"});
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(ReadFile(dir / "AUTOEXEC.BAT"), autoexec);
    if (c.code == 2) {
      EXPECT_EQ(r.err, std::string("voltenv: kvcfgadd.bat is read by this run as ") + c.source +
                           ", which holds more than a SET KVCFG= line; nothing was written\n");
    } else {
      EXPECT_EQ(ReadFile(dir / "kvcfgadd.bat"), "SET KVCFG=01110001111111000110010011011111111U\r\n");
    }
  }
}

// --set replaces kvcfgadd.bat as the screen does: one that held another
// line is kept as kvcfgadd.bak, and the line after the closing lines says so.
TEST(VoltenvOptions, SetKeepsABatchFileOfAnotherLineAsBak) {
  const std::string defaults_off = "SET KVCFG=01110001111111000110010011011111111U\r\n";
  struct Case {
    const char* old;
    bool kept;
  };
  const Case cases[] = {
      {"SET KVCFG=11110001111111000110010011011111111UW\r\n", true},
      {"SET KVCFG=01110001111111000110010011011111111U\r\n", false},  // the same line
      {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old ? c.old : "none");
    TempDir dir;
    if (c.old) WriteFile(dir / "kvcfgadd.bat", c.old);
    CliRun r = RunVoltenv(dir, {"--set", "a=off"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "kvcfgadd.bat"), defaults_off);
    std::string out =
        "File KVCFGADD.BAT contains the command to set your environment variable\n"
        "Add it to the end of AUTOEXEC.BAT\n";
    if (c.kept) out += "The former kvcfgadd.bat is kept as kvcfgadd.bak\n";
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(FileExists(dir / "kvcfgadd.bak"), c.kept);
    if (c.kept) {
      EXPECT_EQ(ReadFile(dir / "kvcfgadd.bak"), c.old);
    }
  }
}
