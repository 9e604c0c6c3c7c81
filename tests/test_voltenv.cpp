// The environment utility: the option set, the KVCFG string and whole runs.
#include <gtest/gtest.h>

#include <cctype>

#include "envcfg/menu.h"
#include "envcfg/options.h"
#include "tests/harness.h"

using namespace testing_kv;
using namespace envcfg;

// The option set the cases work on.
static OptionSetT OptionSet;

namespace {
// The value is 36 characters long: 25 switches for a to y, the hot key digit, the MOVEIN digit,
// eight fixed ones and the search codes, here a single U. The carriage return and line feed belong
// to the expected file contents.
const char kDefaultLine[] = "SET KVCFG=11110001111111000110010011011111111U\r\n";

// Reads the shared OptionSet, so the result reflects whatever the calls before it left there. The
// text has one digit per switch in the order a to y; hot key, MOVEIN and search codes are not part
// of it.
std::string Switches() {
  std::string s;
  for (uint8_t v : OptionSet.Switch) s += v ? '1' : '0';
  return s;
}
}  // namespace

TEST(OptionSet, CouplingRules) {
  struct Case {
    const char* keys;      // toggled in order from the defaults
    const char* switches;  // a to y afterwards
  };
  // Keys are applied left to right, and a coupled switch moves with the one that is toggled. "BA"
  // shows both directions: B off clears a and b, giving 00..., then A on sets both again, which is
  // the default text. "ADY" touches three switches without partners, so just the first, fourth and
  // last digits drop to 0.
  const Case cases[] = {
      {"", "1111000111111100011001001"},
      {"A", "0111000111111100011001001"},  // READROW off alone
      {"AA", "1111000111111100011001001"},
      {"BA", "1111000111111100011001001"},  // B off takes A with it; A on brings B
      {"B", "0011000111111100011001001"},
      {"C", "1101000111111100011001001"},   // EDLAST off alone
      {"R", "1101000111111100001001001"},   // NONAME off takes EDLAST
      {"RC", "1111000111111100011001001"},  // EDLAST on brings NONAME
      {"ADY", "0110000111111100011001000"},
  };
  for (const Case& c : cases) {
    // OptionSet outlives each case, so without this reset the toggles of one case would carry over
    // into the next.
    SetDefaultOptions(OptionSet);
    for (const char* k = c.keys; *k; ++k) ToggleOption(OptionSet, *k);
    EXPECT_EQ(Switches(), c.switches) << c.keys;
  }
  SetDefaultOptions(OptionSet);
  ToggleOption(OptionSet, '2');
  // MOVEIN lies outside the a to y switches, so its toggle is checked in the built string, at
  // index 26, right behind the hot key digit at index 25.
  EXPECT_EQ(BuildConfigString(OptionSet).substr(26, 1), "1");
}

TEST(OptionSet, HotKeyAndSearchCodes) {
  SetDefaultOptions(OptionSet);
  EXPECT_EQ(BuildConfigString(OptionSet), "11110001111111000110010011011111111U");
  // There is no reset between these entries on purpose: "5" is stored first, and the 5 seen after
  // "0", "6", "x" and the empty entry proves that a refused entry leaves the former code alone.
  // "2" then shows that a valid one still gets through.
  for (auto [entry, digit] :
       {std::pair{"5", '5'}, {"0", '5'}, {"6", '5'}, {"x", '5'}, {"", '5'}, {"2", '2'}}) {
    SetHotKey(OptionSet, entry);
    EXPECT_EQ(BuildConfigString(OptionSet)[25], digit) << entry;
  }
  struct Case {
    const char* entry;
    bool accepted;
    const char* stored;
  };
  // Accepted codes are stored in upper case, and an empty entry is accepted as no codes at all. A
  // refused entry does not bring back the default U: it leaves six blanks, which also end up in
  // the string that is written.
  const Case cases[] = {
      {"ugw", true, "UGW"},      {"(12)", true, "(12)"},    {"", true, ""},           {"b l", true, "B L"},
      {"(10)", false, "      "}, {"(+5)", false, "      "}, {"U-3", false, "      "}, {"x", false, "      "},
  };
  for (const Case& c : cases) {
    SetDefaultOptions(OptionSet);
    EXPECT_EQ(SetSearchCodes(OptionSet, c.entry), c.accepted) << c.entry;
    EXPECT_EQ(OptionSet.SEARCHINIT.str(), c.stored) << c.entry;
  }
  SetSearchCodes(OptionSet, "");
  // The search codes come last and are not padded, so an empty entry shortens the 36 characters of
  // the defaults to 35.
  EXPECT_EQ(BuildConfigString(OptionSet).size(), 35u);
}

