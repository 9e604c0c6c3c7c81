// Terminal input to PC keystrokes: the key table and the escape decoder.
#include <gtest/gtest.h>

#include "term/charset.h"
#include "term/keydecode.h"
#include "term/pckeys.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace term;

namespace {
int Named(const char* name) {
  KeyEvent e;
  EXPECT_TRUE(ParseKeyName(name, &e)) << name;
  return PcKeystroke(e);
}
int AfterEsc(std::string_view tail, size_t* used = nullptr) {
  KeyEvent e;
  size_t u = 0;
  bool ok = DecodeAfterEsc(tail, &e, &u);
  if (used) *used = u;
  return ok ? PcKeystroke(e) : -2;
}
int Char(char32_t c) {
  KeyEvent e;
  return CharEvent(c, 0, &e) ? PcKeystroke(e) : -2;
}
}  // namespace

TEST(PcKeys, TheKeyTable) {
  const std::pair<const char*, int> cases[] = {
      {"a", 0x1E61},           {"A", 0x1E41},
      {"Ctrl+a", 0x1E01},      {"Alt+a", 0x1E00},
      {"Ctrl+Alt+a", 0x1E00},  {"Enter", 0x1C0D},
      {"Ctrl+Enter", 0x1C0A},  {"Alt+Enter", 0x1CF0},
      {"Esc", 0x011B},         {"Tab", 0x0F09},
      {"Shift+Tab", 0x0F00},   {"Ctrl+Tab", 0x9400},
      {"Backspace", 0x0E08},   {"Ctrl+Backspace", 0x0E7F},
      {"F1", 0x3B00},          {"Shift+F1", 0x5400},
      {"Ctrl+F1", 0x5E00},     {"Alt+F1", 0x6800},
      {"F10", 0x4400},         {"F11", 0x8500},
      {"Alt+F12", 0x8C00},     {"Home", 0x47E0},
      {"Ctrl+Left", 0x73E0},   {"Ctrl+Up", 0x8DE0},
      {"Alt+Del", 0xA300},     {"KpHome", 0x4700},
      {"Ctrl+KpLeft", 0x7300}, {"KpEnter", 0xE00D},
      {"Kp/", 0xE02F},         {"Kp*", 0x372A},
      {"Kp-", 0x4A2D},         {"Kp+", 0x4E2B},
      {"Alt+1", 0x7800},       {"Alt+=", 0x8300},
      {"Ctrl+2", 0x0300},      {"Ctrl+6", 0x071E},
      {"Ctrl+[", 0x1A1B},      {"Ctrl+\\", 0x2B1C},
      {"Space", 0x3920},       {"Ctrl+PrtSc", 0x7200},
  };
  for (const auto& [name, stored] : cases) EXPECT_EQ(Named(name), stored) << name;
  KeyEvent e;
  EXPECT_FALSE(ParseKeyName("F13", &e));
  EXPECT_FALSE(ParseKeyName("Hyper+x", &e));
}

TEST(KeyDecode, Utf8CharactersAndBadBytes) {
  struct Case {
    std::string_view in;
    char32_t c;
    size_t used;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"a", U'a', 1},
      {"\xC3\xA9x", U'\u00E9', 2},
      {"\xE2\x94\x80", U'\u2500', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xC3", 0xC3, 1},   // cut short: the byte stands for itself
      {"\xC3x", 0xC3, 1},  // not a continuation byte
  };
  for (const Case& c : cases) {
    char32_t got = 0xFFFF;
    EXPECT_EQ(DecodeUtf8(c.in, &got), c.used) << c.in.size();
    EXPECT_EQ(got, c.c) << c.in.size();
  }
}

TEST(KeyDecode, CharactersAndControlCharacters) {
  EXPECT_EQ(Char('x'), 0x2D78);
  EXPECT_EQ(Char(0x0D), 0x1C0D);
  EXPECT_EQ(Char(0x7F), 0x0E08);  // the Backspace key sends DEL
  EXPECT_EQ(Char(0x03), 0x2E03);  // Ctrl+C reaches the program as a key
  EXPECT_EQ(Char(0x1A), 0x2C1A);
  EXPECT_EQ(Char(0x1C), 0x2B1C);
  EXPECT_EQ(Char(0x00), 0x0300);
  EXPECT_EQ(Char(U'é'), 0x0082);
  EXPECT_EQ(Char(U'€'), -2);
}

