// Whole runs of the keyboard installer through the headless front-end.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

#include "console/screen.h"
#include "keydata/commands.h"
#include "keyinst/installer.h"
#include "pc/crt.h"
#include "tests/harness.h"
#include "tools/kvexe.h"

using namespace testing_kv;

namespace {

const std::string kTitle = std::string(27, '\xCD') + " Installing: KV.EXE v4.52 " + std::string(27, '\xCD');

// A directory with a KV.EXE whose list gives Character left the keys
// <Lft> and <CtrlS>, Line down <Dn>, and Begin block <CtrlK>B.
struct Installer {
  TempDir dir;
  std::string exe;
  RunResult r;
  // The run's state, read by the checks during and after the run.
  std::unique_ptr<keyinst::InstallerState> state = std::make_unique<keyinst::InstallerState>();

  explicit Installer(uint16_t area_length = 1024) {
    keydata::KeyList list = MakeList({{std::string("\0K", 2), 0},
                                      {"\x13", 0},
                                      {std::string("\0P", 2), 5},
                                      {"\x0B"
                                       "B",
                                       52}});
    exe = SimpleExe(list, area_length);
    WriteFile(dir / "KV.EXE", exe);
    WriteFile(dir / "KV.TXT",
              "@0\r\nLeft is \x10"
              "0.\r\n");
  }
  term::Headless& script() { return r.h; }
  // args: the command line, whose NAME the program's entry gives the state.
  int Run(std::vector<std::string> args = {}) {
    if (!args.empty()) state->Name = args[0];
    RunIn(
        r, [this] { return keyinst::RunVoltkeys(*state); }, dir.path, std::move(args));
    return r.code;
  }
  std::string Row(int row) const { return term::RowBytes(r.m, row); }
};

std::string RowAt(pc::Machine& m, int row) { return term::RowBytes(m, row); }

}  // namespace

TEST(Voltkeys, EnterAtBothQuestionsThenQuitWritesNothing) {
  Installer t;
  uint8_t first_pass_attr = 0;
  bool enhanced = true;
  t.script()
      .Then([&](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 1), kTitle);
        EXPECT_EQ(term::AttrAt(m, 1, 1), 0x0E);
        EXPECT_EQ(RowAt(m, 3).substr(0, 40), "Are you using an Enhanced style keyboard");
      })
      .Press("Enter Enter")
      .Then([&](pc::Machine& m) {
        enhanced = t.state->EnhancedKeyboard;
        first_pass_attr = pc::CrtTextAttr();
        EXPECT_EQ(term::RowText(m, 2),
                  "       ↑-↓-scroll  PgUp-PgDn-page  ◄┘-modify  R-restore defaults  ESC-exit      ");
        EXPECT_EQ(RowAt(m, 3), std::string(80, '\xCD'));
        EXPECT_EQ(RowAt(m, 4),
                  "Character left             P: <Lft>                  S: <CtrlS>"
                  "                 ");
        EXPECT_EQ(term::AttrAt(m, 4, 1), 0x0E);
        EXPECT_EQ(term::AttrAt(m, 4, 31), 0x07);
        EXPECT_EQ(RowAt(m, 20), std::string(80, '\xC4'));
        EXPECT_EQ(m.cursor_row, 4);
        EXPECT_EQ(m.cursor_col, 31);
      })
      .Press("Esc")
      .Then([&](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 1).substr(0, 62),
                  "P to write keyboard map files, C to continue without writing: ");
      })
      .Press("c")
      .Then([&](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 1).substr(0, 64),
                  "W to update KV.EXE and KV.HLP files, Q to quit without writing: ");
      })
      .Press("q");
  EXPECT_EQ(t.Run(), 0);
  EXPECT_FALSE(enhanced);
  EXPECT_EQ(first_pass_attr, 0x0E);  // the first pass runs in the banner's colours
  EXPECT_EQ(ReadFile(t.dir / "KV.EXE"), t.exe);
  EXPECT_EQ(ListDir(t.dir.path).size(), 2u);
  EXPECT_EQ(t.r.m.break_check, 1);
  EXPECT_EQ(term::ScreenText(t.r.m), std::string(24, '\n'));
}

