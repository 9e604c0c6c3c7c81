// Command table, KV.EXE installation area, key file, key texts, conflict
// check and the keyboard map listing.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "console/prompts.h"
#include "console/screen.h"
#include "keydata/commands.h"
#include "keydata/conflicts.h"
#include "keyinst/assign.h"
#include "keyinst/installer.h"
#include "keydata/keylist.h"
#include "keydata/keymap.h"
#include "keydata/mapfile.h"
#include "keydata/keytext.h"
#include "pc/crt.h"
#include "tools/kvexe.h"
#include "tests/harness.h"

using namespace testing_kv;
using namespace keydata;
using namespace keyinst;

// The tables the cases work on.
static CommandSet CommandTable;
// Holds the copy that TakeDefaults makes and RestoreDefaults reads back.
static CommandSet DefaultTable;

TEST(CommandTable, NamesColumnsAndDisplayOrder) {
  // The table is shared by the cases of this file, so a case that works on it first calls
  // InitCommandTable; otherwise keys and marks of an earlier case would leak into it.
  InitCommandTable(CommandTable);
  EXPECT_EQ(CommandTable[0].Name.str(), "Character left");
  EXPECT_EQ(CommandTable[211].Name.str(), "Move to previous paragraph");
  // 26 characters is the full width of the name column in the keyboard map listing.
  EXPECT_EQ(CommandTable[211].Name.size(), 26u);
  EXPECT_EQ(CommandTable[203].Name.str(), "Reserved");
  EXPECT_TRUE(CommandTable[219].Name.empty());
  EXPECT_EQ(kPrimaryColumns.FirstColumn, 31);
  EXPECT_EQ(kPrimaryColumns.LastColumn, 52);
  EXPECT_EQ(kSecondaryColumns.FirstColumn, 57);
  EXPECT_EQ(kSecondaryColumns.LastColumn, 79);
  EXPECT_EQ(&ColumnsOf(false), &kPrimaryColumns);
  EXPECT_EQ(&ColumnsOf(true), &kSecondaryColumns);
  // A multiset, so that a code displayed twice shows up as a count of 2 instead of vanishing.
  std::multiset<int> codes;
  int separators = 0;
  for (int n = 0; n < kDisplayLines; ++n) {
    if (DisplayOrder[n] == kSeparator) {
      ++separators;
      EXPECT_NE(DisplayOrder[n - 1], kSeparator);
    } else {
      codes.insert(DisplayOrder[n]);
    }
  }
  // 17 separators and 217 codes make 234 lines, so the last index is 233. The 217 are the codes 0
  // to 218 without 193 and 194, which have keys but are not displayed.
  EXPECT_EQ(separators, 17);
  EXPECT_EQ(codes.size(), 217u);
  for (int c = 0; c <= 218; ++c) EXPECT_EQ(codes.count(c), (c == 193 || c == 194) ? 0u : 1u) << c;
  EXPECT_NE(DisplayOrder[0], kSeparator);
  EXPECT_EQ(DisplayOrder[233], 218);
  EXPECT_EQ(DisplayOrder[16], kSeparator);
  EXPECT_EQ(DisplayOrder[215], kSeparator);
}

TEST(CommandTable, NamesOfCodesAndOfNumbersThatAreNone) {
  EXPECT_STREQ(CommandName(0), "Character left");
  EXPECT_STREQ(CommandName(kNoAction), "No action");
  EXPECT_STREQ(CommandName(kNoActionMain), "No action (main)");
  EXPECT_STREQ(CommandName(kLastNamedCode), "Internal Dos Commands");
  EXPECT_STREQ(CommandName(kUnnamedCode), "");
  // Numbers outside the table give the same empty text as the unnamed code; a caller need not
  // check the range first.
  for (int code : {-1, kCommandCount, 255, 100000}) EXPECT_STREQ(CommandName(code), "") << code;
}

TEST(CommandTable, RestoreBringsBackKeysAndClearsFlags) {
  InitCommandTable(CommandTable);
  CommandTable[193].Primary.Keys = "\x01";
  // The copy is taken at this point: "\x01", set before it, has to come back, and "\x02" and the
  // two flags, set after it, have to go.
  TakeDefaults(CommandTable, DefaultTable);
  CommandTable[193].Primary.Keys = "\x02";
  CommandTable[5].Secondary.Modified = 1;
  CommandTable[5].Secondary.Conflict = 1;
  RestoreDefaults(CommandTable, DefaultTable);
  EXPECT_EQ(CommandTable[193].Primary.Keys.str(), "\x01");
  EXPECT_EQ(CommandTable[5].Secondary.Modified, 0);
  EXPECT_EQ(CommandTable[5].Secondary.Conflict, 0);
}

TEST(FindInBuffer, PatternsAndLimits) {
  const uint8_t block[] = "xxKEYxKEYBOARD";
  // The KEY at 2 is followed by x, so the search must give up there and go on to the full match at
  // 6.
  EXPECT_EQ(FindInBuffer(block, 14, "KEYB"), 6);
  // With a count of 9 the last byte is the Y at index 8; the B at 9 lies outside, so the match at
  // 6 does not count.
  EXPECT_EQ(FindInBuffer(block, 9, "KEYB"), -1);
  EXPECT_EQ(FindInBuffer(block, 14, "keyb"), -1);
  // An empty pattern is not found, unlike with std::string::find, which would give 0.
  EXPECT_EQ(FindInBuffer(block, 14, ""), -1);
  EXPECT_EQ(FindInBuffer(block, 3, "KEYB"), -1);
}

