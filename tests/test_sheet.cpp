// The key sheet: the keyboard table against the readers that record keys,
// the page drawn from a table, and voltkeys --sheet as a whole run.  The
// page as a browser renders it is checked by tests/sheet_browser.py.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>

#include "apps/options_voltkeys.h"
#include "keyinst/capture.h"
#include "keydata/conflicts.h"
#include "keydata/keytext.h"
#include "keydata/pckeyboard.h"
#include "sheet/sheet.h"
#include "pc/crt.h"
#include "pc/machine.h"
#include "term/pckeys.h"
#include "tests/caught.h"
#include "tests/harness.h"
#include "tests/optionrun.h"

using namespace testing_kv;
using namespace keydata;
using namespace keyinst;
using namespace sheet;

namespace {

// The US layout: each main key's character and its shifted character.
const std::string kUnshifted = "`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./ ";
const std::string kShifted = "~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"ZXCVBNM<>? ";

// The key event a person makes with the key in the layer.
bool EventOf(const SheetKey& key, int layer, term::KeyEvent* e) {
  std::string name = key.Name;
  const unsigned kMods[kLayerCount] = {0, term::kShift, term::kCtrl, term::kAlt};
  unsigned mods = kMods[layer];
  if (name == "Space") name = " ";
  if (name.size() == 1) {
    size_t i = kUnshifted.find(name[0]);
    if (i == std::string::npos) return false;
    e->key = term::Key::Char;
    e->ch = static_cast<uint8_t>(layer == kLayerShift ? kShifted[i] : kUnshifted[i]);
    e->mods = mods;
    return true;
  }
  if (!term::ParseKeyName(name, e)) return false;
  e->mods = mods;
  return true;
}

// What the installer records for one stored keystroke: through the
// console's reader, or through EnhReadKey.
Stroke Recorded(uint16_t stored, bool enhanced) {
  pc::M().keys.clear();
  pc::M().pending_scan = -1;
  PendingKey pending;
  pc::M().keys.push_back(stored);
  bool available = enhanced ? EnhKeyAvailable() : pc::CrtKeyPressed();
  if (!available) return kNoStroke;
  uint8_t c = enhanced ? EnhReadKey(pending) : pc::CrtReadKey();
  if (c != 0) return CharStroke(c);
  return ExtStroke(enhanced ? EnhReadKey(pending) : pc::CrtReadKey());
}

std::string StrokeName(Stroke s) {
  return s == kNoStroke ? "none"
                        : KeyText([&] {
                            KeySlot k;
                            k.Keys.Assign(StrokeBytes(s));
                            return k;
                          }())
                              .str();
}

}  // namespace

// Every key of the drawing, in every layer, records through the real
// keyboard path exactly what the table says, with both readers.
TEST(SheetKeyboard, TableMatchesWhatTheReadersRecord) {
  Bench b;
  struct Quiet : pc::Host {
    void Present(pc::Machine&) override {}
    void Poll(pc::Machine&, int) override {}
  } quiet;
  b.m.host = &quiet;
  b.m.poll_ms = 0;
  int checked = 0;
  for (int i = 0; i < kSheetKeyCount; ++i) {
    const SheetKey& key = kSheetKeys[i];
    if (key.Name[0] == '\0') {
      for (int layer = 0; layer < kLayerCount; ++layer) {
        EXPECT_EQ(key.Classic[layer], kNoStroke) << key.Cap;
        EXPECT_EQ(key.Enhanced[layer], kNoStroke) << key.Cap;
      }
      continue;
    }
    for (int layer = 0; layer < kLayerCount; ++layer) {
      SCOPED_TRACE(std::string(LayerPrefix(layer)) + key.Name);
      term::KeyEvent e;
      ASSERT_TRUE(EventOf(key, layer, &e));
      int stored = term::PcKeystroke(e);
      for (bool enhanced : {false, true}) {
        Stroke want = stored < 0 ? kNoStroke : Recorded(static_cast<uint16_t>(stored), enhanced);
        EXPECT_EQ(StrokeName(KeyStroke(key, layer, enhanced)), StrokeName(want))
            << (enhanced ? "enhanced" : "console") << " reader";
        ++checked;
      }
    }
  }
  // 101 keys less the ten that record nothing: Shift, Ctrl and Alt twice
  // each, the three locks and Pause.
  EXPECT_EQ(checked, 8 * 91);
}