TEST(Voltkeys, MissingKvExe) {
  TempDir d;
  RunResult r;
  RunIn(r, keyinst::VoltkeysMain, d.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(term::ScreenText(r.m).substr(0, 34), "\nExecutable file KV.EXE not found\n");
  EXPECT_TRUE(ListDir(d.path).empty());
}

TEST(Voltkeys, RestoreFromKeyFile) {
  struct Case {
    const char* what;
    const char* typed;
    const char* file;  // where the key file lies, or null
    bool found;
  };
  const Case cases[] = {
      {"missing", "", nullptr, false},
      {"current directory", "", "KVKEYF.ILE", true},
      {"typed directory", "keys", "KEYS/KVKEYF.ILE", true},
      {"typed with a backslash", "KEYS\\", "KEYS/KVKEYF.ILE", true},
      {"bare drive: its root", "C:", "KVKEYF.ILE", true},
      {"parent directory", "..\\store", "../store/kvkeyf.ile", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installer t;
    mkdir((t.dir / "KEYS").c_str(), 0755);
    mkdir((t.dir / "inner").c_str(), 0755);
    std::string cwd = t.dir.path;
    if (std::string(c.what) == "parent directory") {
      rename((t.dir / "KV.EXE").c_str(), (t.dir / "inner/KV.EXE").c_str());
      mkdir((t.dir / "store").c_str(), 0755);
      cwd = t.dir / "inner";
    }
    if (c.file) {
      std::string where = std::string(c.what) == "parent directory" ? cwd + "/" + c.file : t.dir / c.file;
      WriteFile(where, ListBytes(MakeList({{"Z", 1}})));
    }
    std::string first_row;
    t.script().Press("Enter y").Type(c.typed).Press("Enter");
    if (!c.found) {
      t.script().Then([&](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 6).substr(0, 53), "Binary Key File not found - press any key to continue");
      });
      t.script().Press("Down");  // consumed: the list stays on line 1
    }
    t.script()
        .Then([&](pc::Machine& m) {
          first_row = RowAt(m, 4);
          EXPECT_EQ(m.cursor_row, 4);
        })
        .Press("Esc c q");
    RunIn(
        t.r, [&] { return keyinst::RunVoltkeys(*t.state); }, cwd, {},
        [&](pc::Machine& m) { m.drive_root = t.dir.path; });
    EXPECT_EQ(t.r.code, 0);
    if (c.found) {
      EXPECT_EQ(first_row.substr(27, 10), "P:        ");  // the key file has no key for code 0
      EXPECT_EQ(t.state->CommandTable[1].Primary.Keys.str(), "Z");
    } else {
      EXPECT_EQ(first_row.substr(27, 10), "P: <Lft>  ");
    }
  }
}