TEST(FindInBuffer, AgreesWithAPlainSearchEverywhere) {
  // Small alphabets make near misses and matches at every offset, the last
  // possible one and the ones the 16-byte steps straddle included.
  uint32_t seed = 12345;
  // A linear congruential generator: the comma operator steps the seed first, then bits 16 to 31
  // are returned, because the low bits of such a generator repeat after short periods.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFFFF; };
  for (int round = 0; round < 3000; ++round) {
    long count = 1 + next() % 600;
    // The 32 bytes beyond count keep a 16-byte load near the end inside the vector. They hold
    // 0xEE, which is no letter of the pattern, so they cannot add a match.
    std::vector<uint8_t> block(static_cast<size_t>(count) + 32, 0xEE);
    int alphabet = 2 + next() % 3;
    for (long i = 0; i < count; ++i) block[i] = static_cast<uint8_t>('a' + next() % alphabet);
    // Up to 30 characters against a block that may have a single byte: patterns longer than the
    // block come up too and must give -1.
    size_t n = 1 + next() % 30;
    std::string pattern;
    for (size_t i = 0; i < n; ++i) pattern += static_cast<char>('a' + next() % alphabet);
    if (next() % 2 && static_cast<long>(n) <= count) {  // plant it somewhere
      // The offset runs from 0 to count - n inclusive, so the pattern can end on the very last
      // byte: with count 10 and n 4 it is 0 to 6.
      long at = next() % (count - static_cast<long>(n) + 1);
      std::memcpy(&block[at], pattern.data(), n);
    }
    // The expected place is searched for and not taken from the planted offset, since with so few
    // letters the pattern may also occur earlier by chance, and the first match is the one wanted.
    long expect = -1;
    for (long i = 0; i + static_cast<long>(n) <= count && expect < 0; ++i)
      if (std::memcmp(&block[i], pattern.data(), n) == 0) expect = i;
    ASSERT_EQ(FindInBuffer(block.data(), count, pattern), expect) << round;
    ASSERT_EQ(FindInBufferWith(block.data(), count, pattern, false), expect) << round;
  }
}

namespace {

// What one run of the reader leaves behind. An empty error means success, and area is meant to be
// looked at only then; screen is there to show that the reader draws nothing.
struct AreaResult {
  int code;
  std::string error;
  InstallationArea area;
  std::string screen;
};

// ReadInstallationArea on a KV.EXE of the given bytes.
AreaResult ReadArea(const std::string& exe) {
  // Declared outside the lambda, which fills it by reference, so the result outlives the simulated
  // run.
  base::Result<InstallationArea> read;
  TempDir d;
  WriteFile(d / "KV.EXE", exe);
  RunResult r;
  RunIn(
      r,
      [&] {
        pc::CrtInit();
        console::DetectVideo();
        pc::DosFile file;
        // 98 tells a KV.EXE that did not open from the 0 of a finished read, whether or not that
        // read gave an error.
        if (!console::OpenExisting("KV.EXE", file)) return 98;
        AreaReader reader;
        StartAreaReader(reader, file, "KV.EXE");
        read = ReadInstallationArea(reader);
        pc::FileClose(file);
        return 0;
      },
      d.path);
  return {r.code, read.Message, read.Value, term::ScreenText(r.m)};
}

}  // namespace

TEST(InstallationArea, FixturesThroughTheReader) {
  // The second entry's keys begin with a 0 byte, so the bytes are 01 05 04, 02 00 48 04, 00: a 0
  // ends the list only where a length is due.
  KeyList list = MakeList({{"\x05", 4}, {std::string("\0H", 2), 4}});
  std::string list_bytes = ListBytes(list);
  struct Case {
    const char* what;
    uint32_t marker_at;
    uint16_t length;
    uint32_t tail;
    int code;
    const char* message;
  };
  // The offsets are set around the end of the first read at 65519. With the marker at 65519 - 10
  // the marker itself is split. At 65519 - 500 it is whole, but the list starts at 65047 and 1024
  // bytes from there run to 66071, past the buffer. The lengths 1024 and 1025 lie on both sides of
  // the limit.
  const Case cases[] = {
      {"marker at the start", 0, 1024, 100, 0, nullptr},
      {"marker in the middle", 30000, 1024, 40000, 0, nullptr},
      {"marker straddling the first read", 65519 - 10, 1024, 5000, 0, nullptr},
      {"marker in the third block", 2 * 65492 + 100, 1024, 100, 0, nullptr},
      {"list past the filled buffer", 65519 - 500, 1024, 5000, 0, nullptr},
      {"AreaLength 1024", 10, 1024, 0, 0, nullptr},
      {"small AreaLength", 10, 40, 0, 0, nullptr},
      {"AreaLength 1025", 10, 1025, 10, 1, "Command list is too large. KV.EXE may be corrupted."},
      {"AreaLength 65535", 10, 65535, 10, 1, "Command list is too large. KV.EXE may be corrupted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tools::Layout layout;
    layout.marker_offset = c.marker_at;
    layout.area_length = c.length;
    layout.tail = c.tail;
    AreaResult r = ReadArea(tools::MakeExe(layout, list_bytes));
    EXPECT_EQ(r.code, 0);                        // the reader gives the error, it does not end the run
    EXPECT_EQ(r.screen, std::string(24, '\n'));  // and draws nothing
    EXPECT_EQ(r.error.empty(), c.code == 0);
    if (c.message) {
      EXPECT_EQ(r.error, c.message);
      continue;
    }
    EXPECT_EQ(r.area.AreaLength, c.length);
    // The marker takes 26 bytes and the area length 2, so the list starts 28 bytes after the
    // marker.
    EXPECT_EQ(r.area.AreaPosition, c.marker_at + 28);
    EXPECT_EQ(ListBytes(r.area.List), list_bytes);
  }
}

TEST(InstallationArea, FirstOfTwoMarkersWins) {
  tools::Layout layout;
  layout.marker_offset = 100;
  std::string exe = tools::MakeExe(layout, ListBytes(MakeList({{"A", 1}})));
  exe += tools::MakeExe(layout, ListBytes(MakeList({{"B", 2}})));
  AreaResult r = ReadArea(exe);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.area.AreaPosition, 128u);
  // Byte 0 of a list is the length of its first entry, so the first keystroke is at 1.
  EXPECT_EQ(r.area.List[1], 'A');
}