// Every single byte that a key text names and every named extended code has
// a key on the drawing (with the Enhanced reader), except the few named
// codes that no key of this keyboard makes; those are named as such.
TEST(SheetKeyboard, EveryByteAndNamedCodeHasItsKey) {
  std::map<Stroke, int> enhanced, classic;
  for (int i = 0; i < kSheetKeyCount; ++i)
    for (int layer = 0; layer < kLayerCount; ++layer) {
      ++enhanced[kSheetKeys[i].Enhanced[layer]];
      ++classic[kSheetKeys[i].Classic[layer]];
    }
  for (int c = 1; c < 128; ++c) {
    EXPECT_TRUE(enhanced.count(CharStroke(static_cast<uint8_t>(c)))) << "byte " << c;
    EXPECT_TRUE(classic.count(CharStroke(static_cast<uint8_t>(c)))) << "byte " << c;
  }
  int named = 0, without = 0;
  for (int code = 0; code < 256; ++code) {
    uint8_t u = static_cast<uint8_t>(code);
    bool has_name = KeyName(u).str() != "?";
    named += has_name;
    bool drawn = enhanced.count(ExtStroke(u)) > 0;
    if (NamedCodeWithoutKey(u)) {
      ++without;
      EXPECT_TRUE(has_name) << code;
      EXPECT_FALSE(drawn) << code;
    } else if (has_name) {
      EXPECT_TRUE(drawn) << KeyName(u).str() << " (" << code << ") has no key";
    }
    // A code the console reader gives is one the Enhanced reader gives too,
    // or one of the grey keys it folds.
    if (classic.count(ExtStroke(u)) && code != 0) {
      EXPECT_TRUE(enhanced.count(ExtStroke(u))) << code;
    }
  }
  EXPECT_EQ(named, 178);
  EXPECT_EQ(without, 11);
  // Bytes 128 to 255 and a lone 0 are typed only with Alt and the keypad.
  for (int c = 128; c < 256; ++c) EXPECT_FALSE(enhanced.count(CharStroke(static_cast<uint8_t>(c))));
}

TEST(SheetKeyboard, KeysDoNotOverlap) {
  for (int i = 0; i < kSheetKeyCount; ++i)
    for (int j = i + 1; j < kSheetKeyCount; ++j) {
      const SheetKey& a = kSheetKeys[i];
      const SheetKey& b = kSheetKeys[j];
      bool apart = a.X + a.W <= b.X || b.X + b.W <= a.X || a.Y + a.H <= b.Y || b.Y + b.H <= a.Y;
      EXPECT_TRUE(apart) << a.Cap << " and " << b.Cap;
    }
  EXPECT_EQ(kSheetKeyCount, 101);
}

namespace {

void Bind(CommandSet& t, int code, const char* primary, const char* secondary = "") {
  std::string p, s;
  ASSERT_TRUE(*primary == '\0' || ParseKeyText(primary, &p)) << primary;
  ASSERT_TRUE(*secondary == '\0' || ParseKeyText(secondary, &s)) << secondary;
  t[code].Primary.Keys.Assign(p);
  t[code].Secondary.Keys.Assign(s);
}

// The <g> element of a key in a layer, up to its end.
std::string KeyGroup(const std::string& html, const std::string& key, const std::string& layer) {
  std::string attr = "data-key=\"" + key + "\" data-layer=\"" + layer + "\"";
  size_t at = html.find(attr);
  if (at == std::string::npos) return "";
  size_t start = html.rfind("<g ", at);
  return html.substr(start, html.find("</g>", at) - start);
}

std::string Classes(const std::string& group) {
  std::smatch m;
  std::regex re("class=\"([^\"]*)\"");
  return std::regex_search(group, m, re) ? m[1].str() : "";
}

bool HasClass(const std::string& group, const std::string& cls) {
  std::string all = " " + Classes(group) + " ";
  return all.find(" " + cls + " ") != std::string::npos;
}

std::string Label(const std::string& group) {
  std::smatch m;
  std::regex re("data-label=\"([^\"]*)\"");
  return std::regex_search(group, m, re) ? m[1].str() : "";
}

struct SheetFixture : ::testing::Test {
  CommandSet t;
  SheetTitle title{"KV.EXE", "4.52", "2026-12-20", false, "", SheetLayout::Us, nullptr, ""};
  void SetUp() override {
    InitCommandTable(t);
    Bind(t, 50, "<F1>");              // Show help summary
    Bind(t, 8, "<PgDn>", "<CtrlC>");  // Page down
    Bind(t, 52, "<CtrlK>B");          // Begin block
    Bind(t, 53, "<CtrlK>K");          // End block
    Bind(t, 56, "<CtrlK>");           // Copy block: collides with both
    Bind(t, 133, "<F11>");            // Set undo limit, Enhanced only
    Bind(t, 34, "<Ctrl0>");           // Find pattern: no key on the drawing
    Bind(t, 37, "<x3C>");             // Find next: markup in the label's key
    Bind(t, 38, "<AltX>", "<AltX>");  // a secondary equal to its primary
  }
};

}  // namespace

