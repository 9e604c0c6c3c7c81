// Keys as people type them: one reading of a key sequence for --which,
// --free and the key-map text, letters as the recorder stores them, and a
// word that spells a key never taken for its characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "keydata/commands.h"
#include "keydata/keylist.h"
#include "keydata/keymaptext.h"
#include "keydata/keytext.h"
#include "apps/options_voltenv.h"
#include "tests/harness.h"
#include "tests/optionrun.h"
#include "tools/kvexe.h"

using namespace testing_kv;
using json = nlohmann::json;

namespace {

std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The demo's KV.EXE, made from its list of assignments as the build makes it.
std::string DemoExe(keydata::CommandSet* table = nullptr) {
  keydata::KeyList list;
  std::string error;
  EXPECT_TRUE(tools::ParseAssignments(ReadFile(std::string(DEMO_SRC) + "/keys.txt"), &list, &error)) << error;
  if (table) {
    keydata::InitCommandTable(*table);
    keydata::DecodeKeyList(list, *table);
  }
  return SimpleExe(list);
}

std::string Text(const std::string& keys) {
  keydata::KeySlot slot;
  slot.Keys.Assign(keys);
  return keydata::ExactKeyText(slot);
}

}  // namespace

// Each spelling, read as --which reads KEYS, as a quoted sequence of a
// key-map text, and as the same words outside quotes, where a word that
// spells a key is an error that says how to write it.
TEST(KeyReading, EverySpellingThroughWhichQuotedAndUnquoted) {
  TempDir d;
  WriteFile(d / "KV.EXE", DemoExe());
  struct R {
    const char* typed;
    std::string keys;        // the sequence read, "" for an error
    const char* error = "";  // for an error: what every reading says
  };
  const std::string ctrl_k_b =
                        "\x0B"
                        "B",
                    alt_x("\0-", 2), shift_f5("\0X", 2);
  const R readings[] = {
      {"Ctrl+K B", ctrl_k_b},
      {"ctrl+k b", ctrl_k_b},
      {"Ctrl-K B", ctrl_k_b},
      {"Control+K B", ctrl_k_b},
      {"C-k b", ctrl_k_b},
      {"^K b", ctrl_k_b},
      {"Ctrl+K Ctrl+B", "\x0B\x02"},
      {"C-k C-b", "\x0B\x02"},
      {"Alt+X", alt_x},
      {"alt-x", alt_x},
      {"Meta+X", alt_x},
      {"M-x", alt_x},
      {"Shift+F5", shift_f5},
      {"S-F5", shift_f5},
      {"Hoem", "", "no key is named Hoem; did you mean Home?"},
      {"Ctl+K B", "", "Ctl+K: Ctl is no modifier; did you mean Ctrl?"},
      {"Ctrl+F13", "", "Ctrl+F13: no key is named F13"},
      {"Alt+", "", "Alt+: no key after Alt+"},
  };
  for (const R& r : readings) {
    SCOPED_TRACE(r.typed);
    // --which: the sequence it answers for, or the error with its usage.
    OptionRun which = RunVoltkeysOptions(d.path, {"--which", r.typed});
    if (r.keys.empty()) {
      EXPECT_EQ(which.code, 2);
      EXPECT_EQ(which.out, "");
      EXPECT_TRUE(Has(FirstLine(which.err), r.error)) << which.err;
    } else {
      EXPECT_NE(which.code, 2) << which.err;
      EXPECT_EQ(FirstLine(which.out).substr(0, Text(r.keys).size() + 1), Text(r.keys) + " ") << which.out;
    }
    // In double quotes in a key-map text: the same sequence.
    std::vector<keydata::KeyMapEntry> entries;
    std::vector<keydata::KeyMapFault> faults = keydata::ParseKeyMap("# keys\nLine up = \"" +
                                                                        std::string(r.typed) + "\"\n",
                                                                    &entries);
    if (r.keys.empty()) {
      ASSERT_EQ(faults.size(), 1u);
      EXPECT_EQ(faults[0].Line, 2);
      EXPECT_TRUE(Has(faults[0].What, r.error)) << faults[0].What;
    } else {
      ASSERT_TRUE(faults.empty()) << faults[0].What;
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].Primary.str(), r.keys);
      EXPECT_TRUE(entries[0].Secondary.empty());
    }
    // Outside quotes.
    entries.clear();
    faults = keydata::ParseKeyMap("# keys\nLine up = " + std::string(r.typed) + "\n", &entries);
    if (std::string(r.typed) == "^K b") {
      // A key text: ^K is <CtrlK>, and b the secondary as written.
      ASSERT_TRUE(faults.empty()) << faults[0].What;
      EXPECT_EQ(entries[0].Primary.str(), "\x0B");
      EXPECT_EQ(entries[0].Secondary.str(), "b");
      continue;
    }
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].Line, 2);
    EXPECT_TRUE(entries.empty());
    if (r.keys.empty()) {
      EXPECT_TRUE(Has(faults[0].What, r.error)) << faults[0].What;
    } else {
      // The word, its characters, the quoted form and the installer's.
      std::string word = std::string(r.typed).substr(0, std::string(r.typed).find(' '));
      EXPECT_EQ(faults[0].What.substr(0, word.size() + 14), word + " would be the ") << faults[0].What;
      EXPECT_TRUE(Has(faults[0].What, "; write \"" + std::string(r.typed) + "\" in double quotes, or <"))
          << faults[0].What;
    }
  }
}

