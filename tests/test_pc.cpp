// The virtual PC: BIOS keyboard, video BIOS, DOS names and files, the console.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "pc/cp437.h"
#include "pc/crt.h"
#include "pc/files.h"
#include "tests/harness.h"

using namespace testing_kv;

namespace {

// Runs one function of the keyboard interrupt and gives AX as it comes back, the scan code in the
// high byte and the character in the low one. The key must already be queued.
uint16_t Read(uint8_t function) {
  pc::Regs r;
  r.set_ah(function);
  pc::Int16(r);
  return r.ax;
}

}  // namespace

// What the classic and the enhanced read give for keystrokes as an enhanced
// BIOS stores them; -1 means the classic read drops the keystroke.
TEST(Keyboard, ClassicAndEnhancedReads) {
  struct Case {
    const char* what;
    uint16_t stored;
    // An int, so that -1 stays apart from every 16-bit AX value.
    int classic;
    uint16_t enhanced;
  };
  const Case cases[] = {
      {"letter a", 0x1E61, 0x1E61, 0x1E61},           {"grey Home", 0x47E0, 0x4700, 0x47E0},
      {"grey Ctrl+Left", 0x73E0, 0x7300, 0x73E0},     {"grey Ctrl+Up (101-key only)", 0x8DE0, -1, 0x8DE0},
      {"keypad Enter", 0xE00D, 0x1C0D, 0xE00D},       {"Ctrl+keypad Enter", 0xE00A, 0x1C0A, 0xE00A},
      {"keypad /", 0xE02F, 0x352F, 0xE02F},           {"F11", 0x8500, -1, 0x8500},
      {"Alt+Backspace", 0x0EF0, -1, 0x0E00},          {"Alt+Enter", 0x1CF0, -1, 0x1C00},
      {"Ctrl+PgUp (84-key)", 0x8400, 0x8400, 0x8400}, {"Alt+224 on the keypad", 0x00E0, 0x00E0, 0x00E0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    // The Enter behind the stored key gives the classic read something to return when it drops the
    // first one: F11 (0x8500) is passed over and 0x1C0D comes back. The first read consumes a key,
    // so the queue is set afresh before the second.
    b.m.keys = {c.stored, 0x1C0D};
    EXPECT_EQ(Read(0x10), c.enhanced);
    b.m.keys = {c.stored, 0x1C0D};
    EXPECT_EQ(Read(0x00), c.classic < 0 ? 0x1C0D : c.classic);
  }
}

TEST(Keyboard, TestFunctionsPeekWithoutRemoving) {
  Bench b;
  b.h.Type("x");  // what the front-end brings when the program waits
  pc::Regs r;
  r.set_ah(0x11);
  pc::Int16(r);
  EXPECT_FALSE(r.zf);
  // Scan code 0x2D and the character x, 0x78; the queue still holds the key afterwards.
  EXPECT_EQ(r.ax, 0x2D78);
  EXPECT_EQ(b.m.keys.size(), 1u);
  b.m.keys = {0x8500};  // F11 only: nothing for the classic test
  // Fresh registers, so that the AX and zero flag left by the first call cannot satisfy the checks
  // below.
  r = pc::Regs{};
  r.set_ah(0x01);
  // Whatever is left of the first script goes, so the test function meets F11, then a step that
  // types nothing, then y. It has to get past both to report a key.
  b.h.script.clear();
  b.h.Then([](pc::Machine&) {});  // the poll finds nothing more to type
  b.h.Type("y");
  pc::Int16(r);
  EXPECT_FALSE(r.zf);
  EXPECT_EQ(r.al(), 'y');
}

TEST(Crt, ReadKeyGivesExtendedKeysInTwoSteps) {
  Bench b;
  b.h.Press("F1 a");
  // A key without a character takes two reads, 0 and then its scan code: F1 is 0x3B, so 59. The
  // second half must come out before the a that follows.
  EXPECT_EQ(pc::CrtReadKey(), 0);
  EXPECT_TRUE(pc::CrtKeyPressed());
  EXPECT_EQ(pc::CrtReadKey(), 59);
  EXPECT_EQ(pc::CrtReadKey(), 'a');
}

TEST(Crt, ReadLnEditsAndEchoes) {
  Bench b;
  // Backspace takes the X away and c lands in its column; Left neither moves nor erases, so Enter
  // ends the line as abc.
  b.h.Type("abX").Press("Backspace").Type("c").Press("Left Enter");
  pc::CrtGotoXY(5, 3);
  EXPECT_EQ(pc::CrtReadLn(), "abc");
  // Columns 5 to 8 of the row: the blank in the last one shows that Left and Enter left no
  // character behind.
  EXPECT_EQ(term::RowText(b.m, 3).substr(4, 4), "abc ");
  EXPECT_EQ(pc::CrtWhereY(), 4);
  EXPECT_EQ(pc::CrtWhereX(), 1);
}

TEST(Crt, WriteScrollsAtTheBottomAndInsDelLineShiftRows) {
  Bench b;
  pc::CrtInit();
  for (int i = 1; i <= 26; ++i) pc::CrtWriteLn("line " + std::to_string(i));
  EXPECT_EQ(term::RowText(b.m, 1).substr(0, 6), "line 3");
  EXPECT_EQ(term::RowText(b.m, 24).substr(0, 7), "line 26");
  pc::CrtGotoXY(1, 2);
  pc::CrtDelLine();
  EXPECT_EQ(term::RowText(b.m, 2).substr(0, 6), "line 5");
  EXPECT_EQ(term::RowText(b.m, 25).substr(0, 4), "    ");
  pc::CrtInsLine();
  EXPECT_EQ(term::RowText(b.m, 2).substr(0, 6), "      ");
  EXPECT_EQ(term::RowText(b.m, 3).substr(0, 6), "line 5");
}

TEST(Crt, ColoursFollowTextColorAndBackground) {
  Bench b;
  pc::CrtInit();
  pc::CrtTextColor(0x0E);
  pc::CrtTextBackground(0x01);
  pc::CrtWrite("Y");
  // The background is the high nibble and the text colour the low one: 1 and 0x0E make 0x1E.
  EXPECT_EQ(term::AttrAt(b.m, 1, 1), 0x1E);
  pc::CrtNormVideo();
  EXPECT_EQ(pc::CrtTextAttr(), 0x07);
}

TEST(Video, EgaInformationLeavesCxAloneWithoutEgaBios) {
  for (auto [adapter, answers] : {std::pair{pc::Adapter::Cga, false},
                                  {pc::Adapter::Mda, false},
                                  {pc::Adapter::Ega, true},
                                  {pc::Adapter::Vga, true}}) {
    Bench b(adapter, adapter == pc::Adapter::Mda ? 7 : 3);
    pc::Regs r;
    r.set_ah(0x12);
    r.bx = 0x10;
    // A marker value: an EGA or VGA BIOS overwrites CX with its answer, while the older adapters
    // must leave it as it was.
    r.cx = 0xFFFF;
    pc::Int10(r);
    EXPECT_EQ(r.cx != 0xFFFF, answers);
  }
}

// The cursor never leaves the 80 x 25 screen, whether it is put there
// through the video BIOS (row and column from 0) or directly (from 1).
TEST(Video, CursorPositionsStopAtTheScreenEdges) {
  struct Case {
    int col, row;  // asked, from 1
    int want_col, want_row;
  };
  const Case cases[] = {
      {1, 1, 1, 1}, {80, 25, 80, 25}, {81, 26, 80, 25},     {256, 256, 80, 25},
      {0, 0, 1, 1}, {-5, 12, 1, 12},  {40, 100000, 40, 25},
  };
  Bench b;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.col) + "," + std::to_string(c.row));
    pc::SetCursor(c.col, c.row);
    EXPECT_EQ(b.m.cursor_col, c.want_col);
    EXPECT_EQ(b.m.cursor_row, c.want_row);
    // DH and DL are bytes counted from 0, so 256 still fits as 255, but 0, -5 and 100000 have no
    // encoding.
    if (c.col < 1 || c.row < 1 || c.col > 256 || c.row > 256) continue;  // not expressible in DH/DL
    // Moves the cursor away, so that the position left by the direct call cannot pass for the BIOS
    // call's result.
    pc::SetCursor(5, 5);
    pc::Regs r;
    r.set_ah(0x02);
    // For column 81, row 26 this is 0x1950; the position read back is the clamped 0x184F.
    r.dx = static_cast<uint16_t>(((c.row - 1) << 8) | (c.col - 1));
    pc::Int10(r);
    EXPECT_EQ(b.m.cursor_col, c.want_col);
    EXPECT_EQ(b.m.cursor_row, c.want_row);
    r.set_ah(0x03);
    pc::Int10(r);
    EXPECT_EQ(r.dx, ((c.want_row - 1) << 8) | (c.want_col - 1));
  }
}

