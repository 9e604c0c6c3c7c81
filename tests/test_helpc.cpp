// The help compiler: KV.TXT in, KV.HLP out, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "console/prompts.h"
#include "console/screen.h"
#include "helpc/helpcheck.h"
#include "helpc/helpfile.h"
#include "helpc/layout.h"
#include "keydata/commands.h"
#include "keydata/keytext.h"
#include "keyinst/helpstatus.h"
#include "pc/crt.h"
#include "tests/harness.h"
#include "tools/setup.h"

using namespace testing_kv;
// The table the help is compiled against, set up by each case.
static keydata::CommandSet CommandTable;

namespace {

std::function<void()> g_keys;

struct Compiled {
  int code;
  std::string hlp;
  std::string screen;
};

using tools::StartAsInstaller;

// The help file of the run's NAME, the first argument.
std::string HelpName() {
  const std::vector<std::string>& args = pc::M().args;
  return helpc::HelpFileName(args.empty() ? std::nullopt : std::optional<std::string>(args[0]));
}

int CompileHere() {
  StartAsInstaller(CommandTable);
  keyinst::CompileHelpOnScreen(CommandTable, HelpName());
  return 0;
}

// Compiles source with the command table set up by keys (none by default).
Compiled Compile(const std::string& source, std::function<void()> keys = nullptr,
                 std::vector<std::string> args = {}) {
  TempDir d;
  WriteFile(d / "KV.TXT", source);
  g_keys = keys;
  RunResult r;
  RunIn(
      r,
      [] {
        StartAsInstaller(CommandTable);
        if (g_keys) g_keys();
        keyinst::CompileHelpOnScreen(CommandTable, HelpName());
        return 0;
      },
      d.path, args);
  std::string name = args.empty() ? "KV.HLP" : args[0] + ".HLP";
  return {r.code, FileExists(d / name) ? ReadFile(d / name) : std::string("<none>"), term::ScreenText(r.m)};
}

std::string Records(const std::string& hlp) { return hlp.size() > 1320 ? hlp.substr(1320) : ""; }

std::string Entry(const std::string& hlp, int code) { return hlp.substr(6 * code, 6); }

std::string EntryBytes(uint32_t offset, uint16_t length) {
  std::string e;
  for (int i = 0; i < 4; ++i) e += static_cast<char>(offset >> (8 * i));
  e += static_cast<char>(length & 0xFF);
  e += static_cast<char>(length >> 8);
  return e;
}

std::string Line(const std::string& text) { return text + "\x0E"; }

}  // namespace

TEST(HelpFile, EmptySourceAndTheTwoLineExample) {
  Compiled empty = Compile("");
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(empty.hlp, std::string(1320, '\0') + "\x1A");
  EXPECT_EQ(Compile("\x1A"
                    "@5\r\nignored")
                .hlp,
            std::string(1320, '\0') + "\x1A");

  Compiled two = Compile("@5\r\n0123456789abcdef\r\n");
  EXPECT_EQ(two.hlp.size(), 1338u);
  EXPECT_EQ(two.hlp.substr(30, 6), std::string("\x28\x05\x00\x00\x12\x00", 6));
  EXPECT_EQ(Records(two.hlp), "0123456789abcdef\x0E\x1A");
  std::string index = two.hlp.substr(0, 1320);
  index.replace(30, 6, 6, '\0');
  EXPECT_EQ(index, std::string(1320, '\0'));
}

TEST(HelpFile, PagesSectionsAndTextBeforeTheFirstSection) {
  std::string src = "@7\r\n";
  for (int i = 0; i < 15; ++i) src += "\r\n";  // fifteen empty lines fill a page
  Compiled full = Compile(src);
  EXPECT_EQ(Records(full.hlp), std::string(15, '\x0E') + "\x0C\x1A");

  Compiled twice = Compile("@3\r\nfirst\r\n@3\r\nsecond\r\n");
  EXPECT_EQ(Records(twice.hlp), "first\x0E\x1Asecond\x0E\x1A");
  EXPECT_EQ(Entry(twice.hlp, 3), EntryBytes(1320 + 7, 8));

  // Lines before the first section count toward its first page.
  std::string pre;
  for (int i = 0; i < 14; ++i) pre += "\r\n";
  Compiled before = Compile(pre + "@1\r\nx\r\n)y\r\n");
  EXPECT_EQ(Records(before.hlp), std::string(14, '\x0E') +
                                     "x\x0E\x0C"
                                     "y\x0E\x1A");
  EXPECT_EQ(Entry(before.hlp, 1), EntryBytes(1320 + 14, 6));

  // A "]" page break writes no page end on an empty page.
  Compiled breaks = Compile("@2\r\n]\r\na\r\n]b\r\n");
  EXPECT_EQ(Records(breaks.hlp),
            "a\x0E\x0C"
            "b\x0E\x1A");
}

TEST(HelpLayout, CentringAndParagraphs) {
  Compiled c = Compile("&abc\r\n)\r\n&\r\n)x\r\nrunning\r\ntext\r\n");
  EXPECT_EQ(Records(c.hlp), Line(std::string(33, ' ') + "abc") + Line(std::string(35, ' ')) +
                                Line("x running text") + "\x1A");
  // "&" shares its output line with the text around it.
  EXPECT_EQ(Records(Compile("one\r\n&two\r\n").hlp), Line("one " + std::string(33, ' ') + "two") + "\x1A");
}