TEST(KeyReading, TheMessageOfAnUnquotedSpelledKeyNamesTheFileAndLine) {
  TempDir d;
  WriteFile(d / "KV.EXE", DemoExe());
  WriteFile(d / "KV.TXT", "");
  WriteFile(d / "keys.txt", "# mine\n\nCopy block = Ctrl+K C\nBegin block = F9 Home\nEnd block = Hoem\n");
  OptionRun r = RunVoltkeysOptions(d.path, {"--import", "keys.txt", "--dry-run"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err,
      "keys.txt:3: Ctrl+K would be the six characters C t r l + K; write \"Ctrl+K C\" in double quotes, "
      "or <CtrlK> C\n"
      "keys.txt:4: F9 would be the two characters F 9; write \"F9 Home\" in double quotes, or <F9> <Home>\n"
      "keys.txt:5: no key is named Hoem; did you mean Home? (the characters themselves: <x48>oem)\n"
      "voltkeys: keys.txt was not read; nothing was written\n");
}

// Texts that hold every kind of word a person might spell, as the bytes
// themselves, and lower-case letters after a prefix (which only Literal
// mode records): the export writes them so that they read back byte for
// byte, and a letter's case is kept.
TEST(KeyReading, ExportKeepsLettersAndSpelledWordsByteForByte) {
  const char* const kWords[] = {"Ctrl+K", "ctrl-k", "C-x",  "M-x",  "S-F5", "F9",    "Home", "Enter",
                                "Esc",    "Tab",    "Alt-", "Alt+", "Hoem", "Ctl+K", "Up",   "none"};
  keydata::CommandSet want, back;
  keydata::InitCommandTable(want);
  int code = 0;
  for (const char* w : kWords) {
    want[code].Primary.Keys.Assign(w);
    want[code].Secondary.Keys.Assign(std::string("\x0B") + static_cast<char>('a' + code % 26));
    ++code;
  }
  want[code].Primary.Keys.Assign(
      std::string("\x11q\x0B"
                  "b"));
  want[code].Secondary.Keys.Assign(std::string("\0;b", 3));
  std::string text = keydata::FormatKeyMap(want);
  std::vector<keydata::KeyMapEntry> entries;
  std::vector<keydata::KeyMapFault> faults = keydata::ParseKeyMap(text, &entries);
  ASSERT_TRUE(faults.empty()) << faults[0].Line << ": " << faults[0].What << "\n" << text;
  keydata::InitCommandTable(back);
  keydata::ApplyKeyMap(entries, back);
  for (int c = 0; c < keydata::kCommandCount; ++c) {
    EXPECT_EQ(back[c].Primary.Keys.str(), want[c].Primary.Keys.str()) << c;
    EXPECT_EQ(back[c].Secondary.Keys.str(), want[c].Secondary.Keys.str()) << c;
  }
  EXPECT_TRUE(Has(text, "= <x43>trl+K <CtrlK>a\n")) << text;
  EXPECT_TRUE(Has(text, "\nUp to equal indent = <CtrlQ>q<CtrlK>b <F1>b\n")) << text;
  // Read again and written again: the same text.
  EXPECT_EQ(keydata::FormatKeyMap(back), text);
}

TEST(KeyReading, WhichAnswersForTheRecordersLettersAndNamesTheLiteralOnes) {
  TempDir d;
  // Begin block <CtrlK>B, and a <CtrlK>b that only Literal mode records.
  WriteFile(d / "KV.EXE", SimpleExe(MakeList({{"\x0B"
                                               "B",
                                               52},
                                              {"\x0B"
                                               "b",
                                               53},
                                              {"x", 60}})));
  OptionRun r = RunVoltkeysOptions(d.path, {"--which", "ctrl+k b"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(
      r.out,
      "<CtrlK>B bound to \"Begin block\" primary <CtrlK>B\n"
      "<CtrlK>b bound to \"End block\" primary <CtrlK>b (letters in this case only Literal mode records)\n");
  OptionRun j = RunVoltkeysOptions(d.path, {"--which", "ctrl+k b", "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  json doc = json::parse(j.out);
  EXPECT_EQ(doc["keys"]["keymap"], "<CtrlK>B");
  EXPECT_EQ(doc["typed"]["keymap"], "<CtrlK>b");
  ASSERT_EQ(doc["typed_matches"].size(), 1u);
  EXPECT_EQ(doc["typed_matches"][0]["code"], 53);
  EXPECT_EQ(doc["types_character"], nullptr);

  // A printable first key types itself unless a command's sequence is or
  // begins with it; the exit is that of any other sequence.
  struct P {
    const char* keys;
    int code;
    std::string out;
  };
  const P printable[] = {
      {"a", 1, "a types the character a; no command's sequence is or begins with it\n"},
      {"Space", 1, "<x20> types the blank; no command's sequence is or begins with it\n"},
      {"x", 0, "x bound to \"Go to column\" primary x\n"},
      {"X", 1,
       "X types the character X; no command's sequence is or begins with it; "
       "<CtrlX> (Line down) differs only in the letter's Ctrl\n"},
  };
  WriteFile(d / "KV.EXE", SimpleExe(MakeList({{"x", 19}, {"\x18", 5}})));
  for (const P& p : printable) {
    SCOPED_TRACE(p.keys);
    OptionRun w = RunVoltkeysOptions(d.path, {"--which", p.keys});
    EXPECT_EQ(w.code, p.code);
    EXPECT_EQ(w.out, p.out);
  }
  OptionRun pj = RunVoltkeysOptions(d.path, {"--which", "a", "--json"});
  EXPECT_EQ(json::parse(pj.out)["types_character"], "a");
  OptionRun cj = RunVoltkeysOptions(d.path, {"--which", "X", "--json"});
  ASSERT_EQ(json::parse(cj.out)["ctrl_twins"].size(), 1u);
  EXPECT_EQ(json::parse(cj.out)["ctrl_twins"][0]["code"], 5);
}

TEST(KeyReading, CheckReportsASequenceThatBeginsWithAPrintableCharacter) {
  TempDir d;
  WriteFile(d / "KV.EXE", SimpleExe(MakeList({{"\x0B"
                                               "B",
                                               52},
                                              {" x", 53},
                                              {"~", 60},
                                              {std::string("\x7F"), 61},
                                              {"\x80", 62}})));
  OptionRun r = RunVoltkeysOptions(d.path, {"--check"});
  EXPECT_EQ(r.code, 1);
  // 0x20 to 0x7E: the blank and the tilde; neither 127 nor 128.
  EXPECT_EQ(
      r.out,
      "\"End block\" primary <x20>x begins with the printable character <x20>: the editor would run the "
      "command instead of typing it\n"
      "\"Mark current word\" primary ~ begins with the printable character ~: the editor would run the command "
      "instead of typing it\n"
      "2 problems\n");
}

// The demo's map after Ctrl+K: no letter is listed that Command mode
// records as the start of a bound sequence, and each letter once, as the
// recorder stores it.
TEST(KeyReading, FreeAfterAPrefixOnTheDemoListsNoBoundLetter) {
  keydata::CommandSet table;
  TempDir d;
  WriteFile(d / "KV.EXE", DemoExe(&table));
  for (bool enhanced : {false, true}) {
    std::vector<std::string> args = {"--free", "<CtrlK>", "--json"};
    if (enhanced) args.push_back("--enhanced");
    OptionRun r = RunVoltkeysOptions(d.path, args);
    ASSERT_EQ(r.code, 0) << r.err;
    json doc = json::parse(r.out);
    int letters = 0;
    std::vector<std::string> seen;
    for (const json& layer : doc["layers"])
      for (const json& k : layer["keys"]) {
        std::string key = k["key"];
        if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0]))) continue;
        ++letters;
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(key[0]))) << key;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), key), 0) << key << " twice";
        seen.push_back(key);
        // What Command mode records for the letter after Ctrl+K, in
        // either case, meets no command's keys.
        std::string seq = std::string("\x0B") + static_cast<char>(std::toupper(key[0]));
        for (const keydata::CommandRecord& c : table)
          for (const keydata::KeySlot* s : {&c.Primary, &c.Secondary}) {
            std::string k2 = s->Keys.str();
            EXPECT_FALSE(!k2.empty() &&
                         (k2.compare(0, seq.size(), seq) == 0 || seq.compare(0, k2.size(), k2) == 0))
                << key << " is listed as free but meets " << Text(k2);
          }
      }
    EXPECT_GT(letters, 0);
    // The demo binds Ctrl+K Q (Abandon file) and Ctrl+K B (Begin block).
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Q"), 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "B"), 0);
  }
}