// The directory of the Restore question holds 80 characters with its
// backslash.  A longer line would lose characters or the backslash, and
// the key file would be read and written beside the directory under a
// joined name: it is not taken, and the question comes again.
TEST(Voltkeys, RestoreDirectoryThatDoesNotFitIsAskedAgain) {
  struct Case {
    const char* what;
    std::string dir;  // made in the run's directory, with a key file in it
    std::string typed;
    bool taken;
  };
  const std::string d79(79, 'D'), d80(80, 'E'), d100(100, 'F');
  const Case cases[] = {
      {"79 characters and the backslash appended", d79, d79, true},
      {"79 characters and the backslash typed", d79, d79 + "\\", true},
      {"80 characters: the backslash would be lost", d80, d80, false},
      {"80 characters and the backslash typed", d80, d80 + "\\", false},
      {"100 characters: the line would be cut", d100, d100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installer t;
    mkdir((t.dir / c.dir).c_str(), 0755);
    const std::string old_keys = ListBytes(MakeList({{"Z", 1}}));
    WriteFile(t.dir / (c.dir + "/KVKEYF.ILE"), old_keys);
    t.script().Press("Enter y").Type(c.typed).Press("Enter");
    if (!c.taken) {
      t.script().Then([&](pc::Machine& m) {
        std::string screen = term::ScreenText(m);
        size_t said = screen.find("\nDirectory name too long - at most 79 characters and the backslash\n");
        ASSERT_NE(said, std::string::npos) << screen;
        EXPECT_EQ(screen.find("Enter directory to load key file from ([RET]=current)", said), said + 67);
      });
      t.script().Press("Enter");  // the current directory, which has no key file
      t.script().Press("Down");   // the key after "Binary Key File not found"
    }
    t.script().Press("Esc c w");
    EXPECT_EQ(t.Run(), 0) << term::ScreenText(t.r.m);
    std::vector<std::string> top = ListDir(t.dir.path);
    // The key file is written in the directory taken, never beside it.
    for (const std::string& name : top)
      EXPECT_EQ(name.find("KVKEYF.ILE"), name == "KVKEYF.ILE" ? 0 : std::string::npos) << name;
    if (c.taken) {
      EXPECT_FALSE(FileExists(t.dir / "KVKEYF.ILE"));
      EXPECT_EQ(ReadFile(t.dir / (c.dir + "/KVKEYF.ILE")), old_keys);  // read, and written back by the update
    } else {
      EXPECT_EQ(ReadFile(t.dir / "KVKEYF.ILE").size(), 1025u);
      EXPECT_EQ(ReadFile(t.dir / (c.dir + "/KVKEYF.ILE")), old_keys);
    }
  }
}

TEST(Voltkeys, ScrollingPagingHomeAndEnd) {
  Installer t;
  t.script().Press("Enter Enter Up").Then([&](pc::Machine& m) {
    EXPECT_EQ(RowAt(m, 4).substr(0, 14), "Character left");
    EXPECT_EQ(m.cursor_row, 4);
  });
  for (int i = 0; i < 21; ++i) t.script().Press("Down");
  std::array<uint16_t, pc::kCells> before{};
  t.script()
      .Then([&](pc::Machine& m) {
        EXPECT_EQ(m.cursor_row, 25);
        before = m.cells;
      })
      .Press("Down")
      .Then([&](pc::Machine& m) {
        // One line scrolled in: rows 5 to 25 moved up, line 23 drawn on row 25.
        for (int row = 4; row < 25; ++row)
          for (int col = 1; col <= 80; ++col)
            ASSERT_EQ(m.cells[(row - 1) * 80 + col - 1], before[row * 80 + col - 1]) << row;
        EXPECT_EQ(RowAt(m, 25).substr(0, 15), "Bottom of block");
        EXPECT_EQ(m.cursor_row, 25);
      })
      .Press("Home")
      .Then([&](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 4).substr(0, 14), "Character left");
        EXPECT_EQ(m.cursor_row, 4);
      })
      .Press("PgDn")
      .Then([&](pc::Machine& m) {
        EXPECT_EQ(m.cursor_row, 25);  // same page, no redraw
        EXPECT_EQ(RowAt(m, 4).substr(0, 14), "Character left");
      })
      .Press("PgDn")
      .Then([&](pc::Machine& m) {
        EXPECT_EQ(m.cursor_row, 25);
        EXPECT_EQ(RowAt(m, 4).substr(0, 17), "Top of block     ");  // line 22
      })
      .Press("Right End")
      .Then([&](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 4).substr(0, 24), "Add Binary file and exit");  // line 213
        EXPECT_EQ(RowAt(m, 25).substr(0, 21), "Internal Dos Commands");
        EXPECT_EQ(m.cursor_row, 25);
        EXPECT_EQ(m.cursor_col, 57);
      })
      .Press("Left PgUp")
      .Then([&](pc::Machine& m) {
        EXPECT_EQ(m.cursor_row, 4);
        EXPECT_EQ(m.cursor_col, 31);
        EXPECT_EQ(RowAt(m, 25).substr(0, 21), "Internal Dos Commands");
      })
      .Press("Esc c q");
  EXPECT_EQ(t.Run(), 0);
}