TEST(Video, StatusPortCyclesBothRetraceBits) {
  Bench b(pc::Adapter::Cga, 3);
  bool seen_h = false, seen_v = false, seen_active = false;
  for (int i = 0; i < 5000; ++i) {
    uint8_t s = pc::InPort(0x3DA);
    // Bit 0 is clear while the picture is drawn, set alone in horizontal retrace, and set together
    // with bit 3 in vertical retrace. A program that waits for either bit to change would hang if
    // a phase never came.
    seen_active |= !(s & 1);
    seen_h |= (s & 1) && !(s & 8);
    seen_v |= (s & 9) == 9;
  }
  EXPECT_TRUE(seen_active && seen_h && seen_v);
}

TEST(Cp437, GlyphsOfTheControlRangeAndBack) {
  EXPECT_EQ(pc::Cp437ToUtf8("\x18\x19\x11\xD9\x1B\xCD\xC4"), "↑↓◄┘←═─");
  // The euro sign has no place in code page 437 and becomes a question mark.
  EXPECT_EQ(pc::Utf8ToCp437("é═x€"), "\x82\xCDx?");
}

TEST(Files, NamesMapCaseInsensitivelyWithBackslashes) {
  TempDir d;
  mkdir((d / "Keys").c_str(), 0755);
  WriteFile(d / "Keys/kvkeyf.ile", "k");
  WriteFile(d / "kv.exe", "x");
  Bench b;
  b.m.cwd = d.path;
  b.m.drive_root = d.path;
  EXPECT_EQ(pc::MapDosName("KV.EXE"), d / "kv.exe");
  EXPECT_EQ(pc::MapDosName("KEYS\\KVKEYF.ILE"), d / "Keys/kvkeyf.ile");
  // The directory takes the case found on disk, while the new file's name stays as typed.
  EXPECT_EQ(pc::MapDosName("A:\\KEYS\\NEW.KEY"), d / "Keys/NEW.KEY");
  EXPECT_EQ(pc::MapDosName("C:kv.EXE"), d / "kv.exe");
  EXPECT_EQ(pc::MapDosName("..\\KV.EXE"), d / "../KV.EXE");
  // Byte 0x82 is é in code page 437; the host name carries it as UTF-8, C3 A9.
  EXPECT_EQ(pc::MapDosName("\x82T\x82.TXT"), d / "\xC3\xA9T\xC3\xA9.TXT");
}