TEST(InstallationArea, TwoReadersKeepTheirOwnFiles) {
  TempDir d;
  tools::Layout layout;
  layout.marker_offset = 100;
  WriteFile(d / "KV.EXE", tools::MakeExe(layout, ListBytes(MakeList({{"A", 1}}))));
  layout.marker_offset = 70000;  // past the first read of the other file
  WriteFile(d / "OTHER.EXE", tools::MakeExe(layout, ListBytes(MakeList({{"B", 2}}))));
  // The marker is there but the file ends 100 bytes after it, so this reader finds its area and
  // then fails while reading it.
  WriteFile(d / "SHORT.EXE", std::string(500, 'x') + std::string(kMarker) + std::string(100, '\0'));
  InstallationArea a1, b1, a2;
  uint32_t again = 0;
  std::string short_error;
  RunResult r;
  RunIn(
      r,
      [&] {
        pc::CrtInit();
        console::DetectVideo();
        pc::DosFile fa, fb, fc;
        if (pc::FileOpen(fa, "KV.EXE", pc::OpenMode::Read) != 0 ||
            pc::FileOpen(fb, "OTHER.EXE", pc::OpenMode::Read) != 0 ||
            pc::FileOpen(fc, "SHORT.EXE", pc::OpenMode::Read) != 0)
          return 98;
        // The three readers are started before the first one reads. Position, buffer and file name
        // must therefore belong to the reader, or the later starts would spoil the earlier ones.
        AreaReader ra, rb, rc;
        StartAreaReader(ra, fa, "KV.EXE");
        StartAreaReader(rb, fb, "OTHER.EXE");
        StartAreaReader(rc, fc, "SHORT.EXE");
        a1 = ReadInstallationArea(ra).Value;
        b1 = ReadInstallationArea(rb).Value;
        a2 = ReadInstallationArea(ra).Value;  // served from its own buffer
        uint8_t two[2];
        again = FindMarker(rb, kMarker, two, 2).Value;
        pc::FileClose(fa);
        pc::FileClose(fb);
        short_error = ReadInstallationArea(rc).Message;  // names its own file
        return 0;
      },
      d.path);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(short_error, "I/O error reading from SHORT.EXE");
  EXPECT_EQ(a1.AreaPosition, 128u);
  EXPECT_EQ(a1.List[1], 'A');
  EXPECT_EQ(b1.AreaPosition, 70028u);
  EXPECT_EQ(b1.List[1], 'B');
  EXPECT_EQ(a2.AreaPosition, 128u);
  EXPECT_EQ(ListBytes(a2.List), ListBytes(a1.List));
  // FindMarker gives the place right after the 26-byte marker, 70000 + 26, which is two bytes
  // before the list that b1 reported at 70028.
  EXPECT_EQ(again, 70026u);
}

TEST(InstallationArea, MissingOrTruncatedArea) {
  // The marker begins with K, so each byte here is a false start, and the file is long enough to
  // need several reads.
  AreaResult none = ReadArea(std::string(200000, 'K'));
  EXPECT_EQ(none.error, "Unable to locate keyboard installation area");
  AreaResult empty = ReadArea("");
  EXPECT_EQ(empty.error, "Unable to locate keyboard installation area");
  // Of the 1025 bytes after the marker two are the area length, which leaves 1023 for a list of
  // 1025. The marker is found, so the error is one of reading and not of locating.
  std::string near_end = std::string(500, 'x') + "KEYBOARD INSTALLATION AREA" + std::string(1025, '\0');
  AreaResult short_read = ReadArea(near_end);
  EXPECT_EQ(short_read.error, "I/O error reading from KV.EXE");
}

TEST(KeyList, DecodeEncodeRoundTrip) {
  Bench b;
  console::DetectVideo();
  console::FillBlankRow();
  InitCommandTable(CommandTable);
  // Word right gets three entries, of which the third is dropped with a warning. 230 is no command
  // and is skipped silently. The codes are out of order, which the encoded list puts right.
  KeyList list = MakeList({{"B", 9},
                           {"A", 3},
                           {"C", 3},
                           {"D", 3},
                           {"E", 230},
                           {std::string("\0;", 2), 219},
                           {"F", 9},
                           {"G", 193}});
  std::vector<std::string> warnings = DecodeKeyList(list, CommandTable);
  EXPECT_EQ(CommandTable[3].Primary.Keys.str(), "A");
  EXPECT_EQ(CommandTable[3].Secondary.Keys.str(), "C");
  EXPECT_EQ(warnings, std::vector<std::string>{"Warning: more than 2 definitions for command Word right"});
  // Decoding itself draws nothing and waits for nothing.
  EXPECT_EQ(term::RowText(b.m, 1), std::string(80, ' '));
  KeyList encoded = EncodeKeyList(CommandTable);
  KeyList expected = MakeList(
      {{"A", 3}, {"C", 3}, {"B", 9}, {"F", 9}, {"G", 193}, {std::string("\0;", 2), 219}});
  EXPECT_EQ(ListBytes(encoded), ListBytes(expected));
  // An entry takes a length byte, its keys and a code byte: five entries of 3, the extended key
  // with 4, and the ending zero make 20.
  EXPECT_EQ(EncodedListLength(CommandTable), 3 + 3 + 3 + 3 + 3 + 4 + 1);
}

TEST(KeyList, DamagedEntriesAndTheEndOfTheList) {
  Bench b;
  console::DetectVideo();
  console::FillBlankRow();
  InitCommandTable(CommandTable);
  KeyList list{};
  list[0] = 7;  // seven keystroke bytes: more than a slot holds
  // The code of the damaged entry, at 0 + 7 + 1. The decoder must step over the entry by its own
  // length, so that the next one is read from byte 9 and Z still reaches command 6.
  list[8] = 5;
  list[9] = 1;
  list[10] = 'Z';
  list[11] = 6;
  EXPECT_EQ(DecodeKeyList(list, CommandTable),
            std::vector<std::string>{"Warning: damaged entry in key list skipped"});
  EXPECT_TRUE(CommandTable[5].Primary.Keys.empty());
  EXPECT_EQ(CommandTable[6].Primary.Keys.str(), "Z");

  // A whole list of damage (an empty key file reads as 0x1A bytes) is
  // reported once.
  InitCommandTable(CommandTable);
  KeyList damaged;
  damaged.fill(0x1A);
  EXPECT_EQ(DecodeKeyList(damaged, CommandTable).size(), 1u);
  // A table without keys still encodes to one byte, the ending zero.
  EXPECT_EQ(EncodedListLength(CommandTable), 1);

  // An entry whose code byte would lie at byte 1024 is cut off.
  InitCommandTable(CommandTable);
  KeyList full{};
  int w = 0;
  // The entries of 3 bytes start at 0, 3 and so on up to 1017, so w stops at 1020, just where the
  // entry under test begins.
  while (w + 3 <= 1021) {
    full[w] = 1;
    full[w + 1] = 'q';
    full[w + 2] = 230;  // no command: skipped without a word
    w += 3;
  }
  full[1020] = 2;  // code byte would be at 1023: kept
  full[1021] = 'x';
  full[1022] = 'y';
  full[1023] = 8;
  DecodeKeyList(full, CommandTable);
  EXPECT_EQ(CommandTable[8].Primary.Keys.str(), "xy");
  full[1020] = 3;  // code byte at 1024: dropped
  // A fresh table, or the "xy" of the decoding before would still sit in command 8 and the check
  // for empty keys would fail.
  InitCommandTable(CommandTable);
  DecodeKeyList(full, CommandTable);
  EXPECT_TRUE(CommandTable[8].Primary.Keys.empty());
}