TEST(HelpLayout, BreaksAt70Characters) {
  const std::string a69(69, 'a');
  struct Case {
    const char* what;
    std::string source;
    std::string records;
  };
  const Case cases[] = {
      {"exactly 70", std::string(70, 'x') + "\r\n", Line(std::string(70, 'x')) + "\x1A"},
      {"71 with a blank at 71", std::string(70, 'x') + " \r\n", Line(std::string(70, 'x')) + "\x1A"},
      {"break at the last blank", std::string(65, 'a') + " bb cc\r\n",
       Line(std::string(65, 'a') + " bb") + Line("cc") + "\x1A"},
      {"a blank at 70, a word at 71", a69 + " bb cc\r\n", Line(a69) + Line("bb cc") + "\x1A"},
      {"extra blanks begin the next line", a69 + "  bbb\r\n", Line(a69) + Line(" bbb") + "\x1A"},
      {"lines join with one blank", "ab\r\ncd\r\n", Line("ab cd") + "\x1A"},
      {"two empty lines", "\r\n\r\n", Line("") + Line("") + "\x1A"},
  };
  for (const Case& c : cases) {
    Compiled r = Compile(c.source);
    EXPECT_EQ(r.code, 0) << c.what;
    EXPECT_EQ(Records(r.hlp), c.records) << c.what;
  }
}

TEST(HelpLayout, LineEndsAndLimits) {
  EXPECT_EQ(Records(Compile("a\rb\r\nc\nd\x1A"
                            "e\r\n")
                        .hlp),
            Line("a b c\nd") + "\x1A");
  std::string long_line = std::string(60, 'w') + " " + std::string(300, 'z');
  // The whole 361 characters: 60 w and a blank make a line, the run of z
  // (194 of it read) has no blank to break at.
  Compiled whole = Compile("x\r\n" + long_line + "\r\n");
  EXPECT_EQ(whole.code, 1);
  EXPECT_EQ(whole.screen.substr(0, 34), "\nLine 2 cannot be broken for wrap\n");
  // Cut before the z, the same line compiles.
  Compiled cut = Compile("x\r\n" + long_line.substr(0, 60) + "\r\n");
  EXPECT_EQ(cut.code, 0);
  EXPECT_EQ(Records(cut.hlp), Line("x " + std::string(60, 'w')) + "\x1A");
  // Only 255 characters of a line are read: 60 w, a blank and 194 z.
  Compiled r = Compile(std::string(60, 'w') + " " + std::string(180, 'z') + " " + std::string(100, 'y') +
                       "\r\n");
  EXPECT_EQ(r.code, 1);  // 180 z cannot be broken: shows the line was read up to 255
  EXPECT_EQ(r.screen.substr(0, 34), "\nLine 1 cannot be broken for wrap\n");
  Compiled kept = Compile(std::string(250, ' ') + "abcdefghij\r\n");
  EXPECT_NE(Records(kept.hlp).find("abcde\x0E"), std::string::npos);
  EXPECT_EQ(Records(kept.hlp).find("abcdef"), std::string::npos);
}

TEST(HelpLayout, KeyReferences) {
  auto keys = [] {
    CommandTable[5].Primary.Keys = std::string("\0P", 2);
    CommandTable[5].Secondary.Keys = "\x18";
  };
  struct Case {
    std::string source;
    std::string text;
  };
  const Case cases[] = {
      {"Down is \x10"
       "5 or \x13"
       "5.",
       "Down is \x02<Dn>\x03 or \x02<CtrlX>\x03."},
      {"No key: \x10"
       "6.",
       "No key: (None)."},
      {"Gone: x\x10y", "Gone: xy"},
      {"Kept: \x10\x10"
       "5",
       "Kept: \x10"
       "5"},
      {"Leading zeros \x10"
       "005",
       "Leading zeros \x02<Dn>\x03"},
  };
  for (const Case& c : cases) EXPECT_EQ(Records(Compile(c.source + "\r\n", keys).hlp), Line(c.text) + "\x1A");
}

TEST(HelpLayout, ReplacementsPastTheLineLimitCutTheRestUnread) {
  // Each reference to command 6 grows by 5 characters, "(None)": 50 of them
  // push the text past 255 characters, and a bad reference after that is
  // never read.
  std::string src;
  for (int i = 0; i < 50; ++i)
    src +=
        "\x10"
        "6 ";
  src +=
      "\x10"
      "999";
  Compiled c = Compile(src + "\r\n");
  EXPECT_EQ(c.code, 0);
  std::string rec = Records(c.hlp);
  std::string joined;
  for (char ch : rec)
    if (ch != '\x0E' && ch != '\x1A') joined += ch;
  EXPECT_EQ(joined.size(), 255u - 3u);  // three breaks each drop one blank
}

// Commands 0 and 1 with the demo's keys: Left / Ctrl-S and Right / Ctrl-D.
void DemoMoves() {
  CommandTable[0].Primary.Keys = std::string("\0K", 2);
  CommandTable[0].Secondary.Keys = "\x13";
  CommandTable[1].Primary.Keys = std::string("\0M", 2);
  CommandTable[1].Secondary.Keys = "\x04";
}