TEST(Voltkeys, EditingInCommandAndLiteralMode) {
  Installer t;
  t.script()
      .Press("Enter Enter Down Down Enter")  // line 3, Word left, primary
      .Then([&](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 1).substr(69, 7), "Command");
        EXPECT_EQ(term::AttrAt(m, 2, 6), 0x1E);
        EXPECT_EQ(RowAt(m, 2).substr(5, 11), "\x1B-backspace");
      })
      .Type("ab")
      .Press("F1")
      .Then([&](pc::Machine& m) { EXPECT_EQ(RowAt(m, 6).substr(30, 10), "AB<F1>    "); })
      .Press("Backspace")  // removes the whole extended key
      .Type("dexy")        // four more fit: six bytes
      .Type("g")           // dropped
      .Then([&](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 6).substr(30, 8), "ABDEXY  ");
        EXPECT_EQ(m.cursor_col, 37);
      })
      .Press("Backspace Backspace F2")  // ABCD + <F2>: 6 bytes; a further key
      .Press("F3")                      // extended: no room for two bytes
      .Type("c")                        // C clears
      .Type("xyzuv")                    // five bytes
      .Press("F4")                      // an extended key needs two: dropped
      .Type("w")                        // an ordinary key still fits
      .Then([&](pc::Machine& m) { EXPECT_EQ(RowAt(m, 6).substr(30, 8), "XYZUVW  "); })
      .Press("Enter")
      .Then([&](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 1), kTitle);           // the mode indicator is gone
        EXPECT_EQ(term::AttrAt(m, 6, 31), 0x0F);  // modified
        EXPECT_EQ(term::AttrAt(m, 2, 8), 0x0E);
      })
      .Press("Right Enter")  // secondary of Word left, in Literal mode
      .ToggleScrollLock()
      .Then([&](pc::Machine& m) { EXPECT_EQ(RowAt(m, 1).substr(69, 7), "Literal"); })
      .Press("Enter Esc c Backspace")
      .ToggleScrollLock()
      .Then([&](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 1).substr(69, 7), "Command");
        EXPECT_EQ(RowAt(m, 6).substr(56, 21), "<CtrlM><Esc>c<CtrlH> ");
      })
      .Press("Enter Down Enter")  // Word right: type then R back to entry
      .Type("q")
      .Type("r")
      .Press("Enter Esc c q")
      .Then([&](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 1).substr(0, 41), "Settings modified - Are you sure ?  (Y/N/");
      })
      .Press("y");
  EXPECT_EQ(t.Run(), 0);
  EXPECT_EQ(t.state->CommandTable[2].Primary.Keys.str(), "XYZUVW");
  EXPECT_EQ(t.state->CommandTable[2].Secondary.Keys.str(),
            "\r\x1B"
            "c\x08");
  EXPECT_EQ(t.state->CommandTable[3].Primary.Modified, 0);  // R gave back the keys of entry
  EXPECT_EQ(ReadFile(t.dir / "KV.EXE"), t.exe);
}

TEST(Voltkeys, EnhancedReaderFoldsGreyAndKeypadKeys) {
  Installer t;
  t.script()
      .Press("y Enter Enter")
      .Type("c")
      .Press("Home Kp* * KpEnter Enter")
      .Then([&](pc::Machine& m) { EXPECT_EQ(RowAt(m, 4).substr(30, 22), "<ExHome><Kp*>*        "); })
      .Press("Esc c q y");
  EXPECT_EQ(t.Run(), 0);
  EXPECT_EQ(t.state->CommandTable[0].Primary.Keys.str(),
            std::string("\0\xAB\0\xC9*", 5));  // the keypad Enter found no room
}

TEST(Voltkeys, ConflictsSendTheUserBack) {
  Installer t;
  t.script()
      .Press("Enter Enter Down Down Enter")
      .Type("\x0B")  // Ctrl+K: begins Begin block's <CtrlK>B
      .Press("Enter Esc c w")
      .Then([&](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 1).substr(0, 61), "Command conflicts found and marked. Press a key to correct...");
        EXPECT_EQ(term::AttrAt(m, 1, 1), 0x1E);
      })
      .Press("Ins")  // the key is taken whole: its code 82 ('R') does not restore
      .Then([&](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 1), kTitle);
        EXPECT_EQ(term::AttrAt(m, 6, 31), 0x4F);  // Word left's primary in ConflictAttr
        EXPECT_EQ(pc::CrtTextAttr(), 0x07);       // later passes in NormalAttr
      })
      .Press("Esc c q")
      .Press("n")  // not sure: back to the list, edits kept
      .Then([&](pc::Machine& m) { EXPECT_EQ(RowAt(m, 6).substr(30, 8), "<CtrlK> "); })
      .Press("Esc c q y");
  EXPECT_EQ(t.Run(), 0);
  EXPECT_EQ(ReadFile(t.dir / "KV.EXE"), t.exe);
  EXPECT_FALSE(FileExists(t.dir / "KVKEYF.ILE"));
  EXPECT_FALSE(FileExists(t.dir / "KV.HLP"));
}