TEST(KeyList, DecodeAndEncodeAnyTable) {
  InitCommandTable(CommandTable);
  CommandTable[4].Primary.Keys = "T";
  static CommandSet other;
  InitCommandTable(other);
  EXPECT_EQ(other[0].Name.str(), "Character left");
  KeyList list = MakeList({{"A", 3}, {"B", 3}, {"C", 3}, {"Q", 7}});
  EXPECT_EQ(DecodeKeyList(list, other),
            std::vector<std::string>{"Warning: more than 2 definitions for command Word right"});
  EXPECT_EQ(other[3].Secondary.Keys.str(), "B");
  EXPECT_EQ(other[7].Primary.Keys.str(), "Q");
  EXPECT_EQ(CommandTable[4].Primary.Keys.str(), "T");  // the command table is not touched
  EXPECT_TRUE(CommandTable[3].Primary.Keys.empty());
  EXPECT_EQ(ListBytes(EncodeKeyList(other)), ListBytes(MakeList({{"A", 3}, {"B", 3}, {"Q", 7}})));
  // Three entries of 3 bytes and the ending zero; the dropped C takes no room.
  EXPECT_EQ(EncodedListLength(other), 10);
  EXPECT_EQ(ListBytes(EncodeKeyList(CommandTable)), ListBytes(MakeList({{"T", 4}})));
}