TEST(HelpLayout, ReferencesSideBySide) {
  const std::string lft = "\x02<Lft>\x03", rgt = "\x02<Rgt>\x03";
  const std::string ctrl_s = "\x02<CtrlS>\x03", ctrl_d = "\x02<CtrlD>\x03";
  struct Case {
    const char* what;
    std::string source;
    std::string text;
  };
  const Case cases[] = {
      {"adjacent of each kind",
       "keys \x10"
       "0\x10"
       "1 and \x13"
       "0\x13"
       "1 end",
       "keys " + lft + rgt + " and " + ctrl_s + ctrl_d + " end"},
      {"adjacent of both kinds",
       "\x10"
       "0\x13"
       "1\x10"
       "1",
       lft + ctrl_d + rgt},
      {"adjacent with no keys",
       "press \x10"
       "16\x10"
       "17",
       "press (None)(None)"},
      {"three in a row, secondary",
       "\x13"
       "0\x13"
       "1\x13"
       "0.",
       ctrl_s + ctrl_d + ctrl_s + "."},
      {"then a marker without digits",
       "\x10"
       "0\x10x",
       lft + "x"},
      {"then a bare marker before a reference",
       "\x10"
       "0\x10\x10"
       "1",
       lft + "\x10"
             "1"},
      {"a bare marker passes over a marker",
       "\x10\x10"
       "0\x10"
       "1",
       "\x10"
       "0" +
           rgt},
      {"a bare marker at the end", "a\x10", "a"},
      {"a secondary reference inside a primary's digits",
       "\x10\x13"
       "1",
       ctrl_d},
  };
  for (const Case& c : cases) {
    Compiled r = Compile("@1\r\n" + c.source + "\r\n", DemoMoves);
    EXPECT_EQ(r.code, 0) << c.what;
    EXPECT_EQ(Records(r.hlp), Line(c.text) + "\x1A") << c.what;
  }
}

// The text of the records, lines joined by a blank (the breaks take one).
std::string Joined(const std::string& records) {
  std::string out;
  for (char ch : records) {
    if (ch == '\x0E') out += ' ';
    else if (ch != '\x1A' && ch != '\x0C') out += ch;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(HelpLayout, TheCutAt255FollowsEveryReplacement) {
  // Each case grows the text past 255 with its first reference; what the cut
  // drops is gone even where a later reference shrinks the text again.
  std::string words;
  for (int i = 0; i < 49; ++i) words += "word ";
  std::string pairs;
  for (int i = 0; i < 61; ++i) pairs += "a b ";
  std::string nones;
  for (int i = 0; i < 40; ++i)
    nones +=
        "\x10"
        "9 ";  // 3 characters that become 7
  std::string filler;
  for (int i = 0; i < 71; ++i) filler += "ab ";
  filler += "a";
  const std::string shrinking =
      "\x10"
      "0 \x10" +
      std::string(30, '0') + "1 " + filler + " END";
  struct Case {
    const char* what;
    std::string source;
    std::string tail;  // how the text ends
    size_t length;     // its length, each line break counted as the blank it took
  };
  const Case cases[] = {
      {"a marker without digits after the cut",
       "\x10"
       "0 " +
           words + "\x10XYZ",
       "word X", 254},
      {"the cut takes a digit of a later reference",
       "\x10"
       "0" +
           pairs +
           "a\x10"
           "999",
       "a\x02x\x03", 255},
      {"a bad reference past the cut is never read",
       nones + "\x10"
               "999",
       "(No", 255},
      {"a later reference shrinks the text: the cut stays", shrinking, "ab a", 255 - 25},
  };
  auto keys = [] {
    DemoMoves();
    CommandTable[99].Primary.Keys = "x";
  };
  for (const Case& c : cases) {
    ASSERT_LE(c.source.size(), 255u) << c.what;
    Compiled r = Compile("@2\r\n" + c.source + "\r\n", keys);
    ASSERT_EQ(r.code, 0) << c.what << "\n" << r.screen;
    std::string text = Joined(Records(r.hlp));
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.tail.size())), c.tail) << c.what;
    EXPECT_EQ(text.size(), c.length) << c.what;
  }
  EXPECT_EQ(shrinking.size(), 254u);
}

// The key-reference expansion done the plain way: one character at a time
// over a text that is changed in place, positions counted from 1.
std::string PlainExpand(std::string t) {
  for (int pass = 0; pass < 2; ++pass) {
    const char marker = pass == 0 ? '\x10' : '\x13';
    size_t i = 1;
    while (i <= t.size()) {
      if (t[i - 1] == marker) {
        t.erase(i - 1, 1);
        std::string digits;
        while (i <= t.size() && t[i - 1] >= '0' && t[i - 1] <= '9') {
          if (digits.size() < 80) digits += t[i - 1];
          t.erase(i - 1, 1);
        }
        if (!digits.empty()) {
          int code = std::stoi(digits);  // the tests keep every code at 219 or below
          keydata::KeySlot slot = pass == 0 ? CommandTable[code].Primary : CommandTable[code].Secondary;
          std::string kt = keydata::KeyText(slot).str();
          std::string r = kt.empty() ? "(None)" : "\x02" + kt + "\x03";
          if (r.size() > 80) r.resize(80);
          t.insert(i - 1, r);
          if (t.size() > 255) t.resize(255);
        }
      }
      ++i;
    }
  }
  return t;
}