TEST(Files, ReplacementIsAtomicAndAFailedOneLeavesTheOldFile) {
  TempDir d;
  WriteFile(d / "KV.HLP", "old help");
  {
    Bench b;
    b.m.cwd = d.path;
    pc::DosFile f;
    // The lower-case name must find the existing KV.HLP and replace it, not add a second file
    // beside it.
    ASSERT_EQ(pc::FileCreate(f, "kv.hlp"), 0);
    ASSERT_EQ(pc::FileWriteText(f, "new help"), 0);
    EXPECT_EQ(ReadFile(d / "KV.HLP"), "old help");  // nothing replaced before the close
    ASSERT_EQ(pc::FileClose(f), 0);
    EXPECT_EQ(ReadFile(d / "KV.HLP"), "new help");
  }
  {
    Bench b;
    b.m.cwd = d.path;
    b.m.fault.fail_at = 2;  // create, then the flush of the write at close
    b.m.fault.dos_error = pc::kDiskWrite;
    pc::DosFile f;
    ASSERT_EQ(pc::FileCreate(f, "KV.HLP"), 0);
    // The write still succeeds because the text is only buffered; the error appears at the close,
    // whose result callers therefore have to check.
    ASSERT_EQ(pc::FileWriteText(f, "broken"), 0);
    EXPECT_EQ(pc::FileClose(f), pc::kDiskWrite);
  }
  EXPECT_EQ(ReadFile(d / "KV.HLP"), "new help");
  // The failed replacement leaves no temporary file behind.
  EXPECT_EQ(ListDir(d.path), std::vector<std::string>{"KV.HLP"});
}

