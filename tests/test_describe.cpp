// voltkeys --describe on the headless front-end: the keys typed, read as
// the recorder reads them, and the lines that say what each sequence runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/options_voltkeys.h"
#include "keydata/keytext.h"
#include "keydata/pckeyboard.h"
#include "keyinst/describe.h"
#include "pc/cp437.h"
#include "tests/harness.h"
#include "tests/optionrun.h"
#include "tools/kvexe.h"

using namespace testing_kv;

namespace {

const char kMap[] =
    "0   <Lft>      <CtrlS>   # Character left\n"
    "8   <CtrlC>    <PgDn>    # Page down\n"
    "52  <CtrlK>B   <F7>      # Begin block\n"
    "53  <CtrlK>K             # End block\n"
    "56  <CtrlK>C             # Copy block\n"
    "191 <F10>                # Activate menus\n";

struct Describe {
  TempDir dir;
  RunResult r;
  int code = -1;
  std::string err;
  explicit Describe(const char* assignments = kMap) {
    keydata::KeyList list;
    std::string error;
    EXPECT_TRUE(tools::ParseAssignments(assignments, &list, &error)) << error;
    WriteFile(dir / "KV.EXE", SimpleExe(list));
  }
  // The run with args; the screen's lines as a person reads them.
  std::vector<std::string> Run(std::vector<std::string> args = {"--describe"}) {
    OptionSetup setup;
    setup.screen = [&](std::function<int()> entry, const std::vector<std::string>& a, const std::string&) {
      RunIn(r, entry, dir.path, a);
      return r.code;
    };
    OptionRun run = RunVoltkeysOptions(dir.path, args, setup);
    code = run.code;
    err = run.err;
    std::vector<std::string> lines;
    for (int row = 1; row <= pc::kRows; ++row) {
      std::string line = term::RowText(r.m, row);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }
};

const std::vector<std::string> kHead = {
    "Press keys to see what they run; Ctrl+C twice ends.",
    "Scroll Lock (or Ctrl+^ then S) switches between Command and Literal mode.",
    "Command mode: letters are taken as capitals",
};

std::vector<std::string> With(std::vector<std::string> lines) {
  std::vector<std::string> all = kHead;
  all.insert(all.end(), lines.begin(), lines.end());
  return all;
}

}  // namespace

// A bound sequence, a prefix with what may follow, a free one, a
// character the editor types, Literal mode, and the end key.
TEST(Describe, SaysWhatEachSequenceRunsUntilTheEndKey) {
  Describe d;
  d.r.h.Press("Ctrl+K").Type("b").Press("F10 F5").Type("x").Press("Ctrl+K").Type("z");
  d.r.h.ToggleScrollLock().Press("Ctrl+K").Type("b").ToggleScrollLock();
  d.r.h.Press("Ctrl+C Ctrl+C");
  std::vector<std::string> lines = d.Run();
  EXPECT_EQ(d.code, 0) << d.err;
  EXPECT_EQ(lines, With({
                       "<CtrlK> ...  B Begin block · K End block · C Copy block",
                       "<CtrlK>B   Ctrl+K B   Begin block (primary)",
                       "<F10>   F10   Activate menus (primary)",
                       "<F5>   F5   free",
                       "X   X   types the character",
                       "<CtrlK> ...  B Begin block · K End block · C Copy block",
                       "<CtrlK>Z   Ctrl+K Z   free",
                       "Literal mode: every key is taken as it is (Scroll Lock off for Command mode)",
                       "<CtrlK> ...  B Begin block · K End block · C Copy block",
                       "<CtrlK>b   Ctrl+K b   free",
                       "Command mode: letters are taken as capitals",
                       "<CtrlC>   Ctrl+C   Page down (primary)",
                       "Ctrl+C twice: the end.",
                   }));
}

// A foreign key or a dropped one between the two presses of the end key
// is a key between them: the run goes on.
TEST(Describe, TellsOfKeysThePcKeyboardLacksAndOfWhatCommandModeIgnores) {
  Describe d;
  d.r.h.Foreign("Alt+Kp5").Raw(0x0082).Press("Ctrl+C").Foreign("Ctrl+1").Press("Ctrl+C");
  d.r.h.Press("F11 Ctrl+Up Ctrl+C Ctrl+C");
  std::vector<std::string> lines = d.Run();
  EXPECT_EQ(d.code, 0);
  EXPECT_EQ(lines, With({
                       "Alt+Kp5 arrived: no PC key makes it; the editor cannot receive it",
                       "é arrived: Command mode ignores it; the recorder takes it in Literal mode",
                       "<CtrlC>   Ctrl+C   Page down (primary)",
                       "Ctrl+1 arrived: no PC key makes it; the editor cannot receive it",
                       "<CtrlC>   Ctrl+C   Page down (primary)",
                       "<F11> arrived: the console reader drops it; with --enhanced it is read",
                       "<CtlExUp> arrived: the console reader drops it; with --enhanced it is read",
                       "<CtrlC>   Ctrl+C   Page down (primary)",
                       "Ctrl+C twice: the end.",
                   }));
}

// The map is read as the other options read it: --keys, --exe; the
// Enhanced reader with --enhanced.
TEST(Describe, FollowsKeysExeAndEnhanced) {
  Describe d;
  WriteFile(d.dir / "mine.txt", "Begin block = <F9>\nEnd block = <ExHome>\n");
  d.r.h.Press("F9 F7 Home Ctrl+C Ctrl+C");
  std::vector<std::string> lines = d.Run({"--describe", "--keys", d.dir / "mine.txt"});
  EXPECT_EQ(d.code, 0) << d.err;
  EXPECT_EQ(lines, With({
                       "<F9>   F9   Begin block (primary)",
                       "<F7>   F7   free",
                       "<Home>   Home   free",
                       "<CtrlC>   Ctrl+C   Page down (primary)",
                       "Ctrl+C twice: the end.",
                   }));

  Describe e;
  e.r.h.Press("Home Kp* Ctrl+C Ctrl+C");
  WriteFile(e.dir / "copy.exe", ReadFile(d.dir / "KV.EXE"));
  WriteFile(e.dir / "KV.EXE", "not the editor");
  WriteFile(e.dir / "mine.txt", "End block = <ExHome>\nBegin block = <Kp*>\n");
  lines = e.Run({"--describe", "--enhanced", "--keys", e.dir / "mine.txt", "--exe", e.dir / "copy.exe"});
  EXPECT_EQ(e.code, 0) << e.err;
  EXPECT_EQ(lines, With({
                       "<ExHome>   <ExHome>   End block (primary)",
                       "<Kp*>   Kp*   Begin block (primary)",
                       "<CtrlC>   Ctrl+C   Page down (primary)",
                       "Ctrl+C twice: the end.",
                   }));
}

// Ctrl+C ends only where no sequence holds it twice; else the next key of
// the list, named on the first line.
TEST(Describe, TheEndKeyIsNoneThatAMapSequenceHoldsTwice) {
  keydata::CommandSet t;
  keydata::InitCommandTable(t);
  EXPECT_EQ(keyinst::DescribeEndKey(t), "\x03");
  t[3].Primary.Keys.Assign("\x03\x03");
  EXPECT_EQ(keyinst::DescribeEndKey(t), "\x1B");
  t[4].Secondary.Keys.Assign(std::string("\x0B\x1B\x1B", 3));
  EXPECT_EQ(keyinst::DescribeEndKey(t), "\x1D");
  // Twice only at a key's start: 0, 27 is one extended key, not an Esc.
  t[4].Secondary.Keys.Assign(std::string("\0\x1B\x1B", 3));
  EXPECT_EQ(keyinst::DescribeEndKey(t), "\x1B");

  Describe d("8 <CtrlC><CtrlC>  # Page down\n");
  d.r.h.Press("Ctrl+C Ctrl+C Esc Esc");
  std::vector<std::string> lines = d.Run();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Press keys to see what they run; Esc twice ends.",
                       kHead[1],
                       kHead[2],
                       "<CtrlC> ...  <CtrlC> Page down",
                       "<CtrlC><CtrlC>   Ctrl+C Ctrl+C   Page down (primary)",
                       "<Esc>   Esc   free",
                       "Esc twice: the end.",
                   }));
}