// The plain line breaking: the output lines of a paragraph, or false where
// it cannot be broken.
bool PlainLines(std::string buf, std::vector<std::string>& records) {
  while (!buf.empty()) {
    if (buf.size() <= 70) {
      records.push_back(buf);
      return true;
    }
    size_t p = 71;
    while (p > 1 && buf[p - 1] != ' ') --p;
    if (p <= 1) return false;
    while (p > 1 && buf[p - 1] == ' ') --p;
    records.push_back(buf.substr(0, p));
    buf.erase(0, p + 1);
  }
  return true;
}

// A random key table and random lines of up to 255 characters, dense with
// references side by side, bare markers, long digit strings with leading
// zeros and blanks: each line's expansion, and the compile of the lines as
// paragraphs of their own, against the plain rendering.
TEST(HelpLayoutProperty, ExpansionAgainstThePlainRendering) {
  std::mt19937 rng(12);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 12; ++round) {
    static std::mt19937 table_rng;
    static unsigned table_seed;
    table_seed = static_cast<unsigned>(round);
    auto keys = [] {
      table_rng.seed(table_seed);
      for (int c = 0; c < 220; ++c) {
        for (keydata::KeySlot* slot : {&CommandTable[c].Primary, &CommandTable[c].Secondary}) {
          std::string k;
          int n = static_cast<int>(table_rng() % 7);
          for (int i = 0; i < n && table_rng() % 4 != 0; ++i) {
            if (table_rng() % 2) k += std::string{'\0', static_cast<char>(table_rng() % 256)};
            else k += static_cast<char>(table_rng() % 256);
          }
          if (k.size() > 6) k.resize(6);
          slot->Keys = k;
        }
      }
    };
    std::vector<std::string> lines;
    for (int n = 0; n < 60; ++n) {
      std::string t;
      size_t want = 150 + pick(105);
      while (t.size() < want) {
        int r = pick(12);
        if (r < 4) {
          t += pick(2) ? '\x10' : '\x13';
          std::string digits = std::to_string(pick(220));
          if (pick(8) == 0) digits = std::string(pick(100), '0') + digits;
          t += digits;
          // A digit after the reference must keep its code legal.
          if (pick(3) == 0 && std::stoi(digits.substr(digits.size() > 2 ? digits.size() - 2 : 0)) < 22)
            continue;
          t += pick(3) ? ' ' : "xyz"[pick(3)];
        } else if (r == 4) {
          t += pick(2) ? '\x10' : '\x13';
        } else if (r < 7) {
          t += ' ';
        } else {
          t += "abcdefgh"[pick(8)];
        }
      }
      t.resize(std::min<size_t>(t.size(), 254));  // 255 with the ")" in front
      // A reference cut short at 255 may leave digits that join: keep the
      // code legal by ending on a letter.
      t.back() = 'q';
      if (t[0] == '@' || t[0] == '&' || t[0] == ')' || t[0] == ']' || t[0] == '|') t[0] = 'q';
      lines.push_back(t);
    }
    // Line by line through ExpandKeyReferences.
    static std::vector<std::string> g_lines;
    static std::vector<std::string> g_got;
    g_lines = lines;
    g_got.clear();
    g_keys = keys;
    TempDir d;
    RunResult r;
    RunIn(
        r,
        [] {
          StartAsInstaller(CommandTable);
          g_keys();
          for (std::string t : g_lines) {
            helpc::ExpandKeyReferences(CommandTable, t);
            g_got.push_back(t);
          }
          return 0;
        },
        d.path);
    ASSERT_EQ(r.code, 0) << term::ScreenText(r.m);
    keys();
    std::string source = "@1\r\n";
    std::vector<std::string> out_lines;
    for (size_t n = 0; n < lines.size(); ++n) {
      std::string plain = PlainExpand(lines[n]);
      ASSERT_EQ(g_got[n], plain) << "round " << round << " line " << n;
      // The same line in the compile, as a paragraph of its own.
      std::vector<std::string> records;
      if (!PlainLines(plain, records)) continue;
      source += ")" + lines[n] + "\r\n";
      out_lines.insert(out_lines.end(), records.begin(), records.end());
    }
    std::string expected;
    for (size_t n = 0; n < out_lines.size(); ++n)
      expected += Line(out_lines[n]) + (n % 15 == 14 ? "\x0C" : "");
    Compiled c = Compile(source, keys);
    ASSERT_EQ(c.code, 0) << c.screen;
    ASSERT_GT(out_lines.size(), 100u);
    std::string got = Records(c.hlp);
    expected += "\x1A";
    size_t diff = 0;
    while (diff < got.size() && diff < expected.size() && got[diff] == expected[diff]) ++diff;
    EXPECT_EQ(got.substr(diff > 200 ? diff - 200 : 0, 300), expected.substr(diff > 200 ? diff - 200 : 0, 300))
        << "round " << round;
  }
}