TEST(Voltkeys, QuitAfterRestoreStillAsks) {
  Installer t;
  bool asked = false;
  t.script()
      .Press("Enter Enter Enter")
      .Type("z")
      .Press("Enter r")
      .Then([&](pc::Machine& m) { EXPECT_EQ(RowAt(m, 1).substr(0, 30), "Restore to defaults on entry ?"); })
      .Press("y Esc c q")
      .Then([&](pc::Machine& m) { asked = RowAt(m, 1).substr(0, 17) == "Settings modified"; })
      .Press("Enter")  // N: back to the list
      .Press("Esc c q y");
  EXPECT_EQ(t.Run(), 0);
  EXPECT_TRUE(asked);
  EXPECT_EQ(t.state->CommandTable[0].Primary.Keys.str(), std::string("\0K", 2));
}

TEST(Voltkeys, UpdateWritesKeyFileExeAndHelp) {
  for (bool with_name : {false, true}) {
    SCOPED_TRACE(with_name);
    Installer t;
    t.script().Press("Enter Enter Enter").Type("c").Press("F9 Enter Esc p w");
    std::vector<std::string> args;
    if (with_name) args = {"MINE"};
    EXPECT_EQ(t.Run(args), 0);
    std::string key_file = with_name ? "MINE.KEY" : "KVKEYF.ILE";
    std::string help_file = with_name ? "MINE.HLP" : "KV.HLP";
    keydata::KeyList expected = MakeList({{std::string("\0C", 2), 0},
                                          {"\x13", 0},
                                          {std::string("\0P", 2), 5},
                                          {"\x0B"
                                           "B",
                                           52}});
    EXPECT_EQ(ReadFile(t.dir / key_file), ListBytes(expected));
    std::string exe = ReadFile(t.dir / "KV.EXE");
    ASSERT_EQ(exe.size(), t.exe.size());
    size_t at = 4096 + 28;
    EXPECT_EQ(exe.substr(0, at), t.exe.substr(0, at));
    EXPECT_EQ(exe.substr(at, 1024), ListBytes(expected).substr(0, 1024));
    EXPECT_EQ(exe.substr(at + 1024), t.exe.substr(at + 1024));
    std::string help = ReadFile(t.dir / help_file);
    EXPECT_EQ(help.substr(1320), "Left is \x02<F9>\x03.\x0E\x1A");
    EXPECT_FALSE(FileExists(t.dir / (with_name ? "KV.HLP" : "MINE.HLP")));
    EXPECT_TRUE(FileExists(t.dir / "KVKEY.MAP"));
  }
}

TEST(Voltkeys, UpdateRefusedWhenTheListDoesNotFit) {
  Installer t(16);  // the list read needs 16 bytes with its zero
  t.script()
      .Press("Enter Enter Enter")
      .Type("q")
      .Press("Enter Esc c w")
      .Then([&](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 1).substr(0, 69),
                  "Key assignments need 17 bytes, KV.EXE has room for 16. Press a key...");
      })
      .Press("x Enter Backspace Enter Esc c w");  // back to what fits: now the update runs
  EXPECT_EQ(t.Run(), 0);
  std::string exe = ReadFile(t.dir / "KV.EXE");
  EXPECT_EQ(exe.substr(4096 + 28, 16), ListBytes(MakeList({{std::string("\0K", 2), 0},
                                                           {"\x13", 0},
                                                           {std::string("\0P", 2), 5},
                                                           {"\x0B"
                                                            "B",
                                                            52}}))
                                           .substr(0, 16));
  EXPECT_EQ(exe.substr(4096 + 28 + 16), t.exe.substr(4096 + 28 + 16));
}

