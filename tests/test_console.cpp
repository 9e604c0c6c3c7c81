// The screen module and the console helpers.
#include <gtest/gtest.h>

#include "base/pad.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "pc/crt.h"
#include "tests/harness.h"

using namespace testing_kv;

// Text modes 0 and 1 are moved to 2 and 3, which costs one mode set; other start modes are kept
// with none. The attributes follow the final mode, not the adapter: mode 3 gets 0x0E and 0x1E,
// while modes 2 and 7 get 0x0F and 0x70.
TEST(DetectVideo, EachAdapterAndStartMode) {
  struct Case {
    pc::Adapter adapter;
    uint8_t start_mode;
    uint8_t mode;
    uint16_t segment;
    bool snow;
    uint8_t heading, edit;
  };
  const Case cases[] = {
      {pc::Adapter::Mda, 7, 7, 0xB000, false, 0x0F, 0x70},
      {pc::Adapter::Cga, 3, 3, 0xB800, true, 0x0E, 0x1E},
      {pc::Adapter::Cga, 2, 2, 0xB800, true, 0x0F, 0x70},
      {pc::Adapter::Cga, 0, 2, 0xB800, true, 0x0F, 0x70},
      {pc::Adapter::Cga, 1, 3, 0xB800, true, 0x0E, 0x1E},
      {pc::Adapter::Ega, 3, 3, 0xB800, false, 0x0E, 0x1E},
      {pc::Adapter::Ega, 7, 7, 0xB000, false, 0x0F, 0x70},
      {pc::Adapter::Vga, 0, 2, 0xB800, false, 0x0F, 0x70},
      {pc::Adapter::Vga, 1, 3, 0xB800, false, 0x0E, 0x1E},
      {pc::Adapter::Vga, 2, 2, 0xB800, false, 0x0F, 0x70},
      {pc::Adapter::Vga, 3, 3, 0xB800, false, 0x0E, 0x1E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "adapter " << int(c.adapter) << " mode " << int(c.start_mode));
    Bench b(c.adapter, c.start_mode);
    // Read after the Bench is built, so that the difference below counts only the mode sets made
    // by DetectVideo.
    uint32_t sets_before = b.m.mode_sets;
    console::DetectVideo();
    EXPECT_EQ(console::VideoMode, c.mode);
    EXPECT_EQ(b.m.mode, c.mode);
    EXPECT_EQ(b.m.mode_sets - sets_before, c.start_mode <= 1 ? 1u : 0u);
    EXPECT_EQ(console::VideoSegment, c.segment);
    EXPECT_EQ(console::SnowCheck, c.snow);
    EXPECT_EQ(console::HeadingAttr, c.heading);
    EXPECT_EQ(console::EditAttr, c.edit);
    EXPECT_EQ(console::DefaultCursor, c.mode == 7 ? 0x0B0C : 0x0607);
    // FastWrite reaches the screen on every adapter, through the retrace
    // wait where there is one.
    console::FastWrite("Hi", 2, 3, 0x4F);
    EXPECT_EQ(term::CharAt(b.m, 2, 3), 'H');
    // Column 4 holds the 'i', so the attribute is checked on the last cell written, not just the
    // first.
    EXPECT_EQ(term::AttrAt(b.m, 2, 4), 0x4F);
    EXPECT_TRUE(b.m.interrupts);
  }
}

TEST(FastWrite, WrapsToTheNextRowAndLeavesTheCursor) {
  Bench b;
  console::DetectVideo();
  // CrtGotoXY takes the column first, whereas FastWrite takes the row first.
  pc::CrtGotoXY(7, 9);
  // Of the 90 characters, 80 fill row 1 and 10 go on in row 2; the blank expected at column 11
  // shows that the write stops there.
  console::FastWrite(std::string(90, 'x'), 1, 1, 0x07);
  EXPECT_EQ(term::RowBytes(b.m, 1), std::string(80, 'x'));
  EXPECT_EQ(term::RowBytes(b.m, 2).substr(0, 11), std::string(10, 'x') + " ");
  EXPECT_EQ(pc::CrtWhereX(), 7);
  EXPECT_EQ(pc::CrtWhereY(), 9);
  auto before = b.m.cells;
  console::FastWrite("", 5, 5, 0x70);
  EXPECT_EQ(b.m.cells, before);
}