// The source is read in blocks of 64 KiB: lines that cross a block's end,
// a CR at its last byte with the LF in the next, an overlong line and a
// Ctrl-Z behind the end, each at every shift of a few bytes.
TEST(HelpLayout, LinesAcrossTheReadBlocks) {
  for (int shift = 0; shift < 12; ++shift) {
    for (int kind = 0; kind < 3; ++kind) {
      // The first line moves everything after it by shift bytes.
      std::string src = "@1\r\n)" + std::string(shift + 1, 'p') + "\r\n";
      std::vector<std::string> lines = {std::string(shift + 1, 'p')};  // as the layout gives them
      int n = 1000;
      while (src.size() < 65536 - 40) {
        std::string t = std::string(1, 'w').append(std::to_string(n++));
        src += ")" + t + "\r\n";
        lines.push_back(t);
      }
      if (kind == 0) {  // short lines on across the end
        for (int i = 0; i < 30; ++i) {
          std::string t = std::string(1, 'x').append(std::to_string(i));
          src += ")" + t + (i % 3 == 0 ? "\r" : "\r\n");
          lines.push_back(t);
        }
      } else if (kind == 1) {  // a line of 300 characters: 255 are kept, then broken
        std::string t;
        for (int i = 0; i < 60; ++i) t += "abcd ";
        src += ")" + t + "\r\nend\r\n";
        std::string kept = t.substr(0, 254);
        std::vector<std::string> broken;
        ASSERT_TRUE(PlainLines(kept, broken));
        lines.insert(lines.end(), broken.begin(), broken.end());
        lines.back() += " end";
      } else {  // the input ends at a Ctrl-Z behind the end
        src += std::string(40, ' ').replace(0, 3, ")zz") +
               "y\x1A"
               ")never\r\n";
        lines.push_back("zz" + std::string(37, ' ') + "y");
      }
      std::string expected;
      for (size_t i = 0; i < lines.size(); ++i) expected += Line(lines[i]) + (i % 15 == 14 ? "\x0C" : "");
      Compiled c = Compile(src);
      ASSERT_EQ(c.code, 0) << c.screen;
      EXPECT_TRUE(Records(c.hlp) == expected + "\x1A") << "shift " << shift << " kind " << kind;
    }
  }
}

// The scan for a line's end and its markers, with the vector classifier the
// build has (SSE2, or AVX2) and with the plain one, against a plain loop:
// random bytes dense with the four it looks for.
TEST(HelpLayoutProperty, LineScanAgainstAPlainLoop) {
  std::mt19937 rng(3);
  const char special[] = {'\r', '\x1A', '\x10', '\x13', '\n', 'a', ' '};
  for (int round = 0; round < 4000; ++round) {
    size_t n = rng() % 200;
    // Line ends and markers stand past n too: a scan that reads beyond its
    // text finds them.
    std::string buf(n + 64, '\r');
    for (size_t i = n; i < buf.size(); i += 3) buf[i] = '\x10';
    int density = 1 + static_cast<int>(rng() % 60);
    for (size_t i = 0; i < n; ++i)
      buf[i] = rng() % static_cast<unsigned>(density) == 0 ? special[rng() % 4] : special[4 + rng() % 3];
    size_t end = 0;
    unsigned plain = 0;
    while (end < n && buf[end] != '\r' && buf[end] != '\x1A') {
      plain |= buf[end] == '\x10' ? 1u : buf[end] == '\x13' ? 2u : 0u;
      ++end;
    }
    for (bool vector : {false, true}) {
      unsigned marks = 0;
      EXPECT_EQ(helpc::ScanSourceLine(buf.data(), n, &marks, vector), end) << round;
      EXPECT_EQ(marks, plain) << round;
    }
  }
}

// The break of a line of more than 70 characters, against the plain loop:
// random blanks and letters, the blanks in runs now and then, at every
// position from the first to the 72nd.
TEST(HelpLayoutProperty, LineBreakAgainstThePlainLoop) {
  std::mt19937 rng(5);
  for (int round = 0; round < 20000; ++round) {
    size_t n = 71 + rng() % 185;
    std::string buf(n, 'w');
    int blanks = static_cast<int>(rng() % 6);
    for (int b = 0; b < blanks; ++b) {
      size_t at = rng() % 73, run = 1 + rng() % (rng() % 4 == 0 ? 70 : 3);
      for (size_t i = at; i < std::min(n, at + run); ++i) buf[i] = ' ';
    }
    std::vector<std::string> plain;
    std::string rest = buf;
    size_t p = 71;
    while (p > 1 && rest[p - 1] != ' ') --p;
    std::string taken = "unchanged";
    if (p <= 1) {  // no break: the compile's error, tested elsewhere
      EXPECT_FALSE(helpc::TakeLine(buf, taken)) << round;
      EXPECT_EQ(buf, rest) << round;
      EXPECT_EQ(taken, "unchanged") << round;
      continue;
    }
    while (p > 1 && rest[p - 1] == ' ') --p;
    ASSERT_TRUE(helpc::TakeLine(buf, taken)) << round;
    EXPECT_EQ(taken, rest.substr(0, p)) << round;
    EXPECT_EQ(buf, rest.substr(p + 1)) << round;
  }
}

