// The free keys: the data function on small tables, against a plain
// reading of the rule for every key of the keyboard table, and
// voltkeys --free as a whole run.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "keydata/commands.h"
#include "keydata/freekeys.h"
#include "keydata/keytext.h"
#include "keydata/pckeyboard.h"
#include "tests/harness.h"
#include "tests/optionrun.h"

using namespace testing_kv;
using namespace keydata;

namespace {

std::string Keys(const char* text) {
  std::string k;
  EXPECT_TRUE(ParseKeyText(text, &k)) << text;
  return k;
}

void Bind(CommandSet& t, int code, const char* primary, const char* secondary = "") {
  t[code].Primary.Keys.Assign(*primary ? Keys(primary) : "");
  t[code].Secondary.Keys.Assign(*secondary ? Keys(secondary) : "");
}

// The use of prefix + the keystroke, found by the keyboard's own listing.
KeyUse Use(const CommandSet& t, const char* prefix, Stroke s, bool enhanced = false) {
  std::string p = *prefix ? Keys(prefix) : "";
  for (const KeyUseOf& u : KeyUses(t, p, enhanced))
    if (u.Key.S == s) return u.Use;
  ADD_FAILURE() << "the keyboard does not deliver " << s;
  return KeyUse::TooLong;
}

int FreeIn(const std::vector<KeyUseOf>& free, int layer) {
  return static_cast<int>(
      std::count_if(free.begin(), free.end(), [&](const KeyUseOf& u) { return u.Key.Layer == layer; }));
}

bool Delivered(Stroke s, bool enhanced) {
  for (const KeyboardStroke& k : KeyboardStrokes(enhanced))
    if (k.S == s) return true;
  return false;
}

}  // namespace

TEST(FreeKeys, UsesOnSmallTables) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::pair<const char*, const char*>>> binds;
    const char* prefix;
    Stroke key;
    bool enhanced;
    KeyUse want;
  };
  const Stroke kCtrlA = CharStroke(1), kCtrlK = CharStroke(11), kA = CharStroke('a'), kF5 = ExtStroke(63);
  const Stroke kF11 = ExtStroke(133), kExHome = ExtStroke(171), kUpperA = CharStroke('A'),
               kUpperQ = CharStroke('Q');
  std::vector<Case> cases = {
      {"an empty map: F5 is free", {}, "", kF5, false, KeyUse::Free},
      {"a printable key types itself", {}, "", kA, false, KeyUse::TypesItself},
      {"a printable key with a command is bound", {{37, {"a", ""}}}, "", kA, false, KeyUse::Bound},
      {"after a prefix a printable key is free",
       {{52, {"<CtrlK>B", ""}}},
       "<CtrlK>",
       kUpperA,
       false,
       KeyUse::Free},
      // After a prefix the recorder stores Q for q: one keystroke, bound.
      {"after a prefix a letter is the recorder's",
       {{4, {"<CtrlK>Q", ""}}},
       "<CtrlK>",
       kUpperQ,
       false,
       KeyUse::Bound},

      {"the prefix itself begins sequences", {{52, {"<CtrlK>B", ""}}}, "", kCtrlK, false, KeyUse::Shadows},
      {"a secondary counts as the primary does",
       {{52, {"<F1>", "<CtrlK>B"}}},
       "<CtrlK>",
       CharStroke('B'),
       false,
       KeyUse::Bound},
      {"a bound prefix shadows what would follow",
       {{56, {"<CtrlK>", ""}}},
       "<CtrlK>",
       kUpperA,
       false,
       KeyUse::Shadowed},
      {"a lone <Null> shadows every extended key", {{56, {"<Null>", ""}}}, "", kF5, false, KeyUse::Shadowed},
      {"but not a character", {{56, {"<Null>", ""}}}, "", kCtrlA, false, KeyUse::Free},
      {"an extended key after five bytes is too long",
       {},
       "<CtrlA><CtrlA><CtrlA><CtrlA><CtrlA>",
       kF5,
       false,
       KeyUse::TooLong},
      {"a byte after five bytes still fits",
       {},
       "<CtrlA><CtrlA><CtrlA><CtrlA><CtrlA>",
       kCtrlA,
       false,
       KeyUse::Free},
      {"F11 with the Enhanced reader", {}, "", kF11, true, KeyUse::Free},
      {"the grey Home with the Enhanced reader", {{12, {"<Home>", ""}}}, "", kExHome, true, KeyUse::Free},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommandSet t;
    InitCommandTable(t);
    for (const auto& [code, keys] : c.binds) Bind(t, code, keys.first, keys.second);
    EXPECT_EQ(Use(t, c.prefix, c.key, c.enhanced), c.want);
  }
}