namespace {
// Keys and screen checks are queued on r.h before Run is called, because Run plays the whole
// session and returns its exit code. Afterwards the final screen can still be read from r.m and
// the written files from dir.
struct EnvRun {
  TempDir dir;
  RunResult r;
  int Run(std::function<void(pc::Machine&)> prepare = nullptr) {
    RunIn(r, VoltenvMain, dir.path, {}, prepare);
    return r.code;
  }
  std::string Row(int row) { return term::RowBytes(r.m, row); }
};
std::string RowAt(pc::Machine& m, int row) { return term::RowBytes(m, row); }
}  // namespace

TEST(Voltenv, EscAtOnceWritesTheDefaults) {
  EnvRun t;
  t.r.h
      .Then([](pc::Machine& m) {
        // Offsets into a row's text count from 0, while cursor and attribute columns count from 1:
        // the title at offset 14 has its first attribute in column 15.
        EXPECT_EQ(RowAt(m, 1).substr(14, 42), "Korvanix Environment Configuration Utility");
        EXPECT_EQ(term::AttrAt(m, 1, 15), 0x0E);
        EXPECT_EQ(RowAt(m, 4).substr(9, 21), " a: READROW    :  ON ");
        EXPECT_EQ(RowAt(m, 4).substr(41, 21), " n: BCHALT     :  ON ");
        EXPECT_EQ(RowAt(m, 8).substr(9, 21), " e: LEFTUP     : OFF ");
        EXPECT_EQ(RowAt(m, 16).substr(41, 19), " z: SEARCHINIT : U ");
        EXPECT_EQ(RowAt(m, 17).substr(9, 21), " 1: HOTKEY     : 1   ");
        EXPECT_EQ(RowAt(m, 17).substr(41, 21), " 2: MOVEIN     : OFF ");
        EXPECT_EQ(term::AttrAt(m, 17, 10), 0x1E);
        EXPECT_EQ(RowAt(m, 23).substr(29, 42), "Enter a letter, (ESC) to exit, ? for help ");
        // The cursor waits directly behind the prompt: offset 29 plus 42 characters is offset 71,
        // which is column 72.
        EXPECT_EQ(m.cursor_col, 72);
        EXPECT_EQ(m.cursor_row, 23);
      })
      .Press("Esc");
  EXPECT_EQ(t.Run(), 0);
  EXPECT_EQ(ReadFile(t.dir / "kvcfgadd.bat"), kDefaultLine);
  // 106 is the length of the two closing lines with their line ends, 72 + 34.
  EXPECT_EQ(term::ScreenText(t.r.m).substr(0, 106),
            "File KVCFGADD.BAT contains the command to set your environment variable\n"
            "Add it to the end of AUTOEXEC.BAT\n");
}

TEST(Voltenv, TogglesExtendedKeysAndEntryFields) {
  EnvRun t;
  WriteFile(t.dir / "KVCFGADD.BAT", "old contents\r\nmore\r\n");
  t.r.h
      .Type("a")           // READROW off
      .Type("C")           // EDLAST off
      .Press("Home Down")  // 71 is G: ENDHOME; 80 is P: COMMFILE
      .Type("2")           // MOVEIN on
      .Type("1")
      .Then([](pc::Machine& m) {
        // The blanks after the text matter: this prompt has 23 characters and the menu prompt it
        // replaces has 42, so the rest of the old one has to be erased.
        EXPECT_EQ(RowAt(m, 23).substr(29, 44), "Enter HotKey Code (1-4)                     ");
        EXPECT_EQ(m.cursor_col, 27);
        EXPECT_EQ(m.cursor_row, 17);
        EXPECT_EQ(RowAt(m, 17).substr(26, 6), "      ");
      })
      .Type("34\r")
      .Type("z")
      .Then([](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 23).substr(29, 45), "Enter search initial codes [UGBWL(n),(+/-n)] ");
        EXPECT_EQ(m.cursor_col, 57);
        EXPECT_EQ(m.cursor_row, 16);
      })
      .Type("ugwbl(1)(2)(3)(4)(5)(6)\r")  // 23 characters: the first 20 are taken
      .Then([](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 16).substr(41, 38), " z: SEARCHINIT : UGWBL(1)(2)(3)(4)(5) ");
      })
      .Press("Esc");
  EXPECT_EQ(t.Run(), 0);
  // Against the defaults, a and c went to 0, g and p to 1, the hot key became 3 from the entry
  // "34", and MOVEIN became 1. The codes were cut to 20 characters, which ends them after (5).
  EXPECT_EQ(ReadFile(t.dir / "KVCFGADD.BAT"),
            "SET KVCFG=01010011111111010110010013111111111UGWBL(1)(2)(3)(4)(5)\r\n");
  // The file it replaced held more than its line: it is kept.
  EXPECT_EQ(ReadFile(t.dir / "kvcfgadd.bak"), "old contents\r\nmore\r\n");
  // Two entries are the batch file and its backup, so neither a temporary file nor a second batch
  // file under a name in the other case is left.
  EXPECT_EQ(ListDir(t.dir.path).size(), 2u);
}