TEST(KeyDecode, EscapeSequences) {
  size_t used = 0;
  EXPECT_EQ(AfterEsc("x", &used), 0x2D00);  // Alt+x
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(AfterEsc("[13;5u"), 0x1C0A);     // kitty Ctrl+Enter
  EXPECT_EQ(AfterEsc("[27;5;13~"), 0x1C0A);  // modifyOtherKeys Ctrl+Enter
  EXPECT_EQ(AfterEsc("[9;5u"), 0x9400);      // Ctrl+Tab
  EXPECT_EQ(AfterEsc("[127;5u"), 0x0E7F);    // Ctrl+Backspace
  EXPECT_EQ(AfterEsc("[13;3u"), 0x1CF0);     // Alt+Enter
  EXPECT_EQ(AfterEsc("[1;5D"), 0x73E0);      // Ctrl+Left
  EXPECT_EQ(AfterEsc("[3~"), 0x53E0);        // Del
  EXPECT_EQ(AfterEsc("[15;2~"), 0x5800);     // Shift+F5
  EXPECT_EQ(AfterEsc("OM"), 0xE00D);         // keypad Enter, application mode
  EXPECT_EQ(AfterEsc("Oj"), 0x372A);         // keypad *
  EXPECT_EQ(AfterEsc("[57414u"), 0xE00D);    // kitty keypad Enter
  EXPECT_EQ(AfterEsc("[Z"), 0x0F00);         // Shift+Tab
  EXPECT_EQ(AfterEsc("[97;5u"), 0x1E01);     // kitty Ctrl+a
  EXPECT_EQ(AfterEsc("[27u"), 0x011B);       // kitty Esc
  EXPECT_EQ(AfterEsc("[99;5u"), 0x2E03);     // kitty Ctrl+c
  EXPECT_EQ(AfterEsc("[97;4u"), 0x1E00);     // kitty Alt+Shift+a: Alt wins
  EXPECT_EQ(AfterEsc("[9;2u"), 0x0F00);      // kitty Shift+Tab
  // Every key reported, with its text: the text holds Shift's effect.
  EXPECT_EQ(AfterEsc("[49;2;33u"), 0x0221);   // Shift+1: '!'
  EXPECT_EQ(AfterEsc("[97;65;65u"), 0x1E41);  // Caps Lock a: 'A'
  EXPECT_EQ(AfterEsc("[97;1;97u"), 0x1E61);
  EXPECT_EQ(AfterEsc("[233;1;233u"), 0x0082);  // é
  EXPECT_EQ(AfterEsc("[99;5:1u"), 0x2E03);     // Ctrl+c with an event type
  EXPECT_EQ(AfterEsc("[57441;2u"), -2);        // Shift alone: no key
  EXPECT_EQ(AfterEsc("[57358u"), -2);          // Caps Lock alone
  EXPECT_EQ(AfterEsc("[57403u"), 0x0534);      // keypad 4 with Num Lock
  EXPECT_EQ(AfterEsc("[P"), 0x3B00);           // F1
  KeyEvent sl;
  ASSERT_TRUE(DecodeAfterEsc("[57359u", &sl, &used));
  EXPECT_EQ(sl.key, Key::ScrollLock);
  EXPECT_EQ(AfterEsc("[99;99;99;99;99;99y", &used), -2);
  EXPECT_EQ(used, 19u);
  EXPECT_EQ(AfterEsc("[1;5", &used), -2);  // cut off: consumed, no key
  EXPECT_EQ(used, 4u);
  EXPECT_EQ(AfterEsc("", &used), -2);
  EXPECT_EQ(used, 0u);
}

// ---- the whole input path: terminfo strings, prefixes, terminal families ----