// The keys that only an Enhanced keyboard makes are no keys at all for the
// console reader, and free ones for the Enhanced reader.
TEST(FreeKeys, EnhancedOnlyKeys) {
  CommandSet t;
  InitCommandTable(t);
  for (Stroke s :
       {ExtStroke(133), ExtStroke(134), ExtStroke(171), ExtStroke(241), ExtStroke(148), ExtStroke(201)}) {
    EXPECT_FALSE(Delivered(s, false)) << s;
    EXPECT_TRUE(Delivered(s, true)) << s;
  }
  std::vector<KeyUseOf> classic = FreeKeys(t, "", false), enhanced = FreeKeys(t, "", true);
  EXPECT_GT(enhanced.size(), classic.size());
  // Every key free with the console reader is free with the Enhanced one.
  for (const KeyUseOf& u : classic)
    EXPECT_TRUE(std::any_of(enhanced.begin(), enhanced.end(), [&](const KeyUseOf& e) {
      return e.Key.S == u.Key.S;
    })) << u.Key.Keys[0];
}

// Every Ctrl letter begins a sequence: none of them is free, and the Ctrl
// layer keeps only the Ctrl keys that are no letters.
TEST(FreeKeys, APrefixOnEveryCtrlLetter) {
  CommandSet t;
  InitCommandTable(t);
  for (int c = 1; c <= 26; ++c) {
    std::string seq = {static_cast<char>(c), 'X'};
    t[c].Primary.Keys.Assign(seq);
  }
  std::vector<KeyUseOf> free = FreeKeys(t, "", false);
  for (const KeyUseOf& u : free) {
    uint8_t b = static_cast<uint8_t>(u.Key.S & 0xFF);
    EXPECT_FALSE((u.Key.S & 0x100) && b >= 1 && b <= 26) << u.Key.Keys[0] << " is free";
  }
  for (int c = 1; c <= 26; ++c)
    EXPECT_EQ(Use(t, "", CharStroke(static_cast<uint8_t>(c))), KeyUse::Shadows) << c;
  // Ctrl+F1 to Ctrl+F10, Ctrl+PrtSc, Ctrl+2, Ctrl+6, Ctrl+-, Ctrl+], Ctrl+\,
  // Ctrl+Backspace and the six cursor keys with Ctrl that the console
  // reader gives.
  EXPECT_EQ(FreeIn(free, kLayerCtrl), 23);
  // After one of the prefixes, X is taken and everything else is free,
  // each letter once, upper case, as the recorder stores it.
  std::vector<KeyUseOf> after = FreeKeys(t, Keys("<CtrlQ>"), false);
  EXPECT_EQ(after.size(), KeyboardStrokes(false).size() - 26 - 1);
  EXPECT_TRUE(std::none_of(after.begin(), after.end(), [](const KeyUseOf& u) {
    uint8_t c = static_cast<uint8_t>(u.Key.S & 0xFF);
    return u.Key.S == CharStroke('X') || ((u.Key.S & 0x100) && c >= 'a' && c <= 'z');
  }));
}