TEST(Voltkeys, HelpSourceMissingAfterTheUpdate) {
  Installer t;
  std::remove((t.dir / "KV.TXT").c_str());
  t.script().Press("Enter Enter Esc c w");
  EXPECT_EQ(t.Run(), 1);
  EXPECT_EQ(term::ScreenText(t.r.m).substr(0, 26), "\nText help file not found\n");
  EXPECT_TRUE(FileExists(t.dir / "KVKEYF.ILE"));
  EXPECT_FALSE(FileExists(t.dir / "KV.HLP"));
}

TEST(Voltkeys, KeyFileThatCannotBeWrittenStopsBeforeKvExe) {
  Installer t;
  mkdir((t.dir / "KVKEYF.ILE").c_str(), 0755);  // a directory where the key file goes
  t.script().Press("Enter Enter Enter").Type("q").Press("Enter Esc c w");
  EXPECT_EQ(t.Run(), 1);
  EXPECT_EQ(term::ScreenText(t.r.m).substr(0, 36), "\nSeek error while writing to KV.EXE\n");
  EXPECT_EQ(ReadFile(t.dir / "KV.EXE"), t.exe);
}

TEST(Voltkeys, MapListingFailureIsReportedAndTheRunGoesOn) {
  Installer t;
  mkdir((t.dir / "KVKEY.MAP").c_str(), 0755);
  t.script()
      .Press("Enter Enter Esc p")
      .Then([&](pc::Machine& m) {
        EXPECT_EQ(RowAt(m, 1).substr(0, 44), "Unable to write keyboard map file KVKEY.MAP ");
      })
      .Press("x q");
  EXPECT_EQ(t.Run(), 0);
}

TEST(Voltkeys, DecodingWarningsWaitForAKeyEach) {
  Installer t;
  // A third definition of Character left, and then a damaged entry.
  keydata::KeyList list = MakeList({{"A", 0}, {"B", 0}, {"C", 0}, {"D", 5}});
  list[12] = 9;  // more keystroke bytes than a slot holds
  list[22] = 7;
  t.exe = SimpleExe(list);
  WriteFile(t.dir / "KV.EXE", t.exe);
  std::vector<std::string> rows;
  t.script()
      .Press("Enter Enter")
      .Then([&](pc::Machine& m) {
        rows = {RowAt(m, 1), RowAt(m, 2)};
      })
      .Press("F1")  // an extended key is taken whole
      .Then([&](pc::Machine& m) {
        rows.push_back(RowAt(m, 1));
        rows.push_back(RowAt(m, 2));
      })
      .Press("x")
      .Then([&](pc::Machine& m) {
        // The list, not a stray key: Character left keeps A and B.
        EXPECT_EQ(RowAt(m, 4).substr(0, 31), "Character left             P: A");
        EXPECT_EQ(RowAt(m, 4).substr(53, 5), "S: B ");
      })
      .Press("Esc c q");
  EXPECT_EQ(t.Run(), 0);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "Warning: more than 2 definitions for command Character left" + std::string(21, ' '));
  EXPECT_EQ(rows[1], "Press any key to continue" + std::string(55, ' '));
  EXPECT_EQ(rows[2], "Warning: damaged entry in key list skipped" + std::string(38, ' '));
  EXPECT_EQ(rows[3], "Press any key to continue" + std::string(55, ' '));
}

namespace {
// A program that waits for one key and ends, given a script of more.
void RunShortProgram(bool may_end_early, bool with_check) {
  TempDir d;
  RunResult r;
  r.may_end_early = may_end_early;
  r.h.Press("x");
  if (with_check) r.h.Then([](pc::Machine&) {});
  r.h.Press("y");
  RunIn(
      r, [] { return pc::CrtReadKey() == 'x' ? 0 : 3; }, d.path);
  EXPECT_EQ(r.code, 0);
}
}  // namespace

TEST(Harness, AScriptNotUsedUpFailsTheRun) {
  EXPECT_NONFATAL_FAILURE(RunShortProgram(false, false), "1 step(s) of its script not used");
  EXPECT_NONFATAL_FAILURE(RunShortProgram(false, true), "2 step(s) of its script not used");
  // Spare keys may be left where the run may end early; a check never may.
  EXPECT_NONFATAL_FAILURE(RunShortProgram(true, true), "1 step(s) of its script not used");
  RunShortProgram(true, false);
}
