// Terminal input to PC keystrokes: the key table and the escape decoder.
#include <gtest/gtest.h>

#include "term/keydecode.h"
#include "term/pckeys.h"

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
      {"a", 0x1E61}, {"A", 0x1E41}, {"Ctrl+a", 0x1E01}, {"Alt+a", 0x1E00}, {"Ctrl+Alt+a", 0x1E00},
      {"Enter", 0x1C0D}, {"Ctrl+Enter", 0x1C0A}, {"Alt+Enter", 0x1CF0}, {"Esc", 0x011B},
      {"Tab", 0x0F09}, {"Shift+Tab", 0x0F00}, {"Ctrl+Tab", 0x9400}, {"Backspace", 0x0E08},
      {"Ctrl+Backspace", 0x0E7F}, {"F1", 0x3B00}, {"Shift+F1", 0x5400}, {"Ctrl+F1", 0x5E00},
      {"Alt+F1", 0x6800}, {"F10", 0x4400}, {"F11", 0x8500}, {"Alt+F12", 0x8C00},
      {"Home", 0x47E0}, {"Ctrl+Left", 0x73E0}, {"Ctrl+Up", 0x8DE0}, {"Alt+Del", 0xA300},
      {"KpHome", 0x4700}, {"Ctrl+KpLeft", 0x7300}, {"KpEnter", 0xE00D}, {"Kp/", 0xE02F},
      {"Kp*", 0x372A}, {"Kp-", 0x4A2D}, {"Kp+", 0x4E2B}, {"Alt+1", 0x7800}, {"Alt+=", 0x8300},
      {"Ctrl+2", 0x0300}, {"Ctrl+6", 0x071E}, {"Ctrl+[", 0x1A1B}, {"Ctrl+\\", 0x2B1C},
      {"Space", 0x3920}, {"Ctrl+PrtSc", 0x7200},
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
      {"\xC3", 0xC3, 1},      // cut short: the byte stands for itself
      {"\xC3x", 0xC3, 1},     // not a continuation byte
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
  EXPECT_EQ(AfterEsc("[49;2;33u"), 0x0221);  // Shift+1: '!'
  EXPECT_EQ(AfterEsc("[97;65;65u"), 0x1E41); // Caps Lock a: 'A'
  EXPECT_EQ(AfterEsc("[97;1;97u"), 0x1E61);
  EXPECT_EQ(AfterEsc("[233;1;233u"), 0x0082);  // é
  EXPECT_EQ(AfterEsc("[99;5:1u"), 0x2E03);   // Ctrl+c with an event type
  EXPECT_EQ(AfterEsc("[57441;2u"), -2);      // Shift alone: no key
  EXPECT_EQ(AfterEsc("[57358u"), -2);        // Caps Lock alone
  EXPECT_EQ(AfterEsc("[57403u"), 0x0534);    // keypad 4 with Num Lock
  EXPECT_EQ(AfterEsc("[P"), 0x3B00);         // F1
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