// The whole set, for the demo's map and several prefixes with both
// readers, against a plain reading of the rule for each key of the
// keyboard table: not bound, not shadowing, not shadowed (and, alone, no
// printable character).  Each keystroke is listed once, in the first layer
// that makes it, with every key that makes it.
TEST(FreeKeys, TheSetIsTheRuleForEachKeyOfTheTable) {
  CommandSet t;
  InitCommandTable(t);
  Bind(t, 0, "<Lft>", "<CtrlS>");
  Bind(t, 52, "<CtrlK>B", "<F7>");
  Bind(t, 53, "<CtrlK>K", "<F8>");
  Bind(t, 12, "<Home>", "<CtrlQ>S");
  Bind(t, 34, "<CtrlQ>F", "<F3>");
  Bind(t, 26, "<CtrlM>");
  Bind(t, 37, "a", "<AltX>");
  Bind(t, 190, "<ShiftF1>");
  Bind(t, 50, "<F1>");
  Bind(t, 134, "<F11>");
  for (bool enhanced : {false, true})
    for (const char* prefix : {"", "<CtrlK>", "<CtrlQ>", "<CtrlK>B", "<AltX>"}) {
      SCOPED_TRACE(std::string(prefix) + (enhanced ? " enhanced" : " console"));
      std::string p = *prefix ? Keys(prefix) : "";
      std::map<Stroke, std::pair<int, std::vector<std::string>>> want;  // first layer, keys
      for (int layer = 0; layer < kLayerCount; ++layer)
        for (int i = 0; i < kSheetKeyCount; ++i) {
          Stroke s = KeyStroke(kSheetKeys[i], layer, enhanced);
          if (s == kNoStroke) continue;
          // After a prefix a letter is what the recorder stores: upper case.
          if (!p.empty() && (s & 0x100) && (s & 0xFF) >= 'a' && (s & 0xFF) <= 'z')
            s = static_cast<Stroke>(s - 32);
          std::string seq = p + StrokeBytes(s);
          bool taken = false;
          for (const CommandRecord& r : t)
            for (const KeySlot* slot : {&r.Primary, &r.Secondary}) {
              std::string k = slot->Keys.str();
              if (k.empty()) continue;
              taken = taken || k == seq || k.compare(0, seq.size(), seq) == 0 ||
                      seq.compare(0, k.size(), k) == 0;
            }
          uint8_t c = static_cast<uint8_t>(s & 0xFF);
          bool printable = (s & 0x100) && c >= 32 && c != 127;
          if (taken || (p.empty() && printable)) continue;
          auto [it, fresh] = want.try_emplace(s, layer, std::vector<std::string>{});
          std::string name = std::string(LayerPrefix(layer)) + kSheetKeys[i].Name;
          if (name.size() == std::string(LayerPrefix(layer)).size() + 1 && name.back() >= 'a' &&
              name.back() <= 'z')
            name.back() = static_cast<char>(name.back() - 32);
          if (std::find(it->second.second.begin(), it->second.second.end(), name) == it->second.second.end())
            it->second.second.push_back(name);
        }
      std::vector<KeyUseOf> free = FreeKeys(t, p, enhanced);
      std::map<Stroke, std::pair<int, std::vector<std::string>>> got;
      for (const KeyUseOf& u : free) {
        EXPECT_TRUE(got.try_emplace(u.Key.S, u.Key.Layer, u.Key.Keys).second) << "listed twice: " << u.Key.S;
        EXPECT_EQ(u.Sequence, p + StrokeBytes(u.Key.S));
      }
      EXPECT_EQ(got, want);
    }
}

// ---- voltkeys --free as a whole run ----