TEST(Prompts, CentreLineStartColumns) {
  Bench b;
  console::DetectVideo();
  console::FillBlankRow();
  // The start column is (81 - len) / 2 + 1 in whole numbers, so an odd blank goes to the left:
  // length 67 gives 14 / 2 + 1 = 8.
  for (auto [len, col] : {std::pair{80, 1}, {79, 2}, {26, 28}, {67, 8}, {70, 6}}) {
    // The dots make leftovers visible: CentreLine has to blank the row on both sides of its text.
    console::FastWrite(std::string(80, '.'), 5, 1, 0x07);
    console::CentreLine(5, 0x0E, std::string(len, 'A'));
    std::string row = term::RowBytes(b.m, 5);
    EXPECT_EQ(row.find('A'), size_t(col - 1)) << len;
    EXPECT_EQ(row.find('.'), std::string::npos);
  }
}

TEST(Prompts, ClearLineColumnsAndTheStatusRow) {
  Bench b;
  console::DetectVideo();
  console::FillBlankRow();
  struct Case {
    int column;
    size_t blanked_from;  // where the row's blanks begin, npos: none
  };
  // A column from 1 to 80 blanks from there to the end of the row, so column 40 gives string
  // offset 39. Any other column must leave the row alone; 300 is included because it would pass as
  // 44 if cut to eight bits.
  const Case cases[] = {{1, 0},
                        {40, 39},
                        {80, 79},
                        {0, std::string::npos},
                        {81, std::string::npos},
                        {-3, std::string::npos},
                        {300, std::string::npos}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    // Both rows are refilled each round, so a clear from an earlier case cannot hide a failure in
    // this one.
    console::FastWrite(std::string(80, '.'), 7, 1, 0x07);
    console::FastWrite(std::string(80, '.'), 8, 1, 0x07);
    console::ClearLine(c.column, 7, 0x70);
    std::string row = term::RowBytes(b.m, 7);
    EXPECT_EQ(row.find(' '), c.blanked_from);
    if (c.blanked_from != std::string::npos) {
      EXPECT_EQ(row.substr(c.blanked_from), std::string(80 - c.blanked_from, ' '));
      EXPECT_EQ(term::AttrAt(b.m, 7, 80), 0x70);
    }
    EXPECT_EQ(term::RowBytes(b.m, 8), std::string(80, '.'));  // the next row is never touched
  }
  console::FastWrite(std::string(80, '.'), 1, 1, 0x07);
  console::ShowStatus("Working...", 0x1E);
  EXPECT_EQ(term::RowBytes(b.m, 1), "Working..." + std::string(70, ' '));
  EXPECT_EQ(term::AttrAt(b.m, 1, 1), 0x1E);
  EXPECT_EQ(term::AttrAt(b.m, 1, 80), 0x1E);
}

// '`' and '{' are the direct neighbours of 'a' and 'z', so a range that is off by one at either
// end fails here.
TEST(Prompts, UpCaseFoldsOnlyAToZ) {
  EXPECT_EQ(base::UpCase('a'), 'A');
  EXPECT_EQ(base::UpCase('z'), 'Z');
  EXPECT_EQ(base::UpCase('A'), 'A');
  EXPECT_EQ(base::UpCase('{'), '{');
  EXPECT_EQ(base::UpCase('`'), '`');
  EXPECT_EQ(base::UpCase(static_cast<uint8_t>(0x84)), 0x84);  // a-umlaut of code page 437 stays
  EXPECT_EQ(base::UpCase(static_cast<uint8_t>('q')), 'Q');
}