TEST(ShortCommandName, ShortensLongWords) {
  EXPECT_EQ(ShortCommandName(31), "Del line right");
  EXPECT_EQ(ShortCommandName(106), "Tog insert mode");
  EXPECT_EQ(ShortCommandName(215), "Compile cur win");
  EXPECT_EQ(ShortCommandName(0), "Char left");
  EXPECT_EQ(ShortCommandName(219), "");
}

TEST_F(SheetFixture, EachKeyShowsWhatItRunsAloneInItsLayer) {
  std::string html = KeySheetHtml(t, title);
  // Every key in every layer: the label is the short name of every command
  // its keystroke runs alone.
  std::map<std::string, std::vector<int>> alone;
  for (int code = 0; code < kCommandCount; ++code)
    for (const KeySlot* s : {&t[code].Primary, &t[code].Secondary})
      if (!s->Keys.empty() && (s == &t[code].Primary || s->Keys.view() != t[code].Primary.Keys.view()))
        alone[s->Keys.str()].push_back(code);
  int labelled = 0;
  for (int i = 0; i < kSheetKeyCount; ++i) {
    const SheetKey& key = kSheetKeys[i];
    if (key.Name[0] == '\0') continue;
    for (int layer = 0; layer < kLayerCount; ++layer) {
      std::string g = KeyGroup(html, std::regex_replace(key.Name, std::regex("\""), "&quot;"),
                               LayerTitle(layer));
      SCOPED_TRACE(std::string(LayerPrefix(layer)) + key.Name);
      ASSERT_FALSE(g.empty());
      std::string want;
      auto it = alone.find(StrokeBytes(KeyStroke(key, layer, false)));
      if (it != alone.end())
        for (int code : it->second) want += (want.empty() ? "" : " / ") + ShortCommandName(code);
      if (!want.empty()) {
        EXPECT_EQ(Label(g), want);
        EXPECT_TRUE(HasClass(g, "bound"));
        ++labelled;
      }
    }
  }
  // F1, PgDn on the grey key and the keypad, Ctrl+C, <, Alt+X, Ctrl+K.
  EXPECT_EQ(labelled, 7 + 1);
  EXPECT_TRUE(HasClass(KeyGroup(html, "F7", "Plain"), "free"));
  EXPECT_TRUE(HasClass(KeyGroup(html, "1", "Ctrl"), "none"));
  EXPECT_EQ(Label(KeyGroup(html, ",", "Shift")), "Find next");
  // Nothing outside printable ASCII, and the markup character escaped.
  for (char c : html) ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
  EXPECT_NE(html.find("data-keys=\"&lt;\""), std::string::npos);
}