// The copy of short texts, at every length a line or a paragraph has, with
// guard bytes on both sides of the target.
TEST(HelpWriter, ShortCopiesMoveExactlyTheirBytes) {
  std::string from(300, '\0');
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<char>('!' + i % 90);
  for (size_t n = 0; n <= 290; ++n) {
    for (size_t at : {0, 1, 7}) {
      std::string to(320, '#');
      helpc::CopyShort(&to[8 + at], from.data() + at, n);
      EXPECT_EQ(to.substr(0, 8 + at), std::string(8 + at, '#')) << n;
      EXPECT_EQ(to.substr(8 + at, n), from.substr(at, n)) << n;
      EXPECT_EQ(to.substr(8 + at + n), std::string(320 - 8 - at - n, '#')) << n;
    }
  }
}

TEST(HelpLayout, KeySummaryRowOfTwoSixByteKeys) {
  // Six Ctrl-Backspace keys in each slot: 56 characters per key text with its
  // 02 and 03, so the two together leave nothing to break at.  The row
  // breaks before the second key text instead.
  auto keys = [] {
    CommandTable[2].Primary.Keys = std::string(6, '\x7F');
    CommandTable[2].Secondary.Keys = std::string(6, '\x7F');
  };
  Compiled c = Compile("@9\r\n|\r\n", keys);
  ASSERT_EQ(c.code, 0) << c.screen;
  std::string kt = "\x02";
  for (int i = 0; i < 6; ++i) kt += "<CtrlBks>";
  kt += "\x03";
  std::string rec = Records(c.hlp);
  // "Word left", the blanks of its padding taken one line at a time, then
  // each key text whole on its own line.
  std::string expected = Line("Word left");
  for (int i = 0; i < 10; ++i) expected += Line(" ");
  expected += Line(" " + kt) + Line(kt);
  EXPECT_NE(rec.find("\x0E" + expected), std::string::npos);
  for (size_t at = 0, next; (next = rec.find('\x0E', at)) != std::string::npos; at = next + 1) {
    std::string line = rec.substr(at, next - at);
    if (!line.empty() && line[0] == '\x0C') line.erase(0, 1);
    EXPECT_LE(line.size(), 70u);
  }
  // Running text of the same shape still cannot be broken.
  Compiled running = Compile("@9\r\n " + std::string(75, 'q') + "\r\n", keys);
  EXPECT_EQ(running.code, 1);
  EXPECT_EQ(running.screen.substr(0, 34), "\nLine 2 cannot be broken for wrap\n");
}

TEST(HelpLayout, KeySummary) {
  auto keys = [] {
    CommandTable[50].Primary.Keys = std::string("\0;", 2);    // F1
    CommandTable[60].Secondary.Keys = std::string("\0;", 2);  // F1 again: 50 wins
    CommandTable[7].Primary.Keys = std::string("\0h", 2);     // Alt-F1
    CommandTable[1].Primary.Keys = std::string("\0;\0<", 4);  // begins with F1: not F1
    CommandTable[2].Primary.Keys =
        "\x0B"
        "B";
    CommandTable[2].Secondary.Keys = std::string("\0A", 2);
  };
  Compiled c = Compile("@9\r\n|\r\n", keys);
  ASSERT_EQ(c.code, 0);
  std::string rec = Records(c.hlp);
  std::string f1 = "\x02<F1>\x03" + std::string(6, ' ') + "Show help summary";
  f1.resize(35, ' ');
  f1 += "\x02<AltF1>\x03" + std::string(3, ' ') + "Scroll down";
  std::string f2 = std::string("\x02\x03") + std::string(33, ' ');
  EXPECT_EQ(rec.substr(0, f1.size() + 1 + f2.size() + 1), Line(f1) + Line(f2));
  // Twenty rows: a page end after the fifteenth, one after the twentieth.
  size_t first_page_end = rec.find('\x0C');
  size_t second = rec.find('\x0C', first_page_end + 1);
  int lines_between = 0;
  for (size_t i = first_page_end; i < second; ++i) lines_between += rec[i] == '\x0E';
  EXPECT_EQ(lines_between, 5);
  std::string word_left = "Word left";
  word_left.resize(30, ' ');
  word_left += " \x02<CtrlK>B\x03";
  word_left.resize(50, ' ');
  word_left += "\x02<F7>\x03";
  EXPECT_NE(rec.find("\x0E" + word_left + "\x0E"), std::string::npos);
  EXPECT_EQ(rec.find("No action"), std::string::npos);
  int rows = 0;
  for (size_t i = second; i < rec.size(); ++i) rows += rec[i] == '\x0E';
  EXPECT_EQ(rows, 217);
}

TEST(HelpLayout, Errors) {
  struct Case {
    std::string source;
    std::string message;
  };
  const Case cases[] = {
      {"a\r\n\r\n@ 12\r\n", "missing command code on input line 3"},
      {"@220\r\n", "illegal command code on input line 1"},
      {"@99999999999999999999\r\n", "illegal command code on input line 1"},
      {"x \x10"
       "220\r\n",
       "illegal primary keystroke code 220"},
      {"x \x13"
       "999\r\n",
       "illegal secondary keystroke code 999"},
      {std::string("x \x10").append(90, '9').append("\r\n"),
       std::string("illegal primary keystroke code ").append(49, '9')},
      {std::string("ok\r\n").append(71, 'q').append("\r\n"), "Line 2 cannot be broken for wrap"},
      {std::string(" ").append(75, 'q').append("\r\n"), "Line 1 cannot be broken for wrap"},
  };
  for (const Case& c : cases) {
    Compiled r = Compile(c.source);
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_EQ(r.screen.substr(0, c.message.size() + 1), "\n" + c.message) << c.source;
    EXPECT_EQ(r.hlp, "<none>");
  }
  EXPECT_EQ(Compile("@219\r\nx\r\n").code, 0);
}