TEST(Prompts, CentrePadAndPadRight) {
  // Five pad characters are split as two left and three right: the odd one goes to the right,
  // unlike in CentreLine. Text as long as the width or longer comes back uncut.
  EXPECT_EQ(base::CentrePad("AB", '*', 7).str(), "**AB***");
  EXPECT_EQ(base::CentrePad("ABCDEFG", '*', 7).str(), "ABCDEFG");
  EXPECT_EQ(base::CentrePad("ABCDEFGHI", '*', 7).str(), "ABCDEFGHI");
  EXPECT_EQ(base::CentrePad(" Installing: KV.EXE v4.52 ", '\xCD', 80).str(),
            std::string(27, '\xCD') + " Installing: KV.EXE v4.52 " + std::string(27, '\xCD'));
  EXPECT_EQ(base::PadRight("AB", 5).str(), "AB   ");
  EXPECT_EQ(base::PadRight("ABCDEFGHIJ", 4).str(), "ABCDEFGHIJ");
}

// Enter takes the default passed in, and keys that are no answer are skipped until one fits.
TEST(Prompts, AskYesNoAnswers) {
  struct Case {
    const char* keys;
    bool yes;
    const char* echoed;
  };
  const Case cases[] = {
      {"Enter", false, "N"},
      {"y", true, "Y"},
      {"x q Esc n", false, "N"},
      {"Shift+F6", true, "Y"},  // the second code of Shift+F6 is 89, 'Y'
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Bench b;
    pc::CrtInit();
    b.h.Press(c.keys);
    EXPECT_EQ(console::AskYesNo("Restore to defaults on entry ? ", 'N'), c.yes);
    // The prompt and the hint that AskYesNo adds take 52 columns, so the echoed letter stands in
    // column 53.
    EXPECT_EQ(term::RowText(b.m, 1).substr(0, 56),
              std::string("Restore to defaults on entry ?  (Y/N/<Enter> for N) ") + c.echoed + "   ");
    EXPECT_EQ(pc::CrtWhereY(), 2);
  }
}

// The x is not among the choices and is passed over. The prompt fills eight columns, so the blank
// in the ninth proves that the accepted key was not echoed.
TEST(Prompts, AskChoiceTakesSecondCodesAndEchoesNothing) {
  Bench b;
  pc::CrtInit();
  b.h.Press("x Down");  // Down's second code is 80, 'P'
  EXPECT_EQ(console::AskChoice("P or C: ", "PC"), 'P');
  EXPECT_EQ(term::RowText(b.m, 1).substr(0, 9), "P or C:  ");
}

namespace {
// The junk gives FatalError something to clear. Nothing is returned after the call, so FatalError
// must end the program itself.
int FatalProgram() {
  pc::CrtInit();
  console::StartBreakGuard();
  console::DetectVideo();
  console::FastWrite("junk", 10, 10, 0x4F);
  console::FatalError("Unable to locate keyboard installation area");
}
int RunErrorProgram() {
  pc::CrtInit();
  console::StartBreakGuard();
  // 99 differs from the 203 the test expects, so a guard that leaves break checking on shows up as
  // a wrong exit code.
  if (console::GetBreakCheck() != 0) return 99;
  pc::RunError(203, "heap overflow");
}
}  // namespace

TEST(Prompts, FatalErrorRestoresScreenAndBreakState) {
  // Both start states are tried, because the exit must put back the state it found and not a fixed
  // value.
  for (uint8_t state : {0, 1}) {
    TempDir d;
    RunResult r;
    RunIn(r, FatalProgram, d.path, {}, [&](pc::Machine& m) { m.start_break_check = state; });
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.m.break_check, state);
    // Row 1 is empty, the message is on row 2, and the 23 newlines lead through the blank rows
    // down to row 25.
    EXPECT_EQ(term::ScreenText(r.m), "\nUnable to locate keyboard installation area" + std::string(23, '\n'));
    EXPECT_EQ(term::AttrAt(r.m, 10, 10), 0x07);
  }
  TempDir d;
  RunResult r;
  RunIn(r, RunErrorProgram, d.path);
  EXPECT_EQ(r.code, 203);
  // RunErrorProgram saw the flag at 0 before its run-time error, so a 1 here means that this way
  // out undoes the guard as well.
  EXPECT_EQ(r.m.break_check, 1);
}