TEST_F(SheetFixture, CollisionsAreThoseOfTheCheckOnBothSides) {
  std::string html = KeySheetHtml(t, title);
  CommandSet copy;
  std::copy(std::begin(t), std::end(t), std::begin(copy));
  std::vector<Collision> found = FindConflicts(copy, keydata::ConflictScope::EveryCommand);
  ASSERT_EQ(found.size(), 2u);  // Copy block begins Begin block and End block
  std::string k = KeyGroup(html, "k", "Ctrl");
  EXPECT_TRUE(HasClass(k, "collide"));
  EXPECT_TRUE(HasClass(k, "prefix"));
  EXPECT_NE(k.find("data-collision=\"1\""), std::string::npos);
  EXPECT_NE(k.find("href=\"#seq-10b\""), std::string::npos);
  // The prefix table holds all three, each marked, and the list both pairs.
  size_t table = html.find("<table id=\"seq-10b\">");
  ASSERT_NE(table, std::string::npos);
  std::string rows = html.substr(table, html.find("</table>", table) - table);
  for (const char* name : {"Begin block", "End block", "Copy block"})
    EXPECT_NE(rows.find("data-collision=\"1\"><td class=\"k\">" +
                        std::string(std::string(name) == "Copy block"    ? "(alone)"
                                    : name == std::string("Begin block") ? "B"
                                                                         : "K") +
                        "</td><td>" + name),
              std::string::npos)
        << name;
  size_t list = html.find("<h2 id=\"collisions\">");
  ASSERT_NE(list, std::string::npos);
  std::string collisions = html.substr(list);
  EXPECT_NE(collisions.find(
                "Copy block (primary)</td><td class=\"k\">&lt;CtrlK&gt;</td><td>begins</td><td>Begin block"),
            std::string::npos);
  EXPECT_NE(collisions.find("<td>begins</td><td>End block"), std::string::npos);
  // Nothing else collides: the free keys and the rest are not marked.
  EXPECT_FALSE(HasClass(KeyGroup(html, "F1", "Plain"), "collide"));
  std::regex marked("<g class=\"[^\"]*collide");
  EXPECT_EQ(std::distance(std::sregex_iterator(html.begin(), html.end(), marked), std::sregex_iterator()), 1);
  // Without collisions, no list and no mark.
  Bind(t, 56, "<CtrlK>C");
  std::string clean = KeySheetHtml(t, title);
  EXPECT_EQ(clean.find("data-collision"), std::string::npos);
  EXPECT_FALSE(std::regex_search(clean, marked));
  EXPECT_EQ(clean.find("id=\"collisions\""), std::string::npos);
}

TEST_F(SheetFixture, EnhancedOnlyKeysAndKeysNotOnTheDrawing) {
  std::string plain = KeySheetHtml(t, title);
  std::string f11 = KeyGroup(plain, "F11", "Plain");
  EXPECT_TRUE(HasClass(f11, "enh"));
  EXPECT_EQ(Label(f11), "");
  // Without the Enhanced reader <F11> is a sequence no key makes; so is
  // <Ctrl0> with either reader.
  size_t lost = plain.find("<h2 id=\"elsewhere\">");
  ASSERT_NE(lost, std::string::npos);
  EXPECT_NE(plain.find("&lt;F11&gt;</td><td>Set undo limit", lost), std::string::npos);
  EXPECT_NE(plain.find("&lt;Ctrl0&gt;</td><td>Find pattern", lost), std::string::npos);

  title.Enhanced = true;
  std::string enh = KeySheetHtml(t, title);
  EXPECT_EQ(Label(KeyGroup(enh, "F11", "Plain")), "Set undo limit");
  EXPECT_EQ(enh.find("&lt;F11&gt;</td><td>Set undo limit"), std::string::npos);
  EXPECT_NE(enh.find("&lt;Ctrl0&gt;</td><td>Find pattern"), std::string::npos);
  // With the Enhanced reader the grey PgDn is a key of its own, free here.
  EXPECT_TRUE(HasClass(KeyGroup(enh, "PgDn", "Plain"), "free"));
  EXPECT_EQ(Label(KeyGroup(enh, "KpPgDn", "Plain")), "Page down");
  EXPECT_EQ(Label(KeyGroup(plain, "PgDn", "Plain")), "Page down");
  // The title names the file, its version and the date.
  EXPECT_NE(enh.find("<title>KV.EXE v4.52 key sheet</title>"), std::string::npos);
  EXPECT_NE(enh.find("2026-12-20"), std::string::npos);
  EXPECT_NE(enh.find("Enhanced 101/102-key keyboard"), std::string::npos);
}

// ---- voltkeys --sheet as a whole run ----