namespace {

struct FreeFixture : ::testing::Test {
  TempDir d;
  void SetUp() override {
    // Begin block <CtrlK>B, End block <CtrlK>K, Show help <F1>, Find next
    // 'a', Copy block <Ctrl@> (an extended key of its own, Ctrl+2).
    WriteFile(d / "KV.EXE", SimpleExe(MakeList({{"\x0b"
                                                 "B",
                                                 52},
                                                {"\x0b"
                                                 "K",
                                                 53},
                                                {std::string("\0\x3b", 2), 50},
                                                {"a", 37},
                                                {std::string("\0\x03", 2), 56}})));
  }
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(FreeFixture, ListsByLayerWithCountsAndTheNoteOnce) {
  OptionRun r = RunVoltkeysOptions(d.path, {"--free"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "KV.EXE: free keys (console reader)");
  CommandSet t;
  InitCommandTable(t);
  Bind(t, 52, "<CtrlK>B");
  Bind(t, 53, "<CtrlK>K");
  Bind(t, 50, "<F1>");
  Bind(t, 37, "a");
  Bind(t, 56, "<Ctrl@>");
  std::vector<KeyUseOf> free = FreeKeys(t, "", false);
  for (int layer = 0; layer < kLayerCount; ++layer)
    EXPECT_NE(r.out.find("\n" + std::string(LayerTitle(layer)) + ": " + std::to_string(FreeIn(free, layer)) +
                         "\n"),
              std::string::npos)
        << LayerTitle(layer);
  EXPECT_NE(r.out.find("\n  <F2>         F2\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n  <CtrlPgUp>   Ctrl+PgUp, Ctrl+KpPgUp\n"), std::string::npos);
  EXPECT_EQ(r.out.find("<F1>"), std::string::npos);     // bound
  EXPECT_EQ(r.out.find("<CtrlK>"), std::string::npos);  // begins sequences
  EXPECT_EQ(r.out.find("<Ctrl@>"), std::string::npos);  // bound
  EXPECT_EQ(r.out.find("\n  b "), std::string::npos);   // types itself
  EXPECT_EQ(r.out.find("<F11>"), std::string::npos);    // not on the console reader
  EXPECT_EQ(Count(r.out, "printable characters"), 1u);
  EXPECT_NE(r.out.find("\n" + std::to_string(free.size()) + " free keys; printable characters"),
            std::string::npos);

  OptionRun after = RunVoltkeysOptions(d.path, {"--free", "<CtrlK>", "--enhanced"});
  ASSERT_EQ(after.code, 0) << after.err;
  EXPECT_EQ(after.out.substr(0, after.out.find('\n')), "KV.EXE: keys free after <CtrlK> (enhanced reader)");
  // After a prefix a letter is listed once, upper case, as the recorder
  // stores it: <CtrlK>B is bound, so neither b nor B is free.
  EXPECT_NE(after.out.find("\n  C            C, Shift+C\n"), std::string::npos);
  EXPECT_EQ(after.out.find("\n  B "), std::string::npos);
  EXPECT_EQ(after.out.find("\n  b "), std::string::npos);
  EXPECT_EQ(after.out.find("\n  c "), std::string::npos);
  EXPECT_NE(after.out.find("\n  <F11>        F11\n"), std::string::npos);
  EXPECT_EQ(Count(after.out, "printable"), 0u);

  // PREFIX is read as --which reads KEYS: spelled, or as a key text.
  OptionRun spelled = RunVoltkeysOptions(d.path, {"--free", "Ctrl+K", "--enhanced"});
  EXPECT_EQ(spelled.code, 0) << spelled.err;
  EXPECT_EQ(spelled.out, after.out);

  // A prefix of five bytes leaves room for one more, of six for none.
  OptionRun five = RunVoltkeysOptions(d.path, {"--free", "<CtrlA><CtrlA><CtrlA><CtrlA><CtrlA>"});
  EXPECT_EQ(five.code, 0) << five.err;
  EXPECT_NE(five.out.find(
                "\n<CtrlA><CtrlA><CtrlA><CtrlA><CtrlA> leaves one byte of a slot: only keys of one byte "
                "can follow it\n"),
            std::string::npos)
      << five.out;
  EXPECT_EQ(five.out.find("<F2>"), std::string::npos);
  EXPECT_NE(five.out.find("\n  <CtrlA>      Ctrl+A\n"), std::string::npos);
  OptionRun six = RunVoltkeysOptions(d.path, {"--free", "<CtrlA><CtrlA><CtrlA><CtrlA><CtrlA><CtrlA>"});
  EXPECT_NE(six.out.find(" fills the six bytes of a slot: no key can follow it\n"), std::string::npos);
  EXPECT_NE(six.out.find("\n0 free keys\n"), std::string::npos);

  OptionRun taken = RunVoltkeysOptions(d.path, {"--free=<CtrlK>B"});
  EXPECT_EQ(taken.code, 0);
  EXPECT_NE(taken.out.find("\n<CtrlK>B runs \"Begin block\" (primary): no key can follow it\n"),
            std::string::npos);
  EXPECT_NE(taken.out.find("\n0 free keys\n"), std::string::npos);
}

TEST_F(FreeFixture, Json) {
  OptionRun r = RunVoltkeysOptions(d.path, {"--free", "--json", "--enhanced"});
  ASSERT_EQ(r.code, 0) << r.err;
  nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["format"], 1);
  EXPECT_EQ(j["source"]["exe"], "KV.EXE");
  EXPECT_TRUE(j["source"]["keys"].is_null());
  EXPECT_EQ(j["reader"], "enhanced");
  EXPECT_TRUE(j["prefix"].is_null());
  EXPECT_EQ(j["printable_not_free"], true);
  ASSERT_EQ(j["layers"].size(), 4u);
  size_t total = 0;
  for (const auto& layer : j["layers"]) {
    EXPECT_EQ(layer["count"], layer["keys"].size());
    total += layer["keys"].size();
    for (const auto& k : layer["keys"]) {
      std::string bytes;
      ASSERT_TRUE(ParseKeyText(k["sequence"].get<std::string>(), &bytes)) << k;
      std::string hex;
      for (unsigned char c : bytes) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", c);
        hex += b;
      }
      EXPECT_EQ(k["hex"], hex);
      EXPECT_FALSE(k["made_by"].empty());
    }
  }
  EXPECT_EQ(j["count"], total);
  EXPECT_EQ(j["layers"][0]["layer"], "Plain");
  EXPECT_EQ(j["layers"][0]["keys"][0]["key"], "<Esc>");
  EXPECT_EQ(j["layers"][0]["keys"][0]["made_by"],
            nlohmann::json::array({"Esc", "Shift+Esc", "Ctrl+Esc", "Ctrl+["}));