// A long block wraps under itself within the screen's width, and a
// sequence longer than a slot is said to be free.
TEST(Describe, LongBlocksWrapAndOverlongSequencesAreFree) {
  keydata::CommandSet t;
  keydata::InitCommandTable(t);
  for (int code = 0; code < 26; ++code) t[code].Primary.Keys.Assign(std::string("\x11") + char('A' + code));
  bool prefix = false;
  std::vector<std::string> block = keyinst::DescribeSequence(t, "\x11", false, 79, &prefix);
  EXPECT_TRUE(prefix);
  ASSERT_GT(block.size(), 2u);
  std::string joined;
  for (const std::string& l : block) {
    EXPECT_LE(l.size(), 79u) << l;
    joined += l;
  }
  for (int code = 0; code < 26; ++code)
    EXPECT_NE(joined.find(std::string(1, char('A' + code)) + " " + keydata::CommandName(code)),
              std::string::npos)
        << code;
  EXPECT_EQ(block[1].substr(0, 4), "    ");
  std::vector<std::string> longer = keyinst::DescribeSequence(t, "\x11QQQQQQ", false, 79, &prefix);
  EXPECT_FALSE(prefix);
  EXPECT_EQ(longer, std::vector<std::string>{
                        "<CtrlQ>QQQQQQ   Ctrl+Q Q Q Q Q Q Q   free: longer than the six bytes a slot holds"});
}