// A key file is recognised by its size and its list, never by one byte.
TEST(KeyFile, RecognisedByItsSizeAndAValidList) {
  std::string full = ListBytes(MakeList({{"A", 1},
                                         {std::string("\0;", 2), 50},
                                         {"\x0B"
                                          "B",
                                          219}}));
  // Entries from byte 0 whose last one ends at byte 1023, the ending zero
  // at byte 1024: a full list as EncodeKeyList writes it.
  std::string last_entry(1025, '\0');
  // One entry of 4 bytes and 340 of 3 fill exactly 4 + 1020 = 1024 bytes. Entries of 3 alone could
  // not end at byte 1023, as 1024 is no multiple of 3.
  last_entry.replace(0, 4, std::string("\x02xy\x05", 4));
  for (int i = 4; i <= 1021; i += 3) last_entry.replace(i, 3, "\x01x\x05");
  ASSERT_EQ(last_entry.size(), 1025u);
  std::string cut = last_entry;  // its last entry one byte longer: the code at 1024
  cut[1021] = 2;
  cut[1024] = 5;
  std::string no_end = last_entry;  // no zero at byte 1024
  no_end[1024] = 1;
  // A list of the full table, saved: the same shape.
  static CommandSet full_table;
  InitCommandTable(full_table);
  // 220 entries of 8 bytes would need 1760, more than a list holds, so the encoder has to stop at
  // a whole entry and still write the ending zero.
  for (int c = 0; c < kCommandCount; ++c) full_table[c].Primary.Keys = "ABCDEF";
  std::string saved_full = ListBytes(EncodeKeyList(full_table));
  struct Case {
    const char* what;
    std::string bytes;
    bool key_file;
  };
  // Most refused cases have the right size or a well-formed list, but not both. 220 is one past
  // the last code, seven keystrokes are one more than a slot holds, and the text has 15 + 1009 + 1
  // = 1025 bytes, but its first byte, L, is far too large for a length. The last case is what
  // LoadKeyFile's padding makes of a 3-byte file.
  const Case cases[] = {
      {"a saved list", full, true},
      {"an empty list", std::string(1025, '\0'), true},
      {"a full list, saved", saved_full, true},
      {"an entry that ends at byte 1023", last_entry, true},
      {"an entry cut off at byte 1024", cut, false},
      {"no ending zero", no_end, false},
      {"1024 bytes", full.substr(0, 1024), false},
      {"1026 bytes", full + std::string(1, '\0'), false},
      {"2 bytes", "\x01\x02", false},
      {"a code of 220", ListBytes(MakeList({{"A", 220}})), false},
      {"seven keystroke bytes", ListBytes(MakeList({{"ABCDEFG", 3}})), false},
      {"a text of 1025 bytes ending in Ctrl-Z",
       std::string("Line up = <Up>\n") + std::string(1009, '#') + "\x1A", false},
      {"0x1A padding of a short key file",
       std::string("\x01"
                   "A\x03") +
           std::string(1022, '\x1A'),
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsKeyFileList(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.key_file)
        << c.what;
  }
  // The text ends at the first Ctrl-Z, and what follows is ignored; the line end before it stays.
  EXPECT_EQ(TextBeforeCtrlZ("a = b\r\n\x1A\x01junk"), "a = b\r\n");
  EXPECT_EQ(TextBeforeCtrlZ("no end"), "no end");
}

TEST(KeyFile, LoadPadsAndCutsAndSaveUsesTheArgument) {
  TempDir d;
  Bench b;
  b.m.cwd = d.path;
  KeyList list;
  // No key file at all is no error: the result is Ok and its value false, which tells it from a
  // file that was found and could not be read.
  base::Result<bool> none = LoadKeyFile("", &list);
  EXPECT_TRUE(none.Ok());
  EXPECT_FALSE(none.Value);
  WriteFile(d / "KVKEYF.ILE",
            "\x01"
            "A\x03");
  ASSERT_TRUE(LoadKeyFile("", &list).Value);
  EXPECT_EQ(list[2], 3);
  // A short file fills the start of the list, and the rest is padded with 0x1A, not with the 0
  // that would end a list.
  EXPECT_EQ(list[3], 0x1A);
  EXPECT_EQ(list[1024], 0x1A);
  // 1028 bytes, three more than a list: the last kept byte must be an a and the three b cut off.
  WriteFile(d / "KVKEYF.ILE", std::string(1025, 'a') + "bbb");
  ASSERT_TRUE(LoadKeyFile("", &list).Value);
  EXPECT_EQ(list[1024], 'a');
  // A key file that opens but cannot be read is an error naming it; the
  // run goes on.
  b.m.fault.fail_at = b.m.file_ops + 2;  // the first read after the open
  base::Result<bool> unreadable = ReadKeyFile("KVKEYF.ILE", &list);
  // The fault is switched off again, or the saves below could fail for the wrong reason.
  b.m.fault.fail_at = 0;
  EXPECT_FALSE(unreadable.Value);
  EXPECT_EQ(unreadable.Message, "I/O error reading from KVKEYF.ILE");

  KeyList saved = MakeList({{"Q", 1}});
  // Without a name the default KVKEYF.ILE is used; with one, as below, .KEY is added and the
  // directory put in front.
  EXPECT_TRUE(SaveKeyFile(KeyFileName("", std::nullopt), saved).Ok());
  EXPECT_EQ(ReadFile(d / "KVKEYF.ILE"), ListBytes(saved));
  EXPECT_EQ(KeyFileName("", "MYKEYS"), "MYKEYS.KEY");
  EXPECT_EQ(KeyFileName("A:\\KEYS\\", "MYKEYS"), "A:\\KEYS\\MYKEYS.KEY");
  EXPECT_TRUE(SaveKeyFile(KeyFileName("", "MYKEYS"), saved).Ok());
  // The whole list is written and not just its used part: 1025 is the size IsKeyFileList asks for.
  EXPECT_EQ(ReadFile(d / "MYKEYS.KEY").size(), 1025u);
  // A key file that cannot be created is said, with the reason.
  EXPECT_EQ(SaveKeyFile("NODIR\\KVKEYF.ILE", saved).Message, "NODIR\\KVKEYF.ILE: No such file or directory");
}

TEST(KeyText, EdgeStrings) {
  struct Case {
    std::string keys;
    const char* text;
  };
  // A 0 byte takes the next byte as its code, so two zeros are one extended key without a name,
  // "<?>". A 0 at the very end has no code after it and is shown as "<Null>". Bytes such as 0x82
  // are shown as they are.
  const Case cases[] = {
      {std::string("\0;", 2), "<F1>"},
      {std::string("\0\0", 2), "<?>"},
      {std::string("A\0", 2), "A<Null>"},
      {"\x7F", "<CtrlBks>"},
      {"\x1B", "<Esc>"},
      {"\x01\x0D\x1C\x1F", "<CtrlA><CtrlM><Ctrl\\><Ctrl_>"},
      {std::string("\x0B"
                   "B",
                   2),
       "<CtrlK>B"},
      {std::string("\0\xAB\0\xC9", 4), "<ExHome><Kp*>"},
      {"\x82 ~", "\x82 ~"},
      {"", ""},
  };
  for (const Case& c : cases) {
    KeySlot s;
    s.Keys = c.keys;
    EXPECT_EQ(KeyText(s).str(), c.text);
  }
  int named = 0;
  // KeyName gives "?" for a code without a name; counting the others guards the whole name table
  // against a lost or added entry, and the three names below against a shift.
  for (int code = 0; code < 256; ++code) named += KeyName(static_cast<uint8_t>(code)).str() != "?";
  EXPECT_EQ(named, 178);
  EXPECT_EQ(KeyName(247).str(), "CtlExDel");
  EXPECT_EQ(KeyName(166).str(), "AltKpEnt");
  EXPECT_EQ(KeyName(154).str(), "?");
}

TEST(KeyText, ParseKeyTextInvertsIt) {
  // Text to keys and back: comparing the texts also shows that the parser wrote the 0 byte before
  // the extended codes, since KeyText would otherwise show other characters.
  for (const char* text : {"<CtrlK>B", "<F1>", "<ExHome><Kp*>", "<Esc>x", "<CtrlBks>", "<Ctrl\\>"}) {
    std::string keys;
    ASSERT_TRUE(ParseKeyText(text, &keys)) << text;
    KeySlot s;
    s.Keys = keys;
    EXPECT_EQ(KeyText(s).str(), text);
  }
  std::string keys;
  EXPECT_FALSE(ParseKeyText("<NoSuch>", &keys));
  // Four extended keys take 8 bytes, more than the 6 of a slot, so the text is refused although
  // its names are good.
  EXPECT_FALSE(ParseKeyText("<F1><F2><F3><F4>", &keys));
}

TEST(DrawSlotField, CutsToTheFieldAndPlacesTheCursor) {
  Bench b;
  console::DetectVideo();
  KeySlot s;
  const SlotColumns& c = kPrimaryColumns;
  s.Keys = std::string("\0\xAB\0\xAC\0\xAD", 6);  // <ExHome><ExUp><ExPgUp>: 22 characters
  DrawSlotField(0x1E, 7, s, c);
  // Column 31 is index 30 of the row text. The field is 22 columns wide, 31 to 52, so this text
  // just fills it and the cursor lands one past it, on 53.
  EXPECT_EQ(term::RowText(b.m, 7).substr(30, 22), "<ExHome><ExUp><ExPgUp>");
  EXPECT_EQ(pc::CrtWhereX(), 53);
  s.Keys = std::string("\0\xF5\0\xF6\0\xF7", 6);  // 27 characters, cut
  DrawSlotField(0x1E, 7, s, c);
  // 9 characters of the first key and 10 of the second leave 3 for the third, "<Ct". The 23rd
  // character checked is column 53, which must stay blank.
  EXPECT_EQ(term::RowText(b.m, 7).substr(30, 23), "<CtlExDn><CtlExIns><Ct ");
  EXPECT_EQ(pc::CrtWhereX(), 53);
  // A short text must wipe the long one before it: the rest of the field is filled with blanks in
  // the new attribute, and the cursor goes right after the A, to 32.
  s.Keys = "A";
  DrawSlotField(0x07, 7, s, c);
  EXPECT_EQ(term::RowText(b.m, 7).substr(30, 22), "A" + std::string(21, ' '));
  EXPECT_EQ(term::AttrAt(b.m, 7, 52), 0x07);
  EXPECT_EQ(pc::CrtWhereX(), 32);
}

namespace {
// The keys are C strings and end at the first 0 byte, so extended keys must be assigned to the
// slot directly. Conflict marks are left alone; InitCommandTable is what resets them between the
// groups of rules.
void SetKeys(int code, const char* p, const char* s = "", bool mod_p = false, bool mod_s = false) {
  CommandTable[code].Primary.Keys = p;
  CommandTable[code].Secondary.Keys = s;
  CommandTable[code].Primary.Modified = mod_p;
  CommandTable[code].Secondary.Modified = mod_s;
}
}  // namespace

namespace {
// The conflict check as W runs it: the update's first step, with the
// screen's count on row 1; true when it found no collision.
bool CheckOnScreen(CommandSet& table) {
  keyinst::UpdateTarget target;
  target.Area.AreaLength = kMaxAreaLength;
  keyinst::UpdateScreen screen;
  // Every outcome other than Conflicts counts as no collision here, whatever else the update's
  // first step may report.
  return keyinst::CheckUpdate(table, target, &screen).What != keyinst::UpdateOutcome::Conflicts;
}
}  // namespace

TEST(Conflicts, Rules) {
  Bench b;
  console::DetectVideo();
  console::FillBlankRow();

  InitCommandTable(CommandTable);  // unchanged commands may collide: nothing is marked
  SetKeys(1, "A");
  SetKeys(2, "A");
  EXPECT_TRUE(CheckOnScreen(CommandTable));
  EXPECT_EQ(CommandTable[1].Primary.Conflict + CommandTable[2].Primary.Conflict, 0);
  EXPECT_EQ(term::RowText(b.m, 1), std::string(80, ' '));

  InitCommandTable(CommandTable);  // a changed primary equal to another's secondary
  SetKeys(10,
          "\x0B"
          "B",
          "", true);
  SetKeys(20, "X",
          "\x0B"
          "B");
  EXPECT_FALSE(CheckOnScreen(CommandTable));
  EXPECT_EQ(CommandTable[10].Primary.Conflict, 1);
  EXPECT_EQ(CommandTable[20].Secondary.Conflict, 1);
  // The mark belongs to the slot and not to the command: only the secondary of 20 takes part in
  // the collision.
  EXPECT_EQ(CommandTable[20].Primary.Conflict, 0);

  InitCommandTable(CommandTable);  // prefix one way and the other
  SetKeys(10, "\x0B", "", true);
  SetKeys(20,
          "\x0B"
          "B");
  SetKeys(30, "Q", "", true);
  SetKeys(40, "QZ", "");
  // Here the changed command has the longer keys and the unchanged one the prefix; in the two
  // pairs before it is the other way round.
  SetKeys(50, "MN", "", true);
  SetKeys(60, "M", "");
  EXPECT_FALSE(CheckOnScreen(CommandTable));
  for (int c : {10, 20, 30, 40, 50, 60}) EXPECT_EQ(CommandTable[c].Primary.Conflict, 1) << c;

  InitCommandTable(CommandTable);  // duplicate secondary dropped; own prefix not compared
  SetKeys(7, "W", "W", true, true);
  // P hides PQ, but both belong to one command, so this is no collision.
  SetKeys(8, "P", "PQ", true, true);
  CommandTable[9].Secondary.Modified = 1;  // both empty: only the secondary's flags clear
  EXPECT_TRUE(CheckOnScreen(CommandTable));
  EXPECT_TRUE(CommandTable[7].Secondary.Keys.empty());
  EXPECT_EQ(CommandTable[7].Secondary.Modified, 0);
  EXPECT_EQ(CommandTable[7].Primary.Modified, 1);
  EXPECT_EQ(CommandTable[8].Secondary.Conflict, 0);
  EXPECT_EQ(CommandTable[9].Secondary.Modified, 0);

  InitCommandTable(CommandTable);  // an extended key matches only the same extended key
  SetKeys(11, std::string("\0;", 2).c_str(), "", true);
  // SetKeys above stored no keys, because the string ends at its leading 0 byte; it did set the
  // changed flag, and this line puts in the two real bytes.
  CommandTable[11].Primary.Keys = std::string("\0;", 2);
  CommandTable[12].Primary.Keys = std::string("\0<", 2);
  CommandTable[194].Primary.Keys = std::string("\0;X", 3);  // a command never listed
  EXPECT_FALSE(CheckOnScreen(CommandTable));
  EXPECT_EQ(CommandTable[12].Primary.Conflict, 0);
  EXPECT_EQ(CommandTable[194].Primary.Conflict, 1);
}

TEST(Conflicts, FindConflictsDrawsNothingAndNamesEachPairOnce) {
  Bench b;
  console::DetectVideo();
  console::FillBlankRow();
  InitCommandTable(CommandTable);
  SetKeys(10, "\x0B", "", true);  // changed: a prefix of 20's primary
  SetKeys(20,
          "\x0B"
          "B",
          "", true);  // changed too: the pair is still named once
  SetKeys(30, "Z", "", true);
  SetKeys(31, "X", "Z");  // equal to 30's primary
  SetKeys(40, "M");       // two unchanged commands that collide
  SetKeys(41, "MN");
  std::vector<Collision> found = FindConflicts(CommandTable);
  EXPECT_EQ(term::ScreenText(b.m), std::string(24, '\n'));
  // The pair 40 and 41 collides too, but neither command is changed, so the default scope leaves
  // it out.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Prefix.Code, 10);
  EXPECT_FALSE(found[0].Prefix.Secondary);
  EXPECT_EQ(found[0].Longer.Code, 20);
  EXPECT_FALSE(found[0].Equal);
  EXPECT_EQ(found[1].Prefix.Code, 30);
  EXPECT_EQ(found[1].Longer.Code, 31);
  EXPECT_TRUE(found[1].Longer.Secondary);
  EXPECT_TRUE(found[1].Equal);
  EXPECT_EQ(CommandTable[31].Secondary.Conflict, 1);
  EXPECT_EQ(CommandTable[40].Primary.Conflict, 0);

  // Every command: the unchanged pair as well, and the marks agree.
  found = FindConflicts(CommandTable, keydata::ConflictScope::EveryCommand);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[2].Prefix.Code, 40);
  EXPECT_EQ(found[2].Longer.Code, 41);
  EXPECT_EQ(CommandTable[41].Primary.Conflict, 1);

  // A map where everything collides: each pair of slots of two commands
  // named once (440 slots, less the 220 pairs within one command).
  static CommandSet all;
  InitCommandTable(all);
  // With "A" and "AB" in each command, two slots of different commands collide whichever are
  // taken: the keys are equal or one begins the other.
  for (CommandRecord& r : all) {
    r.Primary.Keys = "A";
    r.Secondary.Keys = "AB";
  }
  // 440 * 439 / 2 = 96580 pairs of slots, less the 220 within one command, leaves 96360.
  EXPECT_EQ(FindConflicts(all, keydata::ConflictScope::EveryCommand).size(), 440u * 439 / 2 - 220);
  for (CommandRecord& r : all) r.Primary.Modified = 1;  // the same, every command changed
  EXPECT_EQ(FindConflicts(all).size(), 440u * 439 / 2 - 220);
  // Command 5 is now unchanged, but the commands it collides with are changed, so its pairs are
  // still found from their side.
  all[5].Primary.Modified = 0;
  EXPECT_EQ(FindConflicts(all).size(), 440u * 439 / 2 - 220);

  // W's check gives the same answer, and row 1 is blank after it.
  EXPECT_FALSE(CheckOnScreen(CommandTable));
  EXPECT_EQ(term::RowText(b.m, 1), std::string(80, ' '));
  // The run over every command had marked 40; the check for changed commands must clear such old
  // marks before it sets its own.
  EXPECT_EQ(CommandTable[40].Primary.Conflict, 0);
  // The order of the arguments matters: the first is the possible prefix. Empty keys collide with
  // nothing, although they begin every string.
  EXPECT_TRUE(Collides("A", "AB"));
  EXPECT_FALSE(Collides("AB", "A"));
  EXPECT_FALSE(Collides("", "A"));
}