TEST(Voltenv, RejectedSearchCodesAndHelpPages) {
  EnvRun t;
  t.r.h.Type("z(+5)\r")
      .Then([](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 23).substr(29, 51), "Error - codes must be one of UGBWL(n) - press a key");
      })
      .Press("F5")  // its code, 63 '?', is left for the menu: the help prompt
      .Then([](pc::Machine& m) {
        // The refused entry shows as blanks in the menu, not as the U that stood there before.
        EXPECT_EQ(RowAt(m, 16).substr(41, 24), " z: SEARCHINIT :        ");
        EXPECT_EQ(RowAt(m, 24).substr(28, 23), " Enter letter for help ");
      })
      .Type("h")
      .Then([](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 3).substr(29, 19), "Help on TOCCHAPTERS");
        EXPECT_EQ(term::AttrAt(m, 3, 30), 0x07);
        EXPECT_EQ(RowAt(m, 4), std::string(80, ' '));
        EXPECT_EQ(RowAt(m, 5).substr(0, 61), "   This option controls whether the  level 0 TOC line has the");
        EXPECT_EQ(RowAt(m, 23).substr(29, 25), "Press any key to continue");
      })
      .Type("x?a")
      .Then([](pc::Machine& m) {
        // In "x?a" the x answers "Press any key" on the page before, the ? asks for help from the
        // menu, and the a picks the page. The later entries work the same way.
        EXPECT_EQ(RowAt(m, 3).substr(29, 15), "Help on READROW");
        EXPECT_EQ(term::AttrAt(m, 3, 30), 0x1E);
        EXPECT_EQ(RowAt(m, 4).substr(0, 30), "       OFF -    Bypasses the \"");
      })
      .Type("x?k")
      .Then([](pc::Machine& m) { EXPECT_EQ(RowAt(m, 4).substr(0, 20), "   This option  cont"); })
      .Type("x?3")
      .Then([](pc::Machine& m) {
        std::string text = term::ScreenText(m);
        // No option has the key 3, so the page is empty except for the prompt on row 23, hence the
        // 22 line ends in front of it.
        EXPECT_EQ(text, std::string(22, '\n') + std::string(29, ' ') + "Press any key to continue\n\n");
      })
      .Type("x?")
      .Press("F1")  // no page; the code answers "Press any key" at once
      .Then([](pc::Machine& m) { EXPECT_EQ(RowAt(m, 1).substr(14, 8), "Korvanix"); })
      .Press("Esc");
  EXPECT_EQ(t.Run(), 0);
  EXPECT_EQ(ReadFile(t.dir / "kvcfgadd.bat"), "SET KVCFG=11110001111111000110010011011111111      \r\n");
}

TEST(Voltenv, FileErrorsGiveTheRunTimeErrorAndKeepTheOldFile) {
  for (int err : {5, 101}) {
    EnvRun t;
    WriteFile(t.dir / "kvcfgadd.bat", "SET KVCFG=old\r\n");
    t.r.h.Press("Esc");
    // The DOS error number must come back as the exit code and also appear in the run-time error
    // message.
    EXPECT_EQ(t.Run([&](pc::Machine& m) {
      m.fault.fail_at = err == 5 ? 1 : 2;  // the create, or the write at the close
      m.fault.dos_error = err;
    }),
              err);
    EXPECT_NE(term::ScreenText(t.r.m).find("Runtime error " + std::to_string(err)), std::string::npos);
    EXPECT_EQ(term::ScreenText(t.r.m).find("File KVCFGADD.BAT"), std::string::npos);
    // With 101 the create has already succeeded when the write fails, and the old line must still
    // be intact. The single directory entry below means that no partial file and no backup remain
    // either.
    EXPECT_EQ(ReadFile(t.dir / "kvcfgadd.bat"), "SET KVCFG=old\r\n");
    EXPECT_EQ(ListDir(t.dir.path).size(), 1u);
  }
}