namespace {

struct Cap {
  const char* cap;
  const char* seq;
};

// Key strings as the terminfo entries of these terminals give them.
const Cap kXterm[] = {
    {"kcuu1", "\033OA"},   {"kcud1", "\033OB"},    {"kcub1", "\033OD"},  {"kcuf1", "\033OC"},
    {"khome", "\033OH"},   {"kend", "\033OF"},     {"kpp", "\033[5~"},   {"knp", "\033[6~"},
    {"kich1", "\033[2~"},  {"kdch1", "\033[3~"},   {"kbs", "\177"},      {"kent", "\033OM"},
    {"kf1", "\033OP"},     {"kf5", "\033[15~"},    {"kf10", "\033[21~"}, {"kf12", "\033[24~"},
    {"kf13", "\033[1;2P"}, {"kf29", "\033[15;5~"}, {"kDC", "\033[3;2~"},
};
const Cap kRxvt[] = {
    {"kcuu1", "\033[A"},  {"khome", "\033[7~"}, {"kend", "\033[8~"},  {"kbs", "\177"},
    {"kf1", "\033[11~"},  {"kf3", "\033[13~"},  {"kf5", "\033[15~"},  {"kf10", "\033[21~"},
    {"kf11", "\033[23~"}, {"kf12", "\033[24~"}, {"kf13", "\033[25~"}, {"kf15", "\033[28~"},
    {"kf20", "\033[34~"}, {"kDC", "\033[3$"},   {"kLFT", "\033[d"},   {"kRIT", "\033[c"},
    {"ka1", "\033Ow"},    {"kent", "\033OM"},
};
const Cap kVt100[] = {
    {"kcuu1", "\033OA"}, {"kcub1", "\033OD"}, {"kbs", "\b"},     {"kf1", "\033OP"},
    {"kf5", "\033Ot"},   {"kf10", "\033Ox"},  {"ka1", "\033Oq"}, {"kent", "\033OM"},
};

template <size_t N>
KeyMap MapOf(const Cap (&caps)[N], bool rxvt = false) {
  KeyMap m;
  m.rxvt = rxvt;
  m.fn_numbering = rxvt ? FnNumbering::Vt220 : FnNumbering::Xterm;
  for (const Cap& c : caps) AddTerminfoKey(m, c.cap, c.seq);
  return m;
}

// Every key in bytes that arrived together, as stored keystrokes; a key
// that is no PC keystroke (Scroll Lock) as -3.
std::vector<int> Keys(std::string_view bytes, const KeyMap& map = KeyMap{}) {
  InputDecoder d;
  FeedInput(d, bytes);
  std::vector<int> out;
  KeyEvent e;
  while (NextInputKey(d, map, true, &e) == Decoded::Key)
    out.push_back(e.key == Key::ScrollLock ? -3 : PcKeystroke(e));
  return out;
}

int Stored(const char* name) {
  KeyEvent e;
  EXPECT_TRUE(ParseKeyName(name, &e)) << name;
  return PcKeystroke(e);
}

}  // namespace

TEST(KeyDecode, AltBackspaceAndAltOnEveryTerminfoKey) {
  // ESC DEL is Alt+Backspace, never Esc and then Backspace.
  EXPECT_EQ(Keys("\033\177"), std::vector<int>{0x0EF0});
  EXPECT_EQ(Keys("\033\177", MapOf(kXterm)), std::vector<int>{0x0EF0});
  EXPECT_EQ(Keys("\033\b", MapOf(kVt100)), std::vector<int>{0x0EF0});  // where Backspace sends ^H
  const struct {
    const char* name;
    const KeyMap map;
    const Cap* caps;
    size_t n;
  } terminals[] = {{"xterm", MapOf(kXterm), kXterm, std::size(kXterm)},
                   {"rxvt", MapOf(kRxvt, true), kRxvt, std::size(kRxvt)},
                   {"vt100", MapOf(kVt100), kVt100, std::size(kVt100)}};
  for (const auto& t : terminals) {
    for (size_t i = 0; i < t.n; ++i) {
      SCOPED_TRACE(std::string(t.name) + " " + t.caps[i].cap);
      KeyEvent alone;
      size_t used = 0;
      ASSERT_EQ(DecodeInput(t.caps[i].seq, t.map, true, &alone, &used), Decoded::Key);
      EXPECT_EQ(used, std::strlen(t.caps[i].seq));
      KeyEvent with_alt = alone;
      with_alt.mods |= kAlt;
      std::vector<int> got = Keys(std::string("\033") + t.caps[i].seq, t.map);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0], PcKeystroke(with_alt));
      EXPECT_NE(got[0], 0x011B);
    }
  }
  // A lone ESC is Esc; two are Alt+Esc; ESC and a letter is Alt+letter.
  EXPECT_EQ(Keys("\033"), std::vector<int>{0x011B});
  EXPECT_EQ(Keys("\033\033"), std::vector<int>{0x01F0});
  EXPECT_EQ(Keys("\033x\033[A"), (std::vector<int>{0x2D00, 0x48E0}));
}