namespace {

OptionRun Sheet(const std::string& dir, std::vector<std::string> args) {
  return RunVoltkeysOptions(dir, args);
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(SheetOption, WritesTheSheetOfKvExe) {
  TempDir d;
  WriteFile(d / "KV.EXE", SimpleExe(MakeList({{"\x0b"
                                               "B",
                                               52},
                                              {"\x0b", 56},
                                              {std::string("\0\x3b", 2), 50}})));
  std::string before = ReadFile(d / "KV.EXE");
  setenv("SOURCE_DATE_EPOCH", "1797724800", 1);  // 2026-12-20
  OptionRun r = Sheet(d.path, {"--sheet", d / "keys.html"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  std::string html = ReadFile(d / "keys.html");
  EXPECT_NE(html.find("2026-12-20"), std::string::npos);
  EXPECT_EQ(Label(KeyGroup(html, "F1", "Plain")), "Show help summary");
  EXPECT_TRUE(HasClass(KeyGroup(html, "k", "Ctrl"), "collide"));
  EXPECT_EQ(ReadFile(d / "KV.EXE"), before);
  EXPECT_EQ(Sorted(ListDir(d.path)), (std::vector<std::string>{"KV.EXE", "keys.html"}));
  // The same input gives the same bytes; --enhanced gives the other reader.
  OptionRun again = Sheet(d.path, {"--sheet", d / "again.html"});
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(ReadFile(d / "again.html"), html);
  OptionRun enh = Sheet(d.path, {"--enhanced", "--sheet=" + (d / "enh.html")});
  EXPECT_EQ(enh.code, 0);
  EXPECT_NE(ReadFile(d / "enh.html").find("Enhanced 101/102-key keyboard"), std::string::npos);
  // Another directory's KV.EXE, named in the title as given.
  TempDir elsewhere;
  OptionRun other = Sheet(elsewhere.path, {"--sheet", "s.html", "--exe", d / "KV.EXE"});
  EXPECT_EQ(other.code, 0) << other.err;
  std::string named = ReadFile(elsewhere / "s.html");
  EXPECT_NE(named.find("<h1>" + (d / "KV.EXE") + " v4.52 "), std::string::npos);
  EXPECT_EQ(Label(KeyGroup(named, "F1", "Plain")), "Show help summary");
  unsetenv("SOURCE_DATE_EPOCH");
}

TEST(SheetOption, RefusalsAndErrors) {
  TempDir d;
  struct Case {
    const char* exe;  // KV.EXE to put there, or nullptr
    std::vector<std::string> args;
    const char* epoch;
    int code;
    const char* err;  // first line of stderr
  };
  std::string good = SimpleExe(
      MakeList({{"\x0b"
                 "B",
                 52}}));
  std::string no_marker(5000, 'x');
  std::vector<Case> cases = {
      {nullptr, {"--sheet", "s.html"}, nullptr, 2, "voltkeys: Executable file KV.EXE not found"},
      {"nomarker",
       {"--sheet", "s.html"},
       nullptr,
       2,
       "voltkeys: KV.EXE: Unable to locate keyboard installation area"},
      {"good",
       {"--sheet", "no/such/dir/s.html"},
       nullptr,
       2,
       "voltkeys: no/such/dir/s.html: No such file or directory; nothing was written"},
      {"good",
       {"--sheet", "s.html"},
       "yesterday",
       2,
       "voltkeys: SOURCE_DATE_EPOCH is not a number of seconds: yesterday"},
      {"good", {"--sheet"}, nullptr, 2, "voltkeys: --sheet needs FILE"},
      {"good",
       {"--enhanced"},
       nullptr,
       2,
       "voltkeys: --enhanced goes only with --map or --sheet or --free or --describe"},
      {"good", {"--sheet", "s.html", "MINE"}, nullptr, 2, "voltkeys: unexpected argument MINE after --sheet"},
      {"good",
       {"--sheet", "s.html", "--layout", "se"},
       nullptr,
       2,
       "voltkeys: --layout se is none of us, uk, de, fr"},
      {"good",
       {"--sheet", "KV.EXE"},
       nullptr,
       2,
       "voltkeys: KV.EXE is read by this run; nothing was written"},
      {"good",
       {"--sheet", "kv.exe"},
       nullptr,
       2,
       "voltkeys: kv.exe is read by this run; nothing was written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    std::string cmd = "rm -rf '" + d.path + "'/*";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    if (c.exe) WriteFile(d / "KV.EXE", std::string(c.exe) == "good" ? good : no_marker);
    if (c.epoch) setenv("SOURCE_DATE_EPOCH", c.epoch, 1);
    OptionRun r = Sheet(d.path, c.args);
    unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(r.code, c.code);
    if (c.err) {
      EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err) << r.err;
    }
    EXPECT_FALSE(FileExists(d / "s.html"));
    for (const std::string& f : ListDir(d.path)) EXPECT_EQ(f, "KV.EXE");
    if (c.exe && std::string(c.exe) == "good") {
      EXPECT_EQ(ReadFile(d / "KV.EXE"), good);
    }
  }
  // A link to KV.EXE is KV.EXE too.
  ASSERT_EQ(symlink("KV.EXE", (d / "page.html").c_str()), 0);
  OptionRun r = Sheet(d.path, {"--sheet", "page.html"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "voltkeys: page.html is read by this run; nothing was written\n");
  EXPECT_EQ(ReadFile(d / "KV.EXE"), good);
}

// A file that cannot be written whole (the file size limit, as a full disk
// would) leaves neither the sheet nor a part of it.
TEST(SheetOption, WriteFailureLeavesNothing) {
  TempDir d;
  WriteFile(d / "KV.EXE", SimpleExe(MakeList({{"\x0b"
                                               "B",
                                               52}})));
  WriteFile(d / "s.html", "old sheet");
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  OptionRun r = Sheet(d.path, {"--sheet", "s.html"});
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "voltkeys: s.html: File too large; nothing was written\n");
  EXPECT_EQ(ReadFile(d / "s.html"), "old sheet");
  EXPECT_EQ(Sorted(ListDir(d.path)), (std::vector<std::string>{"KV.EXE", "s.html"}));
}

// ---- the national layouts ----

namespace {

const LaidKey* Laid(const std::vector<LaidKey>& keys, const std::string& us_name) {
  for (const LaidKey& k : keys)
    if (us_name == k.Key.Name) return &k;
  return nullptr;
}

}  // namespace

// The US layout is the keyboard table itself; the others move characters
// and Ctrl letters with their labels and keep every extended keystroke on
// its key.
TEST(SheetLayouts, CharactersMoveAndScanCodesStay) {
  std::vector<LaidKey> us = LayoutKeys(SheetLayout::Us);
  ASSERT_EQ(us.size(), static_cast<size_t>(kSheetKeyCount));
  for (int i = 0; i < kSheetKeyCount; ++i) {
    EXPECT_STREQ(us[i].Key.Name, kSheetKeys[i].Name);
    EXPECT_EQ(us[i].Cap, kSheetKeys[i].Cap);
    for (int layer = 0; layer < kLayerCount; ++layer) {
      EXPECT_EQ(us[i].Key.Classic[layer], kSheetKeys[i].Classic[layer]);
      EXPECT_EQ(us[i].Key.Enhanced[layer], kSheetKeys[i].Enhanced[layer]);
    }
  }
  struct Case {
    SheetLayout layout;
    const char* us_key;
    const char* cap;
    Stroke plain, shift, ctrl, alt;  // with the console reader
  };
  const Stroke N = kNoStroke;
  std::vector<Case> cases = {
      {SheetLayout::De, "y", "Z", CharStroke('z'), CharStroke('Z'), CharStroke(26), ExtStroke(21)},
      {SheetLayout::De, "z", "Y", CharStroke('y'), CharStroke('Y'), CharStroke(25), ExtStroke(44)},
      {SheetLayout::De, "[", "\x9A", CharStroke(0x81), CharStroke(0x9A), CharStroke(27), N},
      {SheetLayout::De, "`", "^ \xF8", N, CharStroke(0xF8), N, N},  // ^ is a dead key
      {SheetLayout::De, "/", "- _", CharStroke('-'), CharStroke('_'), N, N},
      {SheetLayout::De, "102nd", "< >", CharStroke('<'), CharStroke('>'), N, N},
      {SheetLayout::Fr, "q", "A", CharStroke('a'), CharStroke('A'), CharStroke(1), ExtStroke(16)},
      {SheetLayout::Fr, "a", "Q", CharStroke('q'), CharStroke('Q'), CharStroke(17), ExtStroke(30)},
      {SheetLayout::Fr, ";", "M", CharStroke('m'), CharStroke('M'), CharStroke(13), N},
      {SheetLayout::Fr, "m", ", ?", CharStroke(','), CharStroke('?'), N, ExtStroke(50)},
      {SheetLayout::Fr, "2", "\x82 2", CharStroke(0x82), CharStroke('2'), ExtStroke(3), ExtStroke(121)},
      {SheetLayout::Uk, "3", "3 \x9C", CharStroke('3'), CharStroke(0x9C), N, ExtStroke(122)},
      {SheetLayout::Uk, "\\", "# ~", CharStroke('#'), CharStroke('~'), CharStroke(28), N},
      {SheetLayout::Uk, "q", "Q", CharStroke('q'), CharStroke('Q'), CharStroke(17), ExtStroke(16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(LayoutName(c.layout)) + " " + c.us_key);
    std::vector<LaidKey> keys = LayoutKeys(c.layout);
    EXPECT_EQ(keys.size(), static_cast<size_t>(kSheetKeyCount + 1));  // the 102nd key
    const LaidKey* k = Laid(keys, c.us_key);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->Cap, c.cap);
    EXPECT_EQ(k->Key.Classic[kLayerPlain], c.plain);
    EXPECT_EQ(k->Key.Classic[kLayerShift], c.shift);
    EXPECT_EQ(k->Key.Classic[kLayerCtrl], c.ctrl);
    EXPECT_EQ(k->Key.Classic[kLayerAlt], c.alt);
    // Every key keeps its place; only the left Shift makes room.
    if (const LaidKey* u = Laid(us, c.us_key)) {
      EXPECT_EQ(k->Key.X, u->Key.X);
      EXPECT_EQ(k->Key.Y, u->Key.Y);
    }
  }
  // In every layout each keystroke of the keys is made by one key only,
  // except those the US table makes twice (Enter and the keypad's, ...),
  // and no two keys overlap.
  for (SheetLayout layout : {SheetLayout::Uk, SheetLayout::De, SheetLayout::Fr}) {
    SCOPED_TRACE(LayoutName(layout));
    std::vector<LaidKey> keys = LayoutKeys(layout);
    for (size_t i = 0; i < keys.size(); ++i)
      for (size_t j = i + 1; j < keys.size(); ++j) {
        const SheetKey& a = keys[i].Key;
        const SheetKey& b = keys[j].Key;
        EXPECT_TRUE(a.X + a.W <= b.X || b.X + b.W <= a.X || a.Y + a.H <= b.Y || b.Y + b.H <= a.Y)
            << keys[i].Cap << " and " << keys[j].Cap;
      }
    std::map<Stroke, int> made, us_made;
    for (const LaidKey& k : keys)
      for (int layer = 0; layer < kLayerCount; ++layer) ++made[k.Key.Enhanced[layer]];
    for (int i = 0; i < kSheetKeyCount; ++i)
      for (int layer = 0; layer < kLayerCount; ++layer) ++us_made[kSheetKeys[i].Enhanced[layer]];
    for (const auto& [s, n] : made)
      if (s != kNoStroke && !(s & 0x200)) {
        EXPECT_LE(n, std::max(us_made[s], 2)) << s;
      }
    // Every extended keystroke of the US table is made here just as often.
    for (const auto& [s, n] : us_made)
      if (s & 0x200) {
        EXPECT_EQ(made[s], n) << s;
      }
  }
  SheetLayout l;
  EXPECT_TRUE(ParseSheetLayout("de", &l));
  EXPECT_EQ(l, SheetLayout::De);
  EXPECT_TRUE(ParseSheetLayout("Uk", &l));  // in any case
  EXPECT_EQ(l, SheetLayout::Uk);
  EXPECT_FALSE(ParseSheetLayout("se", &l));
  EXPECT_FALSE(ParseSheetLayout("d", &l));
  EXPECT_FALSE(ParseSheetLayout("de ", &l));
}

TEST_F(SheetFixture, PrintableKeysTypeTheirCharacterAndLayoutsMoveLabels) {
  Bind(t, 104, "z");  // Show system info on the plain z
  std::string us = KeySheetHtml(t, title);
  EXPECT_TRUE(HasClass(KeyGroup(us, "a", "Plain"), "types"));
  EXPECT_FALSE(HasClass(KeyGroup(us, "a", "Plain"), "free"));
  EXPECT_TRUE(HasClass(KeyGroup(us, "1", "Shift"), "types"));
  EXPECT_TRUE(HasClass(KeyGroup(us, "F7", "Plain"), "free"));
  EXPECT_TRUE(HasClass(KeyGroup(us, "a", "Ctrl"), "free"));
  EXPECT_EQ(Label(KeyGroup(us, "z", "Plain")), "Show system info");
  EXPECT_EQ(us.find("The key-map text is not affected"), std::string::npos);

  title.Layout = SheetLayout::De;
  std::string de = KeySheetHtml(t, title);
  EXPECT_EQ(Label(KeyGroup(de, "y", "Plain")), "Show system info");
  EXPECT_EQ(Label(KeyGroup(de, "z", "Plain")), "");
  EXPECT_TRUE(HasClass(KeyGroup(de, "z", "Plain"), "types"));
  EXPECT_NE(KeyGroup(de, "y", "Plain").find("data-cap=\"Z\""), std::string::npos);
  EXPECT_NE(KeyGroup(de, "y", "Alt").find("<title>Alt+Z &lt;AltY&gt;"), std::string::npos);
  EXPECT_NE(de.find("German (QWERTZ) layout"), std::string::npos);
  EXPECT_NE(de.find("The key-map text is not affected"), std::string::npos);
  EXPECT_NE(de.find("&lt;AltY&gt; is Alt with the key labelled Z here"), std::string::npos);
  // < is on the key beside the left Shift, and with it Find next.
  EXPECT_EQ(Label(KeyGroup(de, "102nd", "Plain")), "Find next");
  EXPECT_EQ(Label(KeyGroup(de, ",", "Shift")), "");
  // The map from a key-map text: the title names it.
  title.Source = "mine.txt";
  std::string named = KeySheetHtml(t, title);
  EXPECT_NE(named.find("<h1>mine.txt v4.52 "), std::string::npos);
  EXPECT_NE(named.find("Key sheet of mine.txt on KV.EXE version 4.52"), std::string::npos);
  EXPECT_NE(named.find("<title>mine.txt v4.52 key sheet</title>"), std::string::npos);
}

// With a base map, the keys whose sequences differ from it are marked, the
// ones that lost their command included, and so are the rows of the prefix
// tables; the legend says what the mark means.
TEST_F(SheetFixture, KeysThatDifferFromTheBaseAreMarked) {
  CommandSet base;
  std::copy(std::begin(t), std::end(t), std::begin(base));
  Bind(base, 50, "<F2>");              // Show help summary: F1 here
  Bind(base, 53, "<CtrlK>K", "<F5>");  // End block had F5 as well
  Bind(base, 54, "<CtrlK>H");          // Hide block: none here
  Bind(base, 52, "<CtrlK>X");          // Begin block: <CtrlK>B here
  title.Base = &base;
  title.BaseName = "KV.ORG";
  std::string html = KeySheetHtml(t, title);
  for (auto [key, layer, changed] : {std::tuple{"F1", "Plain", true},
                                     {"F2", "Plain", true},
                                     {"F5", "Plain", true},
                                     {"k", "Ctrl", true},
                                     {"F3", "Plain", false},
                                     {"PgDn", "Plain", false},
                                     {"c", "Ctrl", false}}) {
    SCOPED_TRACE(std::string(layer) + " " + key);
    std::string g = KeyGroup(html, key, layer);
    ASSERT_FALSE(g.empty());
    EXPECT_EQ(HasClass(g, "changed"), changed);
    EXPECT_EQ(g.find("data-changed=\"1\"") != std::string::npos, changed);
    EXPECT_EQ(g.find("differs from KV.ORG") != std::string::npos, changed);
  }
  EXPECT_NE(html.find("<li class=\"changed\"><i class=\"sw changed\"></i>differs from KV.ORG</li>"),
            std::string::npos);
  EXPECT_NE(html.find("compared with KV.ORG"), std::string::npos);
  // In the table of Ctrl+K only what differs: End block's <CtrlK>K is the same.
  // (a row that collides keeps the collision's colour, and is marked all the same)
  std::regex changed_row("<tr[^>]* data-changed=\"1\"><td class=\"k\">([^<]*)</td><td>([^<]*)<");
  std::vector<std::string> rows;
  for (std::sregex_iterator it(html.begin(), html.end(), changed_row), end; it != end; ++it)
    rows.push_back((*it)[1].str() + " " + (*it)[2].str());
  EXPECT_EQ(rows, std::vector<std::string>{"B Begin block"});

  // Without a base nothing is marked and the legend has no such entry.
  title.Base = nullptr;
  std::string plain = KeySheetHtml(t, title);
  EXPECT_EQ(plain.find("data-changed=\"1\""), std::string::npos);
  EXPECT_EQ(plain.find("class=\"sw changed\""), std::string::npos);
}