// Ties the option table to the code that builds the string: each entry is changed through its own
// setter and must show up at the position that the table gives, counted from 1.
TEST(OptionTable, PositionsLabelsAndDefaultsMatchTheString) {
  SetDefaultOptions(OptionSet);
  const std::string defaults = BuildConfigString(OptionSet);
  std::string from_table;
  for (const OptionInfo& o : kOptions) {
    // The label is the key and the name, padded as the menu shows them.
    std::string name = o.name;
    std::string label = std::string(" ").append(1, o.key).append(": ").append(name);
    // Names are padded to 11 characters, so READROW gets four blanks. A name longer than 11 would
    // make this unsigned subtraction wrap around.
    label.append(11 - name.size(), ' ').append(": ");
    EXPECT_EQ(o.label, label);
    EXPECT_EQ(FindOption(static_cast<char>(std::toupper(o.key))), &o);
    // Digits are collected in table order, so the comparison after the loop also requires the
    // entries before the fixed part to be sorted by position.
    if (o.position < kFixedFirst) from_table += o.default_value;
    SetDefaultOptions(OptionSet);
    switch (o.kind) {
      case OptionKind::Switch: {
        char before = defaults[o.position - 1];
        ToggleOption(OptionSet, static_cast<char>(std::toupper(o.key)));
        // Looks at the option's own digit alone, since a coupled switch may change others with it,
        // as B does with a.
        EXPECT_NE(BuildConfigString(OptionSet)[o.position - 1], before) << o.name;
        break;
      }
      case OptionKind::HotKey:
        SetHotKey(OptionSet, "4");
        EXPECT_EQ(BuildConfigString(OptionSet)[o.position - 1], '4');
        break;
      case OptionKind::SearchCodes:
        SetSearchCodes(OptionSet, "wb");
        EXPECT_EQ(BuildConfigString(OptionSet).substr(o.position - 1), "WB");
        break;
    }
  }
  // The eight ones are the fixed positions, which have no table entry; the default of z follows
  // them.
  EXPECT_EQ(from_table + "11111111" + FindOption('z')->default_value, defaults);
  EXPECT_EQ(FindOption('3'), nullptr);
  // The menu uses ? to ask for help, so it must not be found as an option.
  EXPECT_EQ(FindOption('?'), nullptr);
}

// Leaving at once to look replaces kvcfgadd.bat with the defaults, as ever;
// a kvcfgadd.bat that held another line is kept as kvcfgadd.bak first (an
// older backup replaced), and the line after the closing lines says so.
TEST(Voltenv, AReplacedBatchFileOfAnotherLineIsKeptAsBak) {
  struct Case {
    const char* what;
    const char* old;      // kvcfgadd.bat before; nullptr: none
    const char* old_bak;  // kvcfgadd.bak before; nullptr: none
    bool kept;
  };
  // Has to outlive cases, which keeps a pointer into this string.
  const std::string mine = "SET KVCFG=01110001111111000110010011011111111UW\r\n";
  // A backup is made when the old contents differ from the line about to be written. Otherwise an
  // older backup must stay untouched, even if there was no batch file at all.
  const Case cases[] = {
      {"a setting of the user's", mine.c_str(), nullptr, true},
      {"more than the line", "@ECHO OFF\r\nSET KVCFG=1\r\n", "an older backup", true},
      {"the defaults already", kDefaultLine, nullptr, false},
      {"no batch file", nullptr, "an older backup", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnvRun t;
    if (c.old) WriteFile(t.dir / "kvcfgadd.bat", c.old);
    if (c.old_bak) WriteFile(t.dir / "kvcfgadd.bak", c.old_bak);
    t.r.h.Press("Esc");
    EXPECT_EQ(t.Run(), 0);
    EXPECT_EQ(ReadFile(t.dir / "kvcfgadd.bat"), kDefaultLine);
    std::string screen = term::ScreenText(t.r.m);
    std::string closing =
        "File KVCFGADD.BAT contains the command to set your environment variable\n"
        "Add it to the end of AUTOEXEC.BAT\n";
    if (c.kept) {
      closing += "The former kvcfgadd.bat is kept as kvcfgadd.bak\n";
      EXPECT_EQ(ReadFile(t.dir / "kvcfgadd.bak"), c.old);
    } else if (c.old_bak) {
      EXPECT_EQ(ReadFile(t.dir / "kvcfgadd.bak"), c.old_bak);
    } else {
      EXPECT_FALSE(FileExists(t.dir / "kvcfgadd.bak"));
    }
    // The comparison takes in one more line end, so the row after the closing lines must be empty.
    // That catches a message about a backup in the cases where none was made.
    EXPECT_EQ(screen.substr(0, closing.size() + 1), closing + "\n");
  }
}