namespace {

// The conflict check as it was first written: every command with a changed
// slot compared with every other command in turn, all eight string pairs of
// each, straightforwardly.  The indexed check must agree with it exactly.
struct ReferenceCheck {
  static bool SameSlot(SlotRef a, SlotRef b) { return a.Code == b.Code && a.Secondary == b.Secondary; }

  // Marks the slots of two commands that collide and appends the collisions to found. With a null
  // found it only sets the marks, for pairs that were recorded before.
  static bool MarkPair(int a, int b, CommandSet& table, std::vector<Collision>* found) {
    KeySlot* ap = &table[a].Primary;
    KeySlot* as = &table[a].Secondary;
    KeySlot* bp = &table[b].Primary;
    KeySlot* bs = &table[b].Secondary;
    const uint8_t ca = static_cast<uint8_t>(a), cb = static_cast<uint8_t>(b);
    const SlotRef rap{ca, false}, ras{ca, true}, rbp{cb, false}, rbs{cb, true};
    // The four pairs of slots in both directions, since x is tested as a prefix of y. The order of
    // the rows fixes the order of the records, which the comparison with the indexed check
    // includes.
    const struct {
      KeySlot *x, *y;
      SlotRef rx, ry;
    } pairs[8] = {{ap, bp, rap, rbp}, {ap, bs, rap, rbs}, {bp, ap, rbp, rap}, {bp, as, rbp, ras},
                  {bs, ap, rbs, rap}, {bs, as, rbs, ras}, {as, bp, ras, rbp}, {as, bs, ras, rbs}};
    bool any = false;
    // Records from here on belong to this pair of commands; the search for a duplicate needs to
    // look no further back.
    const size_t from = found ? found->size() : 0;
    for (const auto& p : pairs) {
      std::string x = p.x->Keys.str(), y = p.y->Keys.str();
      // Empty keys would be a prefix of everything and are skipped. If y is shorter than x,
      // compare sees the shorter piece and is not 0, so "AB" is no prefix of "A".
      if (x.empty() || y.compare(0, x.size(), x) != 0) continue;
      p.x->Conflict = 1;
      p.y->Conflict = 1;
      any = true;
      if (!found) continue;
      // Equal keys match in both directions, for example in the first and the third row; the
      // second time the pair is already listed and is not added again.
      bool listed = false;
      for (size_t k = from; k < found->size(); ++k) {
        const Collision& c = (*found)[k];
        listed = listed || (SameSlot(c.Prefix, p.rx) && SameSlot(c.Longer, p.ry)) ||
                 (SameSlot(c.Prefix, p.ry) && SameSlot(c.Longer, p.rx));
      }
      if (!listed) found->push_back({p.rx, p.ry, x == y});
    }
    return any;
  }