TEST(Files, ProgramEndAbandonsUnfinishedReplacements) {
  TempDir d;
  WriteFile(d / "KVKEY.MAP", "old");
  RunResult r;
  // A file local to the program, still open when it halts: its destructor
  // runs while the halt unwinds, before the end of the run closes files.
  RunIn(
      r,
      [] {
        pc::DosFile f;
        pc::FileCreate(f, "KVKEY.MAP");
        pc::FileWriteText(f, "half");
        pc::Halt(1);
        // Not reached, since the halt unwinds out of the lambda; it gives the lambda its int
        // result.
        return 0;
      },
      d.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(ReadFile(d / "KVKEY.MAP"), "old");
  EXPECT_EQ(ListDir(d.path).size(), 1u);
}

TEST(Files, ErrorsMapToDosCodes) {
  TempDir d;
  mkdir((d / "ro").c_str(), 0555);
  WriteFile(d / "locked.txt", "x");
  chmod((d / "locked.txt").c_str(), 0444);
  Bench b;
  b.m.cwd = d.path;
  pc::DosFile f;
  EXPECT_EQ(pc::FileOpen(f, "NOFILE.TXT", pc::OpenMode::Read), pc::kFileNotFound);
  EXPECT_EQ(pc::FileOpen(f, "NODIR\\NOFILE.TXT", pc::OpenMode::Read), pc::kPathNotFound);
  // A directory opened as a file gives access denied, not file not found.
  EXPECT_EQ(pc::FileOpen(f, "ro", pc::OpenMode::Read), pc::kAccessDenied);
  EXPECT_EQ(pc::FileCreate(f, "NODIR\\X.BAT"), pc::kPathNotFound);
  if (geteuid() != 0) {  // root writes everywhere
    EXPECT_EQ(pc::FileCreate(f, "ro\\X.BAT"), pc::kAccessDenied);
    EXPECT_EQ(pc::FileOpen(f, "locked.txt", pc::OpenMode::ReadWrite), pc::kAccessDenied);
  }
  // The directory itself is writable, so a rename over the file would succeed; the refusal has to
  // come from the file's own read-only mode.
  EXPECT_EQ(pc::FileCreate(f, "locked.txt"), geteuid() == 0 ? 0 : pc::kAccessDenied);
  // As root the create succeeds and leaves the file open.
  if (pc::FileIsOpen(f)) pc::FileClose(f);
}

TEST(Files, TextReadsGiveCtrlZAtTheEnd) {
  TempDir d;
  WriteFile(d / "T.TXT", "ab");
  Bench b;
  b.m.cwd = d.path;
  pc::DosFile f;
  ASSERT_EQ(pc::FileOpen(f, "t.txt", pc::OpenMode::Read), 0);
  uint8_t c1, c2, c3, c4;
  pc::FileReadByte(f, &c1);
  pc::FileReadByte(f, &c2);
  pc::FileReadByte(f, &c3);
  pc::FileReadByte(f, &c4);
  // Both reads past the two bytes give 0x1A, so a reader can stop on that character without asking
  // for the end of file.
  EXPECT_EQ(std::string({char(c1), char(c2), char(c3), char(c4)}), "ab\x1A\x1A");
  pc::FileClose(f);
}

TEST(Dos, RunErrorReportsAndExitsWithItsCode) {
  TempDir d;
  RunResult r;
  RunIn(
      r,
      [] {
        pc::RunError(5, "file access denied");
        return 0;
      },
      d.path);
  EXPECT_EQ(r.code, 5);
  EXPECT_NE(term::ScreenText(r.m).find("Runtime error 5: file access denied"), std::string::npos);
}

TEST(Dos, OutOfMemoryIsRuntimeError203) {
  TempDir d;
  RunResult r;
  RunIn(
      r,
      [] {
        // An allocation failure that the program does not catch must end the run with code 203
        // instead of escaping from RunIn.
        throw std::bad_alloc();
        return 0;
      },
      d.path);
  EXPECT_EQ(r.code, 203);
}