TEST(KeyDecode, TheRxvtFamilysOwnForms) {
  const KeyMap rxvt = MapOf(kRxvt, true);
  const std::pair<const char*, const char*> cases[] = {
      {"\033[28~", "Shift+F5"},    {"\033[25~", "Shift+F3"},      {"\033[34~", "Shift+F10"},
      {"\033[23~", "F11"},         {"\033[24~", "F12"},           {"\033[23$", "Shift+F11"},
      {"\033[13^", "Ctrl+F3"},     {"\033[24^", "Ctrl+F12"},      {"\033[11@", "Ctrl+F1"},
      {"\033\033[21~", "Alt+F10"}, {"\033\033[13^", "Alt+F3"},    {"\033[3$", "Shift+Del"},
      {"\033[2^", "Ctrl+Ins"},     {"\033[7^", "Ctrl+Home"},      {"\033[8@", "Ctrl+End"},
      {"\033[5^", "Ctrl+PgUp"},    {"\033Oa", "Ctrl+Up"},         {"\033Ob", "Ctrl+Down"},
      {"\033Oc", "Ctrl+Right"},    {"\033Od", "Ctrl+Left"},       {"\033[a", "Up"},
      {"\033[d", "Left"},          {"\033[7~", "Home"},           {"\033Ow", "KpHome"},
      {"\033OM", "KpEnter"},       {"\033\177", "Alt+Backspace"},
  };
  for (const auto& [seq, key] : cases) EXPECT_EQ(Keys(seq, rxvt), std::vector<int>{Stored(key)}) << key;
  // Named so only where TERM names the family.
  EXPECT_EQ(Keys("\033[13^\033[28~\033Oa"), std::vector<int>{});
}

TEST(KeyDecode, CursorBlockWhateverTerminfoSays) {
  const KeyMap vt100 = MapOf(kVt100);
  const std::pair<const char*, const char*> cases[] = {
      {"\033[1~", "Home"}, {"\033[4~", "End"}, {"\033[H", "Home"},  {"\033[F", "End"},
      {"\033OH", "Home"},  {"\033OF", "End"},  {"\033[7~", "Home"}, {"\033[8~", "End"},
  };
  for (const auto& [seq, key] : cases) {
    EXPECT_EQ(Keys(seq, vt100), std::vector<int>{Stored(key)}) << key;
    EXPECT_EQ(Keys(seq), std::vector<int>{Stored(key)}) << key;
  }
  // Where terminfo names a string, its meaning wins: vt100's F5 is ESC O t,
  // which is keypad 4 (Num Lock on) elsewhere.
  EXPECT_EQ(Keys("\033Ot", vt100), std::vector<int>{Stored("F5")});
  EXPECT_EQ(Keys("\033Ot"), std::vector<int>{Stored("Shift+KpLeft")});
  EXPECT_EQ(Keys("\b", vt100), std::vector<int>{Stored("Backspace")});
  EXPECT_EQ(Keys("\b"), std::vector<int>{Stored("Ctrl+h")});
  // The Linux console's F1 to F5.
  EXPECT_EQ(Keys("\033[[A\033[[E"), (std::vector<int>{Stored("F1"), Stored("F5")}));
}