  static std::vector<Collision> Run(CommandSet& table, bool every_command, std::vector<int>* progress) {
    auto compared = [&](const CommandRecord& r) {
      return every_command || r.Primary.Modified == 1 || r.Secondary.Modified == 1;
    };
    for (CommandRecord& r : table) r.Primary.Conflict = r.Secondary.Conflict = 0;
    std::vector<Collision> found;
    for (int i = 0; i < kCommandCount; ++i) {
      progress->push_back(i + 1);
      CommandRecord& r = table[i];
      // The repeated secondary is dropped when the loop reaches its command and not in advance. An
      // earlier changed command therefore still sees it and may record a collision with it, and
      // its mark is cleared here later. The indexed check has to reproduce this.
      if (r.Primary.Keys == r.Secondary.Keys) {
        r.Secondary.Keys.Clear();
        r.Secondary.Conflict = 0;
        r.Secondary.Modified = 0;
      }
      // Tested after the dropping, because clearing the secondary's flag may leave the command
      // without a changed slot.
      if (!compared(r)) continue;
      // If j came earlier and was compared itself, the pair was recorded on its turn, so null is
      // passed and nothing is listed twice.
      for (int j = 0; j < kCommandCount; ++j)
        if (j != i) MarkPair(i, j, table, j < i && compared(table[j]) ? nullptr : &found);
    }
    return found;
  }
};

// Keeps the reported counts in order, so that a skipped, repeated or late report shows as a
// difference.
struct ProgressList final : ConflictProgress {
  std::vector<int> counts;
  void Command(int count) override { counts.push_back(count); }
};

// The whole state of a table as one string: keys and both flags of each slot. Comparing it also
// catches a secondary that one check dropped and the other kept.
std::string TableState(const CommandSet& table) {
  std::string s;
  for (const CommandRecord& r : table)
    for (const KeySlot* k : {&r.Primary, &r.Secondary})
      s += k->Keys.str() + char('0' + k->Modified) + char('0' + k->Conflict) + '|';
  return s;
}

// One word per collision, in the order found: "10p<20p" says that the primary of 10 begins that of
// 20, "30p=31s" that the primary of 30 equals the secondary of 31.
std::string Describe(const std::vector<Collision>& found) {
  std::string s;
  for (const Collision& c : found)
    s += std::to_string(c.Prefix.Code) + (c.Prefix.Secondary ? "s" : "p") + (c.Equal ? "=" : "<") +
         std::to_string(c.Longer.Code) + (c.Longer.Secondary ? "s" : "p") + " ";
  return s;
}

}  // namespace