// The spelled form reads back as the keys it spells, in the case they
// have, for every keystroke of the keyboard with either reader and for
// every byte.
TEST(Describe, SpelledKeysReadBack) {
  for (bool enhanced : {false, true})
    for (const keydata::KeyboardStroke& k : keydata::KeyboardStrokes(enhanced)) {
      std::string bytes = keydata::StrokeBytes(k.S), keys, typed;
      std::string spelled = keydata::SpelledKeys(bytes, enhanced);
      EXPECT_EQ(keydata::ReadSpelledKeys(spelled, &keys, nullptr, &typed), keydata::KeyTextFault::None)
          << spelled;
      EXPECT_EQ(typed, bytes) << spelled;
    }
  for (int c = 0; c < 256; ++c) {
    std::string bytes(1, static_cast<char>(c)), keys, typed;
    std::string spelled = keydata::SpelledKeys(bytes + "B", false);
    EXPECT_EQ(keydata::ReadSpelledKeys(spelled, &keys, nullptr, &typed), keydata::KeyTextFault::None)
        << c << " " << spelled;
    EXPECT_EQ(typed, bytes + "B") << c << " " << spelled;
  }
  std::string keys;
  ASSERT_TRUE(keydata::ParseKeyText("<CtrlK>B", &keys));
  EXPECT_EQ(keydata::SpelledKeys(keys, false), "Ctrl+K B");
  ASSERT_TRUE(keydata::ParseKeyText("<ShiftF5> <AltX>", &keys));
  EXPECT_EQ(keydata::SpelledKeys(keys, false), "Shift+F5 Space Alt+X");
}

// Without a terminal it refuses, as the screen run does, and reads nothing
// it is not asked to: a missing KV.EXE is said first.
TEST(Describe, RefusesWithoutATerminal) {
  TempDir dir;
  bool screen = false;
  OptionSetup setup;
  setup.screen = [&](std::function<int()>, const std::vector<std::string>&, const std::string&) {
    screen = true;
    return 1;
  };
  OptionRun r = RunVoltkeysOptions(dir.path, {"--describe"}, setup);
  EXPECT_EQ(r.code, 2);
  EXPECT_FALSE(screen);
  EXPECT_EQ(r.err, "voltkeys: Executable file KV.EXE not found\n");
  EXPECT_EQ(r.out, "");
}

// The machine keeps the last few foreign and dropped keys, however many a
// program that never takes them (the installer's screens) lets come.
TEST(Describe, ForeignAndDroppedKeysAreKeptBounded) {
  Bench b;
  for (int i = 0; i < 40; ++i) {
    pc::NoteForeignKey(b.m, "Ctrl+" + std::to_string(i % 10));
    b.m.keys.push_back(0x8500);  // F11, which a classic read drops
    b.m.keys.push_back(0x1E61);  // and 'a', which it hands out
    pc::Regs r;
    r.set_ah(0x01);
    pc::Int16(r);
    EXPECT_EQ(r.ax, 0x1E61);
    b.m.keys.clear();
  }
  EXPECT_EQ(b.m.foreign_keys.size(), pc::kKeptForeignKeys);
  EXPECT_EQ(b.m.dropped_keys.size(), pc::kKeptForeignKeys);
  EXPECT_EQ(b.m.foreign_noted, 40u);
  std::string oldest;
  ASSERT_TRUE(pc::TakeForeignKey(&oldest));
  EXPECT_EQ(oldest, "Ctrl+4");
  uint16_t k = 0;
  ASSERT_TRUE(pc::TakeDroppedKey(&k));
  EXPECT_EQ(k, 0x8500);
}