// What a newcomer types first: the messages name the file and say what to
// do, and the spellings people use are read as they mean them.
TEST(Newcomer, MessagesNameTheFileAndSpellingsAreForgiven) {
  TempDir d;
  WriteFile(d / "KV.EXE", DemoExe());
  WriteFile(d / "KV.TXT", ReadFile(std::string(DEMO_SRC) + "/KV.TXT"));
  WriteFile(d / "OLD.EXE", std::string(3000, 'x'));
  WriteFile(d / "SMALL.EXE", SimpleExe(MakeList({{"\x0B"
                                                  "B",
                                                  52},
                                                 {"\x0B"
                                                  "K",
                                                  53}}),
                                       4));
  WriteFile(d / "empty.txt", "");
  WriteFile(d / "comments.txt", "# nothing here yet\n\n   \n# Begin block = <F9>\n");
  struct M {
    std::vector<std::string> args;
    int code;
    std::string out;  // the whole of stdout, or its first line when first_line
    std::string err;  // the first line of stderr
    bool first_line = false;
  };
  const std::string show_help_hint =
      "voltkeys: cannot read the help file KV.HLP: No such file or directory; the update makes it from KV.TXT: "
      "W on the installer's screen, or --import FILE, or --preset PRESET";
  const M cases[] = {
      // The file a message is about is named.
      {{"--list", "--exe", "OLD.EXE"},
       2,
       "",
       "voltkeys: OLD.EXE: Unable to locate keyboard installation area"},
      {{"--check", "--exe", "SMALL.EXE"},
       1,
       "the key list needs 9 bytes, SMALL.EXE has room for 4\n1 problem\n",
       ""},
      {{"--check", "--exe", "KV.EXE"},
       0,
       "no problems; the key list takes 405 of the 1024 bytes of KV.EXE\n",
       ""},
      // --show-help without a KV.HLP: why, and how the file is made.
      {{"--show-help"}, 2, "", show_help_hint},
      {{"--show-help", "Begin block"}, 2, "", show_help_hint},
      // An operand before the option is read as after it.
      {{"mine", "--show-help"}, 2, "", "voltkeys: no command has the code or name mine"},
      // Empty imports change nothing and write nothing, and say so.
      {{"--import", "empty.txt"},
       0,
       "empty.txt names no command's keys: nothing changes; nothing was written\n",
       ""},
      {{"--import", "comments.txt", "--dry-run"},
       0,
       "comments.txt names no command's keys: nothing changes; nothing would be written\n",
       ""},
      {{"--import", "empty.txt", "-q"}, 0, "", ""},
      // Did you mean, by the beginning of the name too.
      {{"--dry"}, 2, "", "voltkeys: unknown option --dry; did you mean --dry-run?"},
      {{"--li"}, 2, "", "voltkeys: unknown option --li; did you mean --list?"},
      {{"--exp"}, 2, "", "voltkeys: unknown option --exp; did you mean --export or --exe?"},
      {{"--lsit"}, 2, "", "voltkeys: unknown option --lsit; did you mean --list?"},
      // --layout in any case.
      {{"--sheet", "s.html", "--layout", "DE"}, 0, "", ""},
      {{"--sheet", "s.html", "--layout", "se"}, 2, "", "voltkeys: --layout se is none of us, uk, de, fr"},
  };
  for (const M& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE(shown);
    std::vector<std::string> before = ListDir(d.path);
    OptionRun r = RunVoltkeysOptions(d.path, c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(c.first_line ? FirstLine(r.out) : r.out, c.out);
    EXPECT_EQ(FirstLine(r.err), c.err);
    if (c.args[0] != "--sheet") {
      EXPECT_EQ(ListDir(d.path), before);  // nothing written
    }
  }
  EXPECT_TRUE(Has(ReadFile(d / "s.html"), "German")) << "the sheet of --layout DE";

  // voltenv --set: blanks around ',' and '=' are no part of a name or value.
  OptionRun tight = RunVoltenvOptions(d.path, {"--set", "enhanced=on,hotkey=2", "--print"});
  ASSERT_EQ(tight.code, 0) << tight.err;
  for (const char* loose :
       {"enhanced=on, hotkey=2", " enhanced = on ,hotkey =2 ", "enhanced=on,\thotkey=\t2"}) {
    SCOPED_TRACE(loose);
    OptionRun r = RunVoltenvOptions(d.path, {"--set", loose, "--print"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, tight.out);
  }
  // In search codes a blank is a code: it stays.
  OptionRun blank = RunVoltenvOptions(d.path, {"--set", "search= U", "--print"});
  OptionRun plain = RunVoltenvOptions(d.path, {"--set", "search=U", "--print"});
  EXPECT_EQ(blank.code, 0) << blank.err;
  EXPECT_NE(blank.out, plain.out);
}