// Random tables, dense with shared prefixes, equal strings, secondaries
// equal to their own primaries and extended keys (a 0 byte and its code),
// with stale marks and any slots changed: the check gives the pairs in the
// same order, leaves every slot as the check that compares every pair
// does, and reports its progress alike.
TEST(Conflicts, IndexedCheckAgreesWithEveryPairCompared) {
  std::mt19937 rng(36);
  static CommandSet table, reference;
  InitCommandTable(table);
  for (int round = 0; round < 400; ++round) {
    const int alphabet = 2 + static_cast<int>(rng() % 4);
    const int longest = 1 + static_cast<int>(rng() % 6);
    const unsigned changed = rng() % 100;  // per cent of the slots marked changed
    const unsigned empty = rng() % 60;     // per cent of the slots without keys
    // Extended keys add two bytes at a time, so the string can reach 7 when 6 are wanted. The cut
    // to 6 keeps it within a slot and may leave a lone 0 at the end, which the check must cope
    // with as well.
    auto keys = [&] {
      std::string k;
      if (rng() % 100 < empty) return k;
      for (int n = 1 + static_cast<int>(rng() % longest); static_cast<int>(k.size()) < n;) {
        if (rng() % 5 == 0) k += std::string{'\0', static_cast<char>(59 + rng() % alphabet)};
        else k += static_cast<char>('A' + rng() % alphabet);
      }
      return k.substr(0, 6);
    };
    for (CommandRecord& r : table) {
      r.Primary.Keys = keys();
      r.Secondary.Keys = rng() % 6 == 0 ? r.Primary.Keys.str() : keys();
      for (KeySlot* k : {&r.Primary, &r.Secondary}) {
        k->Modified = rng() % 100 < changed;
        k->Conflict = rng() % 2;
      }
    }
    // Copied before either check runs, since both change the table they are given: they set and
    // clear marks and drop repeated secondaries.
    std::copy(std::begin(table), std::end(table), std::begin(reference));
    const bool every = round % 3 == 0;
    std::vector<int> want_progress;
    std::vector<Collision> want = ReferenceCheck::Run(reference, every, &want_progress);
    ProgressList progress;
    std::vector<Collision> got =
        FindConflicts(table, every ? ConflictScope::EveryCommand : ConflictScope::ChangedCommands, &progress);
    ASSERT_EQ(Describe(got), Describe(want)) << "round " << round;
    ASSERT_EQ(TableState(table), TableState(reference)) << "round " << round;
    ASSERT_EQ(progress.counts, want_progress) << "round " << round;
  }
}

namespace {
// The listing as it must be, with code 0 given overlong primary keys (29
// characters, which push the secondary field right) and a secondary: the
// start, a separator between groups and the end, as the file holds them.
const char kMapStart[] =
    "         Korvanix II vv4.52 Keyboard mapping\r\n"
    "            for the Enhanced keyboard layout\r\n"
    "\r\n"
    "Character left            <CtlExDn><CtlExIns><CtlExDel><CtrlS>           \r\n"
    "Character right                                               \r\n"
    "Word left                                                     \r\n"
    "Word right                                                    \r\n"
    "Line up                                                       \r\n";
const char kMapGroupBreak[] =
    "Bottom of screen                                              \r\n"
    "==========================================================\r\n"
    "Go to line                                                    \r\n";
const char kMapEnd[] =
    "Toggle line drawing mode                                      \r\n"
    "Delete word to left                                           \r\n"
    "Internal Dos Commands                                         \r\n"
    "==========================================================\r\n";
}  // namespace

TEST(KeyboardMap, ByteForByteWithAndWithoutTheEnhancedLine) {
  for (bool enhanced : {false, true}) {
    SCOPED_TRACE(enhanced);
    TempDir d;
    // The listing must replace this file and not be added to it. It is written as KVKEY.MAP and
    // read back under the lower-case name, so the existing file has to be found whatever its case.
    WriteFile(d / "kvkey.map", "an old listing");
    Bench b;
    b.m.cwd = d.path;
    InitCommandTable(CommandTable);
    // The name column has 26 characters and the two key fields 18 each, 62 in all. These keys take
    // 9 + 10 + 10 = 29, which is 11 more than their field; they are not cut, and the line grows to
    // 73.
    CommandTable[0].Primary.Keys = std::string("\0\xF5\0\xF6\0\xF7", 6);
    CommandTable[0].Secondary.Keys = "\x13";
    CommandTable[193].Primary.Keys = "N";  // never listed
    ASSERT_TRUE(WriteKeyboardMap(kMapFileName, enhanced, CommandTable).Ok());
    std::string map = ReadFile(d / "kvkey.map");
    std::string start = kMapStart;
    // The heading of the enhanced keyboard has 44 characters, and CR LF makes 46.
    if (!enhanced) start.erase(start.find("            for the Enhanced"), 46);
    EXPECT_EQ(map.substr(0, start.size()), start);
    EXPECT_NE(map.find(kMapGroupBreak), std::string::npos);
    // Without this check a map that is too short would make the position below wrap round, and
    // substr would throw. The - 1 leaves out the array's closing 0.
    ASSERT_GE(map.size(), sizeof kMapEnd - 1);
    EXPECT_EQ(map.substr(map.size() - (sizeof kMapEnd - 1)), kMapEnd);
    int lines = 0;
    for (char c : map) lines += c == '\n';
    // Two headings, an empty line, 18 rules and 217 commands make 238. The rules are the 17
    // separators of DisplayOrder and one more at the end.
    EXPECT_EQ(lines, enhanced ? 238 : 237);
    EXPECT_EQ(map.find("Character left"), enhanced ? 94u : 48u);
    EXPECT_EQ(map.find("No action"), std::string::npos);
    // Headings of 44 and an empty line, 18 rules of 58 and 217 command
    // lines of 62, the one of code 0 longer by 11; each line with CR LF.
    EXPECT_EQ(map.size(), (enhanced ? 46u : 0u) + 46 + 2 + 18 * 60 + 217 * 64 + 11);
    // The rows are the file's lines.
    std::string joined;
    for (const std::string& row : KeyboardMapRows(enhanced, CommandTable)) joined += row + "\r\n";
    EXPECT_EQ(joined, map);
  }
}

TEST(KeyboardMap, UnwritableDirectoryGivesFalse) {
  Bench b;
  // The directory does not exist, so the file cannot be created; the result then carries a message
  // with the file's name.
  b.m.cwd = "/nonexistent-dir-for-kv";
  InitCommandTable(CommandTable);
  EXPECT_EQ(WriteKeyboardMap(kMapFileName, false, CommandTable).Message,
            "Unable to write keyboard map file KVKEY.MAP");
}