TEST(KeyDecode, Win32InputModeRecords) {
  // Recorded from Windows Terminal: Vk;Sc;Uc;Kd;Cs;Rc _ (Cs 32: Num Lock on).
  const std::pair<const char*, int> cases[] = {
      {"\033[65;30;97;1;32;1_", 0x1E61},   // a
      {"\033[65;30;97;0;32;1_", -1},       // a released: nothing
      {"\033[65;30;65;1;48;1_", 0x1E41},   // Shift+a
      {"\033[65;30;1;1;40;1_", 0x1E01},    // Ctrl+a
      {"\033[88;45;120;1;34;1_", 0x2D00},  // Alt+x
      {"\033[50;3;0;1;40;1_", 0x0300},     // Ctrl+2
      {"\033[112;59;0;1;32;1_", 0x3B00},   // F1
      {"\033[116;63;0;1;48;1_", 0x5800},   // Shift+F5
      {"\033[114;61;0;1;40;1_", 0x6000},   // Ctrl+F3
      {"\033[121;68;0;1;34;1_", 0x7100},   // Alt+F10
      {"\033[122;87;0;1;32;1_", 0x8500},   // F11
      {"\033[36;71;0;1;288;1_", 0x47E0},   // grey Home
      {"\033[36;71;0;1;0;1_", 0x4700},     // keypad Home, Num Lock off
      {"\033[103;71;55;1;32;1_", 0x4737},  // keypad 7, Num Lock on
      {"\033[38;72;0;1;296;1_", 0x8DE0},   // Ctrl+grey Up
      {"\033[13;28;13;1;288;1_", 0xE00D},  // keypad Enter
      {"\033[13;28;13;1;32;1_", 0x1C0D},   // Enter
      {"\033[13;28;10;1;40;1_", 0x1C0A},   // Ctrl+Enter
      {"\033[13;28;13;1;34;1_", 0x1CF0},   // Alt+Enter
      {"\033[27;1;27;1;32;1_", 0x011B},    // Esc
      {"\033[9;15;9;1;40;1_", 0x9400},     // Ctrl+Tab
      {"\033[8;14;8;1;34;1_", 0x0EF0},     // Alt+Backspace
      {"\033[106;55;42;1;32;1_", 0x372A},  // keypad *
      {"\033[16;42;0;1;48;1_", -1},        // Shift alone
      {"\033[81;16;64;1;41;1_", 0x0340},   // AltGr+q: '@' on a German keyboard
      {"\033[0;0;233;1;0;1_", 0x0082},     // é from an input method
  };
  for (const auto& [seq, stored] : cases) {
    std::vector<int> want;
    if (stored >= 0) want.push_back(stored);
    EXPECT_EQ(Keys(seq), want) << seq + 1;
  }
  EXPECT_EQ(Keys("\033[145;70;0;1;96;1_"), std::vector<int>{-3});  // Scroll Lock
}

TEST(KeyDecode, SequencesSplitAcrossReadsWaitForTheirRest) {
  KeyMap xterm = MapOf(kXterm);
  InputDecoder d;
  KeyEvent e;
  FeedInput(d, "a\033[1");
  ASSERT_EQ(NextInputKey(d, xterm, false, &e), Decoded::Key);
  EXPECT_EQ(NextInputKey(d, xterm, false, &e), Decoded::More);
  FeedInput(d, "5~\033");
  ASSERT_EQ(NextInputKey(d, xterm, false, &e), Decoded::Key);
  EXPECT_EQ(PcKeystroke(e), Stored("F5"));
  EXPECT_EQ(NextInputKey(d, xterm, false, &e), Decoded::More);  // ESC: maybe a prefix
  ASSERT_EQ(NextInputKey(d, xterm, true, &e), Decoded::Key);    // the wait is over: Esc
  EXPECT_EQ(PcKeystroke(e), 0x011B);
  FeedInput(d, "\xC3");
  EXPECT_EQ(NextInputKey(d, xterm, false, &e), Decoded::More);
  FeedInput(d, "\xA9");
  ASSERT_EQ(NextInputKey(d, xterm, false, &e), Decoded::Key);
  EXPECT_EQ(PcKeystroke(e), 0x0082);
  // A cut-off sequence, once the wait is over, is dropped, and the next key
  // comes through.
  FeedInput(d, "\033[1;5");
  EXPECT_EQ(NextInputKey(d, xterm, true, &e), Decoded::Nothing);
  FeedInput(d, "q");
  ASSERT_EQ(NextInputKey(d, xterm, false, &e), Decoded::Key);
  EXPECT_EQ(PcKeystroke(e), 0x1071);
}