  OptionRun p = RunVoltkeysOptions(d.path, {"--free", "<CtrlK>", "--json", "--keys", "none.txt"});
  EXPECT_EQ(p.code, 2);  // no such --keys file
  WriteFile(d / "mine.txt", "Begin block = <CtrlK>\n");
  p = RunVoltkeysOptions(d.path, {"--free", "<CtrlK>", "--json", "--keys", "mine.txt"});
  ASSERT_EQ(p.code, 0) << p.err;
  j = nlohmann::json::parse(p.out);
  EXPECT_EQ(j["source"]["keys"], "mine.txt");
  EXPECT_EQ(j["prefix"], "<CtrlK>");
  EXPECT_EQ(j["count"], 0);
  EXPECT_EQ(j["room"], 5);
  EXPECT_EQ(j["prefix_taken_by"]["name"], "Begin block");
}

TEST_F(FreeFixture, BadPrefixIsAUsageError) {
  struct Case {
    std::vector<std::string> args;
    const char* first;
  };
  std::vector<Case> cases = {
      {{"--free", "<NoSuch>"}, "voltkeys: --free <NoSuch> has an unknown key name <NoSuch>"},
      {{"--free", "<F1><F1><F1><F1>"}, "voltkeys: --free <F1><F1><F1><F1> has more than six bytes"},
      {{"--free=\xe2\x82\xac"},
       "voltkeys: --free \xe2\x82\xac has a character that code page 437 does not have"},
      {{"--free", "--layout", "de"}, "voltkeys: --layout goes only with --sheet"},
  };
  for (const Case& c : cases) {
    OptionRun r = RunVoltkeysOptions(d.path, c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first);
    EXPECT_EQ(r.out, "");
  }
}