TEST(HelpLayout, LineNumbersPast32767) {
  std::string src;
  for (int i = 0; i < 40000; ++i) src += "\r\n";
  src += std::string(80, 'q') + "\r\n";
  Compiled r = Compile(src);
  EXPECT_EQ(r.screen.substr(0, 38), "\nLine 40001 cannot be broken for wrap\n");
}

TEST(HelpLayout, SectionTooLongForItsLengthField) {
  std::string src = "@4\r\n";
  for (int i = 0; i < 1000; ++i) src += std::string(69, 'x') + "\r\n)\r\n";
  Compiled r = Compile(src);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.screen.substr(0, 64), "\nHelp section for command 4 is too long for the indexed help fil");
}

TEST(CompileHelp, FailureLeavesTheOldHelpAndNamesFollowTheArgument) {
  TempDir d;
  WriteFile(d / "KV.TXT", "@300\r\n");
  WriteFile(d / "KV.HLP", "working help");
  RunResult r;
  RunIn(r, CompileHere, d.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(ReadFile(d / "KV.HLP"), "working help");
  EXPECT_EQ(ListDir(d.path).size(), 2u);

  Compiled named = Compile("@1\r\nx\r\n", nullptr, {"MYHELP"});
  EXPECT_EQ(named.code, 0);
  EXPECT_EQ(Records(named.hlp), "x\x0E\x1A");

  TempDir e;
  RunResult missing;
  RunIn(missing, CompileHere, e.path);
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(term::ScreenText(missing.m).substr(0, 25), "\nText help file not found");
}

TEST(HelpLayout, LineCountAtColumn30) {
  TempDir d;
  std::string src;
  for (int i = 0; i < 40; ++i) src += "x\r\n";
  src += "\x1A";
  WriteFile(d / "KV.TXT", src);
  // The counts the compile reports to its progress (the installer shows them
  // at column 30: StatusLineWithTheLineCount): multiples of 16 that grow, at
  // most once per chunk, up to the last multiple of 16 read.
  static std::vector<uint32_t> g_counts;
  struct Counts final : helpc::HelpProgress {
    void LineCount(uint32_t lines) override { g_counts.push_back(lines); }
  };
  g_counts.clear();
  RunResult r;
  RunIn(
      r,
      [] {
        StartAsInstaller(CommandTable);
        Counts counts;
        return helpc::CompileHelp(CommandTable, "KV.HLP", "KV.TXT", &counts).Ok() ? 0 : 2;
      },
      d.path);
  EXPECT_EQ(r.code, 0);
  ASSERT_FALSE(g_counts.empty());
  for (size_t i = 0; i < g_counts.size(); ++i) {
    EXPECT_EQ(g_counts[i] % 16, 0u);
    if (i > 0) {
      EXPECT_GT(g_counts[i], g_counts[i - 1]);
    }
  }
  EXPECT_EQ(g_counts.back(), 32u);
}

TEST(CompileHelp, StatusLineWithTheLineCount) {
  TempDir d;
  // Enough source for the compile to pass its safe points, where a front-end
  // sees the screen while the program works: 4000 lines of 40 characters.
  std::string src;
  for (int i = 0; i < 4000; ++i) src += std::string(40, 'x') + "\r\n";
  src += "\x1A";
  WriteFile(d / "KV.TXT", src);
  struct Watch : term::Headless {
    std::vector<std::string> rows;  // row 1 at each safe point where it changed
    void Tick(pc::Machine& m) override {
      std::string row = term::RowBytes(m, 1);
      if (rows.empty() || rows.back() != row) rows.push_back(row);
    }
  } watch;
  pc::Machine m;
  m.cwd = d.path;
  m.drive_root = d.path;
  pc::PowerOn(m);
  int code = pc::RunProgram(m, watch, CompileHere);
  EXPECT_EQ(code, 0);
  // The help file is completed after the screen is back to normal: a safe
  // point there sees the blank row.
  if (watch.rows.back() == std::string(80, ' ')) watch.rows.pop_back();
  ASSERT_GE(watch.rows.size(), 3u);
  // CompileHelp's own status line first, then the layout's line count
  // beside it at column 30 as the pass goes on.
  EXPECT_EQ(watch.rows[0], "Writing indexed Help file..." + std::string(52, ' '));
  for (size_t i = 1; i < watch.rows.size(); ++i) {
    const std::string& row = watch.rows[i];
    EXPECT_EQ(row.substr(0, 29), "Writing indexed Help file... ") << row;
    ASSERT_NE(row[29], ' ') << row;
    EXPECT_EQ(row.find_first_not_of("0123456789", 29), row.find(' ', 29)) << row;
  }
  EXPECT_LT(std::stoi(watch.rows[1].substr(29)), std::stoi(watch.rows.back().substr(29)));
  EXPECT_LE(std::stoi(watch.rows.back().substr(29)), 4001);
  EXPECT_EQ(term::ScreenText(m), std::string(24, '\n'));  // and the normal screen at its end
}

namespace {

helpc::CompileSettings g_settings;
std::string g_message;

int CompileWithSettings() {
  StartAsInstaller(CommandTable);
  DemoMoves();
  g_message = helpc::CompileHelp(CommandTable, "KV.HLP", "KV.TXT", nullptr, g_settings).Message;
  return 0;
}

// The message of a compile of source in d with settings, or "" where it
// succeeded.
std::string CompileMessage(const TempDir& d, const std::string& source,
                           const helpc::CompileSettings& settings) {
  WriteFile(d / "KV.TXT", source);
  g_settings = settings;
  RunResult r;
  RunIn(r, CompileWithSettings, d.path);
  EXPECT_EQ(r.code, 0);
  return g_message;
}

}  // namespace

// The index's offsets have 32 bits: a help file past 4 GiB is refused, with
// its size, and the old one stays.  The size is counted without writing.
TEST(CompileHelp, AHelpFilePastFourGigabytesIsRefusedWithItsSize) {
  EXPECT_EQ(helpc::kMaxHelpFile, uint64_t{4294967296});
  const std::string pair = "@50 Sum\r\n|\r\n";  // a section of the whole key summary
  TempDir d;
  ASSERT_EQ(CompileMessage(d, pair, {}), "");
  const uint64_t section = ReadFile(d / "KV.HLP").size() - 1320;
  auto refusal = [](uint64_t size) {
    return "Indexed help file would be " + std::to_string(size) +
           " bytes, more than the 4294967296 its index can point into";
  };
  // At the limit and one byte past it.
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += pair;
  const uint64_t size20 = 1320 + 20 * section;
  ASSERT_EQ(CompileMessage(d, twenty, {0, 65536, size20}), "");
  EXPECT_EQ(ReadFile(d / "KV.HLP").size(), size20);
  WriteFile(d / "KV.HLP", "old help");
  for (unsigned workers : {1u, 4u}) {
    EXPECT_EQ(CompileMessage(d, twenty, {workers, 64, size20 - 1}), refusal(size20)) << workers;
    EXPECT_EQ(ReadFile(d / "KV.HLP"), "old help");
    EXPECT_EQ(ListDir(d.path).size(), 2u);
  }
  // Enough of them for a help file past 4 GiB (a source of about 4.4 MB),
  // counted from the start (a limit of 0 leaves no room for even the index)
  // and so never written.
  const uint64_t n = helpc::kMaxHelpFile / section + 100;
  std::string big;
  big.reserve(pair.size() * n);
  for (uint64_t i = 0; i < n; ++i) big += pair;
  const uint64_t size = 1320 + n * section;
  ASSERT_GT(size, helpc::kMaxHelpFile);
  EXPECT_EQ(CompileMessage(d, big, {0, 65536, 0}), refusal(size));
  EXPECT_EQ(ReadFile(d / "KV.HLP"), "old help");
  EXPECT_EQ(ListDir(d.path).size(), 2u);
}

// Whether a file holds a help section is read only up to the first one
// that reads whole, and gives what the whole reading gives: help files
// whole, damaged in their first sections, with no section, and too short
// for the index.
TEST(HelpFileView, FirstWholeSectionAsTheWholeReading) {
  auto entry = [](std::string& file, int code, uint32_t offset, uint16_t length) {
    for (int i = 0; i < 4; ++i) file[6 * code + i] = static_cast<char>(offset >> (8 * i));
    file[6 * code + 4] = static_cast<char>(length);
    file[6 * code + 5] = static_cast<char>(length >> 8);
  };
  const std::string records =
      "first\x0E\x1A"
      "second\x0E\x0C\x1A";
  std::string whole = std::string(1320, '\0') + records;
  entry(whole, 3, 1320, 7);
  entry(whole, 9, 1327, 9);
  std::string first_damaged = whole;
  entry(first_damaged, 3, 1320, 5);  // no section end where the index says
  std::string all_damaged = first_damaged;
  entry(all_damaged, 9, 5000, 9);  // past the end of the file
  const std::string empty_index = std::string(1320, '\0') + "\x1A";
  struct Case {
    const char* what;
    std::string bytes;
    bool has;
  };
  const Case cases[] = {{"whole", whole, true},
                        {"first section damaged", first_damaged, true},
                        {"every section damaged", all_damaged, false},
                        {"no section", empty_index, false},
                        {"shorter than the index", "old help", false}};
  TempDir d;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(d / "KV.HLP", c.bytes);
    EXPECT_EQ(!helpc::ReadHelpFile(c.bytes).Sections.empty(), c.has);
    static bool has;
    RunResult r;
    RunIn(
        r,
        [] {
          pc::DosFile f;
          if (pc::FileOpen(f, "KV.HLP", pc::OpenMode::Read) != 0) return 2;
          has = helpc::HasWholeSection(f);
          return 0;
        },
        d.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(has, c.has);
  }
}