TEST(KeyDecode, OverlongSequencesAreDroppedToTheirFinalByte) {
  // At the limit a sequence is still read; past it, it is garbage.
  std::string at_limit = "\033[" + std::string(kMaxSequence - 5, '0') + "15~";
  ASSERT_EQ(at_limit.size(), kMaxSequence);
  EXPECT_EQ(Keys(at_limit + "x"), (std::vector<int>{Stored("F5"), 0x2D78}));
  for (size_t digits : {kMaxSequence, size_t{100000}}) {
    SCOPED_TRACE(digits);
    std::string seq = "\033[" + std::string(digits, '1') + "~x";
    EXPECT_EQ(Keys(seq), std::vector<int>{0x2D78});
    // The same in small reads, as a terminal sends it.
    InputDecoder d;
    std::vector<int> got;
    KeyEvent e;
    for (size_t i = 0; i < seq.size(); i += 7) {
      FeedInput(d, std::string_view(seq).substr(i, 7));
      Decoded r;
      while ((r = NextInputKey(d, KeyMap{}, false, &e)) == Decoded::Key) got.push_back(PcKeystroke(e));
      EXPECT_LE(d.buf.size() - d.pos, kMaxSequence);  // what waits stays small
    }
    while (NextInputKey(d, KeyMap{}, true, &e) == Decoded::Key) got.push_back(PcKeystroke(e));
    EXPECT_EQ(got, std::vector<int>{0x2D78});
  }
  // A stray byte inside a sequence ends it; what follows is read afresh.
  EXPECT_EQ(Keys("\033[12\033[A"), std::vector<int>{0x48E0});
}

TEST(KeyDecode, EightBitLocaleInput) {
  std::array<int16_t, 256> latin1;
  latin1.fill(-1);
  latin1[0xE9] = 0x82;  // é
  KeyMap m;
  m.eight_bit = &latin1;
  EXPECT_EQ(Keys("\xE9", m), std::vector<int>{0x0082});
  EXPECT_EQ(Keys("\xA4", m), std::vector<int>{});  // a character CP437 lacks
  EXPECT_EQ(Keys("\033\xE9", m),
            std::vector<int>{0x0082});  // Alt with a character without a key: the character
}

// ---- the character-set edge ----

TEST(Charset, EachLocaleShowsWhatItCan) {
  const struct {
    const char* codeset;
    uint8_t byte;
    char32_t glyph;  // the character drawn, or the acsc letter
    bool acs;
    const char* text;  // as plain text in the locale
  } cases[] = {
      {"UTF-8", 0xCD, U'═', false, "═"},         {"UTF-8", 0x11, U'◄', false, "◄"},
      {"UTF-8", 0x82, U'é', false, "é"},         {"ISO-8859-1", 0x82, U'é', false, "\xE9"},
      {"ISO-8859-1", 0xCD, U'q', true, "="},     {"ISO-8859-1", 0xC9, U'l', true, "+"},
      {"ISO-8859-1", 0x11, U',', true, "<"},     {"ISO-8859-1", 0xE0, U'a', false, "a"},
      {"KOI8-R", 0xCD, U'═', false, "\xA0"},     {"KOI8-R", 0x82, U'e', false, "e"},
      {"ANSI_X3.4-1968", 0xCD, U'q', true, "="}, {"ANSI_X3.4-1968", 0x82, U'e', false, "e"},
      {"ANSI_X3.4-1968", 0xB3, U'x', true, "|"}, {"ANSI_X3.4-1968", 'A', U'A', false, "A"},
      {"ANSI_X3.4-1968", 0x10, U'+', true, ">"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.codeset) + " " + std::to_string(c.byte));
    Charset cs = MakeCharset(c.codeset);
    EXPECT_EQ(cs.glyph[c.byte].wc, c.glyph);
    EXPECT_EQ(cs.glyph[c.byte].acs, c.acs);
    EXPECT_EQ(cs.text[c.byte], c.text);
  }
  // No locale draws a byte it cannot show: below 0x80 outside UTF-8.
  for (const char* codeset : {"ANSI_X3.4-1968", "ISO-8859-1"}) {
    Charset cs = MakeCharset(codeset);
    for (int b = 0; b < 256; ++b) {
      if (!cs.glyph[b].acs && cs.glyph[b].wc >= 0x80) {
        EXPECT_EQ(cs.text[b].size(), 1u) << b;
        EXPECT_STRNE(codeset, "ANSI_X3.4-1968") << b;
      }
    }
  }
  // Input in an 8-bit set: its byte of é is CP437's.
  EXPECT_EQ(MakeCharset("ISO-8859-1").input[0xE9], 0x82);
  EXPECT_EQ(MakeCharset("KOI8-R").input[0xA0], 0xCD);
  EXPECT_EQ(MakeCharset("ISO-8859-1").input[0xA4], -1);  // ¤: no CP437 character
}
