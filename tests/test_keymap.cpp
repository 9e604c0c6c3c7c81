// The key-map options of voltkeys (--list, --check, --which, --export,
// --import, --diff, --map) as whole command-line runs on KV.EXE files made
// by the generator, and the key-map text under a round-trip property test.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "apps/keymap_cli.h"
#include "apps/options_voltkeys.h"
#include "keyinst/installer.h"
#include "keydata/keylist.h"
#include "keydata/keymap.h"
#include "keydata/keymaptext.h"
#include "keydata/keytext.h"
#include "base/nearest.h"
#include "pc/cp437.h"
#include "term/batch.h"
#include "tests/optionrun.h"
#include "tests/harness.h"
#include "tools/kvexe.h"

using namespace testing_kv;
using keydata::CommandSet;

namespace {

// The assignments of the fixture KV.EXE, as the generator reads them.
const char kClean[] =
    "0   <Lft>      <CtrlS>   # Character left\n"
    "1   <Rgt>      <CtrlD>   # Character right\n"
    "5   <Dn>                 # Line down\n"
    "52  <CtrlK>B   <F7>      # Begin block\n"
    "53  <CtrlK>K             # End block\n"
    "193 <AltF10>             # No action: not on the screen\n"
    "219 <CtrlF10>            # no name\n";

// The same with collisions: Line down's <CtrlK> begins both block keys,
// End block's secondary equals Begin block's <F7>.
const char kColliding[] =
    "0   <Lft>      <CtrlS>\n"
    "5   <CtrlK>\n"
    "52  <CtrlK>B   <F7>\n"
    "53  <CtrlK>K   <F7>\n";

const char kHelpText[] =
    "@0\r\nLeft is \x10"
    "0.\r\n@52\r\nBlock with \x10"
    "52.\r\n";

std::string ExeOf(const char* assignments, uint16_t area_length = 1024) {
  keydata::KeyList list;
  std::string error;
  EXPECT_TRUE(tools::ParseAssignments(assignments, &list, &error)) << error;
  return SimpleExe(list, area_length);
}

using Line = OptionRun;

Line Voltkeys(const std::string& dir, const std::vector<std::string>& args) {
  return RunVoltkeysOptions(dir, args);
}

std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> v;
  size_t at = 0;
  while (at < s.size()) {
    size_t end = s.find('\n', at);
    if (end == std::string::npos) end = s.size();
    v.push_back(s.substr(at, end - at));
    at = end + 1;
  }
  return v;
}

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// A directory with a KV.EXE and KV.TXT, and a snapshot of its files.
struct Editor {
  TempDir dir;
  explicit Editor(const char* assignments = kClean, uint16_t area_length = 1024) {
    WriteFile(dir / "KV.EXE", ExeOf(assignments, area_length));
    WriteFile(dir / "KV.TXT", kHelpText);
  }
  std::string operator/(const std::string& name) const { return dir / name; }
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : ListDir(dir.path)) files[name] = ReadFile(dir / name);
    return files;
  }
  Line Run(std::vector<std::string> args) const { return Voltkeys(dir.path, args); }
};

// The keys of the KV.EXE in dir, decoded, as the data functions see them.
void TableOf(const std::string& exe_bytes, CommandSet& table) {
  size_t at = exe_bytes.find(keydata::kMarker);
  ASSERT_NE(at, std::string::npos);
  keydata::KeyList list{};
  std::memcpy(list.data(), exe_bytes.data() + at + 28, keydata::kMaxAreaLength);
  keydata::InitCommandTable(table);
  keydata::DecodeKeyList(list, table);
}

struct Case {
  std::vector<std::string> args;
  int code;
  const char* out_first;  // the first line of stdout ("" for none)
  const char* err_first;  // the first line of stderr ("" for none)
};

void CheckCases(const Editor& e, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " [" + a + "]";
    SCOPED_TRACE(shown);
    auto before = e.Files();
    Line r = e.Run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(FirstLine(r.out), c.out_first);
    EXPECT_EQ(FirstLine(r.err), c.err_first);
    // None of these cases writes a file.
    EXPECT_EQ(e.Files(), before);
  }
}

}  // namespace

TEST(KeymapOptions, ListShowsTheScreensTextsAndTheUnshownCommands) {
  Editor e;
  Line r = e.Run({"--list"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 5u);
  // The columns of KVKEY.MAP, the first one wider by one: the longest
  // name ("Move to previous paragraph") fills 26 and is followed by a blank.
  EXPECT_EQ(lines[0], "Character left             <Lft>             <CtrlS>");
  EXPECT_EQ(lines[1], "Character right            <Rgt>             <CtrlD>");
  EXPECT_EQ(lines[2], "Word left");
  EXPECT_TRUE(Contains(r.out, "\nBegin block                <CtrlK>B          <F7>\n"));
  // 217 listed commands and 17 group breaks, then a break and the three unshown.
  EXPECT_EQ(lines.size(), 217u + 17 + 1 + 3);
  auto pad = [](std::string s, size_t n) {
    s.resize(std::max(s.size(), n), ' ');
    return s;
  };
  const std::string mark = "  (not on the assignment screen)";
  EXPECT_EQ(lines[lines.size() - 4], "");
  EXPECT_EQ(lines[lines.size() - 3], pad("No action", 27) + pad("<AltF10>", 36) + mark);
  EXPECT_EQ(lines[lines.size() - 2], pad("No action (main)", 63) + mark);
  EXPECT_EQ(lines.back(), pad("@219", 27) + pad("<CtrlF10>", 36) + mark);
}

// A key text that fills its column gets a wider column, never text run
// into the next one; KVKEY.MAP keeps its columns as they always were.
TEST(KeymapOptions, ListKeepsABlankBetweenColumnsAndTheMapItsLayout) {
  // Six Ctrl+Backspace keys: "<CtrlBks>" six times, 54 characters.
  Editor e("211 <CtrlBks><CtrlBks><CtrlBks><CtrlBks><CtrlBks><CtrlBks> <F3>\n0 <Lft> <F4>\n");
  Line r = e.Run({"--list"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string six;
  for (int i = 0; i < 6; ++i) six += "<CtrlBks>";
  EXPECT_TRUE(Contains(r.out, "\nMove to previous paragraph " + six + " <F3>\n")) << r.out;
  EXPECT_EQ(FirstLine(r.out), "Character left             <Lft>" + std::string(50, ' ') + "<F4>");
  ASSERT_EQ(e.Run({"--map"}).code, 0);
  std::string map = ReadFile(e / "KVKEY.MAP");
  EXPECT_TRUE(Contains(map, "\r\nMove to previous paragraph" + six + "<F3>" + std::string(14, ' ') + "\r\n"))
      << map;
}

TEST(KeymapOptions, ListJson) {
  Editor e;
  Line r = e.Run({"--list", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(r.out);
  EXPECT_EQ(doc["format"], 1);
  ASSERT_EQ(doc["commands"].size(), 220u);
  EXPECT_EQ(doc["commands"][0].dump(),
            "{\"code\":0,\"name\":\"Character left\",\"label\":\"Character left\",\"shown\":true,"
            "\"primary\":{\"text\":\"<Lft>\",\"keymap\":\"<Lft>\",\"hex\":\"004B\"},"
            "\"secondary\":{\"text\":\"<CtrlS>\",\"keymap\":\"<CtrlS>\",\"hex\":\"13\"}}");
  EXPECT_EQ(doc["commands"][219].dump(),
            "{\"code\":219,\"name\":null,\"label\":\"@219\",\"shown\":false,"
            "\"primary\":{\"text\":\"<CtrlF10>\",\"keymap\":\"<CtrlF10>\",\"hex\":\"0067\"},"
            "\"secondary\":null}");
  bool found = false;
  for (const nlohmann::ordered_json& c : doc["commands"])
    if (c["code"] == 52) found = c["primary"]["hex"] == "0B42" && c["secondary"]["keymap"] == "<F7>";
  EXPECT_TRUE(found);
}

TEST(KeymapOptions, JsonEscapesQuotesAndBackslashes) {
  Editor e("0 \"\\ \n");
  Line r = e.Run({"--list", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "\"text\": \"\\\"\\\\\",")) << r.out;
  EXPECT_EQ(nlohmann::json::parse(r.out)["commands"][0]["primary"]["text"], "\"\\");
}

TEST(KeymapOptions, CheckReportsEveryCollisionOnceWithBothSides) {
  Editor e(kColliding);
  Line r = e.Run({"--check"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              "\"Line down\" primary <CtrlK> is a prefix of \"Begin block\" primary <CtrlK>B",
                              "\"Line down\" primary <CtrlK> is a prefix of \"End block\" primary <CtrlK>K",
                              "\"End block\" secondary <F7> equals \"Begin block\" secondary <F7>",
                              "3 problems",
                          }));
}

TEST(KeymapOptions, CheckReportsDecodingLossesDuplicatesAndTheFit) {
  // A third entry for code 0, a code of 220, a damaged entry, a secondary
  // equal to its primary; AreaLength 9 cannot hold the list, which takes
  // 10 bytes once the update has dropped that secondary.
  keydata::KeyList list = MakeList(
      {{"a", 0}, {"b", 0}, {"c", 0}, {"d", 220}, {"eeeeeee", 1}, {"x", 2}, {"x", 2}});
  TempDir d;
  WriteFile(d / "KV.EXE", SimpleExe(list, 9));
  Line r = Voltkeys(d.path, {"--check"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{
                "key list byte 6: a third entry for \"Character left\" is dropped",
                "key list byte 9: an entry for command code 220 (no such command) is skipped",
                "key list byte 12: an entry of 7 keystroke bytes (six at most) is skipped",
                "\"Word left\" secondary x equals its own primary: an update drops it",
                "\"Character left\" primary a begins with the printable character a: the editor "
                "would run the command instead of typing it",
                "\"Character left\" secondary b begins with the printable character b: the editor "
                "would run the command instead of typing it",
                "\"Word left\" primary x begins with the printable character x: the editor "
                "would run the command instead of typing it",
                "the key list needs 10 bytes, KV.EXE has room for 9",
                "8 problems",
            }))
      << r.out;
}

TEST(KeymapOptions, CheckOfACleanMapSaysSo) {
  Editor e;
  Line r = e.Run({"--check"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "no problems; the key list takes 39 of the 1024 bytes of KV.EXE\n");
}

TEST(KeymapOptions, WhichTellsBoundShadowingAndShadowed) {
  Editor e(kColliding);
  struct W {
    const char* keys;
    int code;
    std::vector<std::string> out;
  };
  // As grep: 0 when the keys are bound or collide, 1 when they are free.
  const W cases[] = {
      {"<CtrlK>B",
       0,
       {"<CtrlK>B shadowed by \"Line down\" primary <CtrlK>",
        "<CtrlK>B bound to \"Begin block\" primary <CtrlK>B"}},
      {"<ctrlk>",
       0,
       {"<CtrlK> bound to \"Line down\" primary <CtrlK>", "<CtrlK> shadows \"Begin block\" primary <CtrlK>B",
        "<CtrlK> shadows \"End block\" primary <CtrlK>K"}},
      {"<CtrlK>BX",
       0,
       {"<CtrlK>BX shadowed by \"Line down\" primary <CtrlK>",
        "<CtrlK>BX shadowed by \"Begin block\" primary <CtrlK>B"}},
      {"<F9>", 1, {"<F9> is free"}},
      {"<x3C>", 1, {"<x3C> types the character <x3C>; no command's sequence is or begins with it"}},
  };
  for (const W& c : cases) {
    SCOPED_TRACE(c.keys);
    Line r = e.Run({"--which", c.keys});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(Lines(r.out), c.out);
    EXPECT_EQ(r.err, "");
  }
}

// --which takes the whole argument as one sequence, as people type it, and
// names a bound sequence that differs from a free one only in a Ctrl.
TEST(KeymapOptions, WhichReadsSpelledKeysAndNamesTheCtrlTwinOfAFreeOne) {
  Editor e;
  const std::string begin = "<CtrlK>B bound to \"Begin block\" primary <CtrlK>B";
  struct W {
    const char* keys;
    std::string out;
  };
  const W cases[] = {
      {"Ctrl+K B", begin},
      {"ctrl+k   B", begin},
      {"^KB", begin},
      {"<CtrlK>B", begin},
      {"Left", "<Lft> bound to \"Character left\" primary <Lft>"},
      {"<Right>", "<Rgt> bound to \"Character right\" primary <Rgt>"},
      {"Ctrl+S", "<CtrlS> bound to \"Character left\" secondary <CtrlS>"},
      {"<CtrlK><CtrlB>", "<CtrlK><CtrlB> is free; <CtrlK>B (Begin block) differs only in the letter's Ctrl"},
      {"Ctrl+K Ctrl+B", "<CtrlK><CtrlB> is free; <CtrlK>B (Begin block) differs only in the letter's Ctrl"},
      {"s",
       "s types the character s; no command's sequence is or begins with it; <CtrlS> (Character left) "
       "differs only in the letter's Ctrl"},
      {"<CtrlK>b", begin},  // after a prefix a letter is what the recorder stores
      {"<CtrlK>BX", "<CtrlK>BX shadowed by \"Begin block\" primary <CtrlK>B"},
      {"<CtrlB><CtrlB>", "<CtrlB><CtrlB> is free"},
      {"Enter", "<CtrlM> is free"},
  };
  for (const W& c : cases) {
    SCOPED_TRACE(c.keys);
    Line r = e.Run({"--which", c.keys});
    EXPECT_EQ(Lines(r.out), std::vector<std::string>{c.out});
    EXPECT_EQ(r.err, "");
  }
}

TEST(KeymapOptions, KeyNamesListsEveryNameWithItsBytesAndAliases) {
  Editor e;
  Line r = e.Run({"--key-names"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 1u + keydata::KeyNames().size());
  EXPECT_EQ(lines[0], "NAME      BYTES  ALSO");
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("Null      00     ^@"));
  EXPECT_TRUE(has("CtrlH     08     ^H Backspace Bks"));
  EXPECT_TRUE(has("CtrlM     0D     ^M Enter"));
  EXPECT_TRUE(has("Esc       1B     ^[ Ctrl[ Escape"));
  EXPECT_TRUE(has("F1        00 3B"));
  EXPECT_TRUE(has("Lft       00 4B  Left"));
  EXPECT_TRUE(has("CtExPgDn  00 DA  CtrlExPageDown"));
  // Every line's names read back as its bytes.
  for (size_t i = 1; i < lines.size(); ++i) {
    // The columns: NAME to 10, BYTES to 17, then ALSO.
    std::string name, word, keys, want;
    std::istringstream(lines[i].substr(0, 10)) >> name;
    for (std::istringstream h(lines[i].substr(10, 7)); h >> word;)
      want += static_cast<char>(std::stoi(word, nullptr, 16));
    ASSERT_EQ(keydata::ReadKeyText("<" + name + ">", &keys), keydata::KeyTextFault::None) << lines[i];
    EXPECT_EQ(keys, want) << lines[i];
    for (std::istringstream also(lines[i].size() > 17 ? lines[i].substr(17) : ""); also >> word;) {
      std::string text = word[0] == '^' ? word : "<" + word + ">";
      ASSERT_EQ(keydata::ReadKeyText(text, &keys), keydata::KeyTextFault::None) << lines[i];
      EXPECT_EQ(keys, want) << lines[i] << " " << word;
    }
  }
}

TEST(KeymapOptions, ExportIsTheKeyMapTextAndGoesToAFileWhole) {
  Editor e;
  Line r = e.Run({"--export"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  EXPECT_EQ(lines[4], "Character left = <Lft> <CtrlS>");
  EXPECT_TRUE(Contains(r.out, "\nBegin block = <CtrlK>B <F7>\nEnd block = <CtrlK>K\n"));
  EXPECT_TRUE(Contains(r.out, "\n# not on the assignment screen\nNo action = <AltF10>\n@219 = <CtrlF10>\n"));
  EXPECT_TRUE(Contains(r.out, "\nWord left = none\n"));
  // Every command appears exactly once.
  int commands = 0;
  for (const std::string& l : lines) commands += !l.empty() && l[0] != '#';
  EXPECT_EQ(commands, 220);

  Line f = e.Run({"--export", e / "map.txt"});
  ASSERT_EQ(f.code, 0) << f.err;
  EXPECT_EQ(f.out, "");
  EXPECT_EQ(ReadFile(e / "map.txt"), r.out);
}

TEST(KeymapOptions, ExportToAFileThatCannotBeWrittenFails) {
  Editor e;
  Line r = e.Run({"--export", e / "no-such-dir/map.txt"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            "voltkeys: " + e / "no-such-dir/map.txt" + ": No such file or directory; nothing was written\n");
}

TEST(KeymapOptions, ExportToAFullDiskLeavesTheOldFile) {
  // A file-size limit is a real short write: the replacement is dropped.
  Editor e;
  WriteFile(e / "map.txt", "old\n");
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit lim = {100, 100};
    setrlimit(RLIMIT_FSIZE, &lim);
    signal(SIGXFSZ, SIG_IGN);
    Line r = Voltkeys(e.dir.path, {"--export", e / "map.txt"});
    _exit(r.code == 2 && r.err == "voltkeys: " + e / "map.txt" + ": File too large; nothing was written\n"
              ? 0
              : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(e / "map.txt"), "old\n");
  EXPECT_EQ(ListDir(e.dir.path).size(), 3u);  // no temporary file left
}

TEST(KeymapOptions, ImportUpdatesAsWDoes) {
  Editor e;
  WriteFile(e / "edit.txt", "  begin   BLOCK =  <f9>   <ctrlk>b \r\n# a comment\n\nLine up = <Up>\n");
  std::string exe_before = ReadFile(e / "KV.EXE");
  Line r = e.Run({"--import", e / "edit.txt"});
  ASSERT_EQ(r.code, 0) << r.err;
  // What changed, in the lines of --dry-run, and what was written.
  EXPECT_EQ(r.out, "--- KV.EXE\n+++ " + e / "edit.txt" +
                       "\n"
                       "-Line up = none\n+Line up = <Up>\n"
                       "-Begin block = <CtrlK>B <F7>\n+Begin block = <F9> <CtrlK>b\n"
                       "2 commands changed; wrote KVKEYF.ILE, KV.EXE's key area, KV.HLP\n");
  EXPECT_EQ(r.err, "");
  CommandSet table;
  std::string exe = ReadFile(e / "KV.EXE");
  TableOf(exe, table);
  EXPECT_EQ(table[52].Primary.Keys.str(), std::string("\0C", 2));  // <F9>
  EXPECT_EQ(table[52].Secondary.Keys.str(),
            "\x0B"
            "b");  // a character stays as written
  EXPECT_EQ(table[4].Primary.Keys.str(), std::string("\0H", 2));
  EXPECT_EQ(table[0].Primary.Keys.str(), std::string("\0K", 2));  // not in the text: kept
  EXPECT_EQ(table[219].Primary.Keys.str(), std::string("\0g", 2));
  // Only the area changed, and the key file holds the same list.
  ASSERT_EQ(exe.size(), exe_before.size());
  size_t area = exe_before.find(keydata::kMarker) + 28;
  EXPECT_EQ(exe.substr(0, area), exe_before.substr(0, area));
  EXPECT_EQ(exe.substr(area + 1024), exe_before.substr(area + 1024));
  std::string key_file = ReadFile(e / "KVKEYF.ILE");
  ASSERT_EQ(key_file.size(), 1025u);
  EXPECT_EQ(key_file.substr(0, 1024), exe.substr(area, 1024));
  std::string help = ReadFile(e / "KV.HLP");
  EXPECT_TRUE(Contains(help, "Block with \x02<F9>\x03.")) << help.substr(1320);
}

TEST(KeymapOptions, ImportWithANameWritesNameKeyAndNameHlp) {
  Editor e;
  WriteFile(e / "edit.txt", "Line up = <Up>\n");
  Line r = e.Run({"--import", e / "edit.txt", "MINE"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(FileExists(e / "MINE.KEY"));
  EXPECT_TRUE(FileExists(e / "MINE.HLP"));
  EXPECT_FALSE(FileExists(e / "KVKEYF.ILE"));
  EXPECT_FALSE(FileExists(e / "KV.HLP"));
}

TEST(KeymapOptions, ImportRefusesBadTextsWithFileAndLineAndWritesNothing) {
  Editor e;
  struct Bad {
    std::string text;
    std::vector<std::string> err;  // after "FILE:"
  };
  const Bad cases[] = {
      {"Line up = <Up>\nNo such command = <F1>\n", {"2: unknown command name \"No such command\""}},
      {"Line up = <Upp>\n", {"1: unknown key name <Upp>; did you mean <Up>?"}},
      {"Hide blok display = <F1>\n",
       {"1: unknown command name \"Hide blok display\"; did you mean \"Hide block display\"?"}},
      {"Line up = \"Ctrl+K Ctrl+Hoem\"\n", {"1: Ctrl+Hoem: no key is named Hoem; did you mean Ctrl+Home?"}},
      {"Line up = <Qwerty>\n", {"1: unknown key name <Qwerty>"}},  // nothing near: no guess
      // A '<' without its '>', and raw control characters, are no keys.
      {"Begin block = <CtrlK\n", {"1: a '<' without its '>' in <CtrlK (a '<' key is <x3C>)"}},
      {"Begin block = <F9\n", {"1: a '<' without its '>' in <F9 (a '<' key is <x3C>)"}},
      {"Begin block = a<b<F1>\n", {"1: a '<' without its '>' in <b (a '<' key is <x3C>)"}},
      {"Begin block = <>\n", {"1: unknown key name <>"}},
      {std::string("Begin block = a\0b\n", 18),
       {"1: a raw control character (00h); write the key as <Null>"}},
      {"Begin block = \x01"
       "B\n",
       {"1: a raw control character (01h); write the key as <CtrlA>"}},
      {"Begin block = <F1> \x1B\n", {"1: a raw control character (1Bh); write the key as <Esc>"}},
      {"Begin\x02"
       "block = B\n",
       {"1: a raw control character (02h); write the key as <CtrlB>"}},
      // Quotes: a spelled sequence stands between two.
      {"Begin block = \"Ctrl+K B\n", {"1: a '\"' without its closing '\"' (a '\"' key is <x22>)"}},
      {"Begin block = \"Ctrl+K B\"<F1>\n", {"1: no blank after the closing '\"'"}},
      {"Begin block = \"\"\n", {"1: no keys in \"\""}},
      {"Begin block = \"Ctrl+K Alt+X Alt+Y Alt+Z\"\n",
       {"1: more than six bytes in \"Ctrl+K Alt+X Alt+Y Alt+Z\""}},
      {"Begin block = \"Ctrl+K B\" <F1> <F2>\n",
       {"1: more than two key sequences (a blank inside a sequence is <x20>, or spell it in quotes: \"Ctrl+K B\")"}},
      {"Line up = abcdefg\n", {"1: more than six bytes in abcdefg"}},
      {"Line up = <F1><F2><F3><F4>\n", {"1: more than six bytes in <F1><F2><F3><F4>"}},
      {"Line up <Up>\n", {"1: expected NAME = KEYS"}},
      {"Line up =\n", {"1: no keys after '=' (none for no keys)"}},
      {"Line up = a b c\n",
       {"1: more than two key sequences (a blank inside a sequence is <x20>, or spell it in quotes: \"Ctrl+K B\")"}},
      {"= <F1>\n", {"1: no command name before '='"}},
      {"Line up = <Up>\n# x\nline  UP = <F1>\n", {"3: \"Line up\" is given twice (first on line 1)"}},
      {"@220 = <F1>\n", {"1: unknown command name \"@220\""}},
      {"Line up = \xE6\x97\xA5\n", {"1: not UTF-8, or a character that code page 437 does not have"}},
      {"Line up = \xFF\n", {"1: not UTF-8, or a character that code page 437 does not have"}},
      // Every bad line is told, in line order; the good ones are not applied.
      {"Line up = <Up>\nx\nLine down = <Nope>\n", {"2: expected NAME = KEYS", "3: unknown key name <Nope>"}},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.text);
    std::string file = e / "bad.txt";
    WriteFile(file, c.text);
    auto before = e.Files();
    Line r = e.Run({"--import", file});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    std::vector<std::string> want;
    for (const std::string& w : c.err) want.push_back(file + ":" + w);
    want.push_back("voltkeys: " + file + " was not read; nothing was written");
    EXPECT_EQ(Lines(r.err), want);
    EXPECT_EQ(e.Files(), before);
  }
}

TEST(KeymapOptions, ImportWithACollisionPrintsItAndWritesNothing) {
  Editor e;
  WriteFile(e / "edit.txt", "Line up = <CtrlK>\n");
  auto before = e.Files();
  Line r = e.Run({"--import", e / "edit.txt"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Lines(r.err), (std::vector<std::string>{
                              "\"Line up\" primary <CtrlK> is a prefix of \"Begin block\" primary <CtrlK>B",
                              "\"Line up\" primary <CtrlK> is a prefix of \"End block\" primary <CtrlK>K",
                              "voltkeys: 2 collisions; nothing was written",
                          }));
  EXPECT_EQ(e.Files(), before);
}

TEST(KeymapOptions, ImportChecksOnlyTheChangedSlotsAsWDoes) {
  // The map collides already; an edit elsewhere is still written, as W
  // writes it after a session that did not touch the colliding slots.
  Editor e(kColliding);
  WriteFile(e / "edit.txt", "Line up = <Up>\n");
  Line r = e.Run({"--import", e / "edit.txt"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(FileExists(e / "KVKEYF.ILE"));
}

TEST(KeymapOptions, ImportThatDoesNotFitTheAreaIsRefused) {
  Editor e(kClean, 40);
  WriteFile(e / "edit.txt", "Line up = <Up>\nLine down = <Dn> <F1><F2><F3>\n");
  auto before = e.Files();
  Line r = e.Run({"--import", e / "edit.txt"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(FirstLine(r.err),
            "voltkeys: the key assignments need 51 bytes, KV.EXE has room for 40; nothing was written");
  EXPECT_EQ(e.Files(), before);
}

TEST(KeymapOptions, ImportDryRunShowsTheChangesAndWritesNothing) {
  Editor e;
  WriteFile(e / "edit.txt", "Begin block = <F9>\nCharacter left = <Lft> <CtrlS>\n");
  auto before = e.Files();
  Line r = e.Run({"--import", e / "edit.txt", "--dry-run"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              "--- KV.EXE",
                              "+++ " + (e / "edit.txt"),
                              "-Begin block = <CtrlK>B <F7>",
                              "+Begin block = <F9>",
                              "1 command would change; KV.EXE, KVKEYF.ILE and KV.HLP would be written",
                          }));
  EXPECT_EQ(e.Files(), before);
  // With a collision: the changes, and the collision that refuses them.
  WriteFile(e / "collide.txt", "Begin block = <F9>\nLine down = <CtrlK>\n");
  before = e.Files();
  Line c = e.Run({"--import", e / "collide.txt", "--dry-run"});
  EXPECT_EQ(c.code, 1);
  EXPECT_EQ(Lines(c.out), (std::vector<std::string>{
                              "--- KV.EXE",
                              "+++ " + (e / "collide.txt"),
                              "-Line down = <Dn>",
                              "+Line down = <CtrlK>",
                              "-Begin block = <CtrlK>B <F7>",
                              "+Begin block = <F9>",
                          }));
  EXPECT_EQ(Lines(c.err), (std::vector<std::string>{
                              "\"Line down\" primary <CtrlK> is a prefix of \"End block\" primary <CtrlK>K",
                              "voltkeys: 1 collision; nothing was written",
                          }));
  EXPECT_EQ(e.Files(), before);
  // -q: the same answer, and nothing on stdout.
  Line q = e.Run({"--import", e / "collide.txt", "--dry-run", "--quiet"});
  EXPECT_EQ(q.code, 1);
  EXPECT_EQ(q.out, "");
  EXPECT_EQ(q.err, c.err);
  Line done = e.Run({"--import", e / "edit.txt", "-q"});
  EXPECT_EQ(done.code, 0) << done.err;
  EXPECT_EQ(done.out, "");
  EXPECT_EQ(done.err, "");
  EXPECT_NE(e.Files(), before);
}

// A text with many bad lines: the first 20 are told, then how many more.
TEST(KeymapOptions, ManyBadLinesStopAfterTwentyMessages) {
  Editor e;
  for (int bad : {20, 21, 57}) {
    SCOPED_TRACE(bad);
    std::string text = "Begin block = <F9>\n";
    for (int i = 0; i < bad; ++i) text += "Nothing at all = <F" + std::to_string(i % 10 + 1) + ">\n";
    WriteFile(e / "bad.txt", text);
    auto before = e.Files();
    Line r = e.Run({"--import", "bad.txt"});
    EXPECT_EQ(r.code, 2);
    std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), bad > 20 ? 22u : 21u) << r.err;
    EXPECT_EQ(lines[0], "bad.txt:2: unknown command name \"Nothing at all\"");
    EXPECT_EQ(lines[19].substr(0, 12), "bad.txt:21: ");
    if (bad > 20) {
      EXPECT_EQ(lines[20], "voltkeys: bad.txt: " + std::to_string(bad - 20) + " more bad line" +
                               (bad == 21 ? "" : "s") + " not shown");
    }
    EXPECT_EQ(lines.back(), "voltkeys: bad.txt was not read; nothing was written");
    EXPECT_EQ(e.Files(), before);
  }
}

TEST(KeymapOptions, DiffAgainstAnExeAKeyFileAndAText) {
  Editor e;
  Editor other(kColliding);
  WriteFile(e / "same.txt", "Line down = <Dn>\n");
  WriteFile(e / "edit.txt", "Line down = <F2>\n");
  // A key file with the list of the other KV.EXE.
  std::string other_exe = ReadFile(other / "KV.EXE");
  size_t area = other_exe.find(keydata::kMarker) + 28;
  WriteFile(e / "OTHER.KEY", other_exe.substr(area, 1024) + std::string(1, '\0'));

  Line same = e.Run({"--diff", e / "same.txt"});
  EXPECT_EQ(same.code, 0);
  EXPECT_EQ(same.out, "");
  Line text = e.Run({"--diff", e / "edit.txt"});
  EXPECT_EQ(text.code, 1);
  EXPECT_EQ(Lines(text.out), (std::vector<std::string>{"--- KV.EXE", "+++ " + (e / "edit.txt"),
                                                       "-Line down = <Dn>", "+Line down = <F2>"}));
  for (const std::string& against : {other / "KV.EXE", e / "OTHER.KEY"}) {
    SCOPED_TRACE(against);
    Line r = e.Run({"--diff", against});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                                "--- KV.EXE",
                                "+++ " + against,
                                "-Character right = <Rgt> <CtrlD>",
                                "+Character right = none",
                                "-Line down = <Dn>",
                                "+Line down = <CtrlK>",
                                "-End block = <CtrlK>K",
                                "+End block = <CtrlK>K <F7>",
                                "-No action = <AltF10>",
                                "+No action = none",
                                "-@219 = <CtrlF10>",
                                "+@219 = none",
                            }));
  }
  Line self = e.Run({"--diff", e / "KV.EXE"});
  EXPECT_EQ(self.code, 0);
  EXPECT_EQ(self.out, "");
}

// One reading of a map file for every option: a key file is 1025 bytes
// that are a valid list, KV.EXE has the marker, anything else is a key-map
// text, which a Ctrl-Z ends.
TEST(KeymapOptions, EveryOptionReadsAMapFileAsTheSameKind) {
  Editor e;
  WriteFile(e / "ctrlz.txt", "Line down = <F2>\r\n\x1A");
  WriteFile(e / "ctrlz-junk.txt", "Line down = <F2>\n\x1A\x01\x02 junk after the end\n");
  WriteFile(e / "two.bin", "\x01\x02");
  WriteFile(e / "KV.HLP", std::string(1320, '\0') + "\x0E\x1A");
  // A key file whose list gives Line down <F2>, and one byte short of it.
  std::string list = ListBytes(MakeList({{std::string("\0<", 2), 5}}));
  WriteFile(e / "F2.KEY", list);
  WriteFile(e / "SHORT.KEY", list.substr(0, 1024));
  const std::vector<std::string> f2_diff = {"-Line down = <Dn>", "+Line down = <F2>"};
  struct Read {
    const char* file;
    int code;
    const char* err_first;  // "" when it is read
  };
  const Read reads[] = {
      {"ctrlz.txt", 1, ""},
      {"ctrlz-junk.txt", 1, ""},
      {"two.bin", 2, "two.bin:1: expected NAME = KEYS"},
      {"KV.HLP", 2, "KV.HLP:1: expected NAME = KEYS"},
      {"SHORT.KEY", 2, "SHORT.KEY:1: expected NAME = KEYS"},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.file);
    Line diff = e.Run({"--diff", r.file});
    EXPECT_EQ(diff.code, r.code);
    EXPECT_EQ(FirstLine(diff.err), r.err_first);
    Line keys = e.Run({"--check", "--keys", r.file});
    EXPECT_EQ(FirstLine(keys.err), r.err_first);
    if (*r.err_first != '\0') continue;
    // Read as the text it is: the one change, and no problems in it.
    std::vector<std::string> lines = Lines(diff.out);
    ASSERT_EQ(lines.size(), 4u) << diff.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), f2_diff);
    EXPECT_EQ(keys.code, 0) << keys.out;
    EXPECT_EQ(FirstLine(keys.out).substr(0, 11), "no problems");
  }
  // The key file: a map of its own, read as one, by --diff and --import.
  Line diff = e.Run({"--diff", "F2.KEY"});
  EXPECT_EQ(diff.code, 1);
  EXPECT_EQ(Lines(diff.out)[2], "-Character left = <Lft> <CtrlS>") << diff.out;
  Line import = e.Run({"--import", "F2.KEY"});
  EXPECT_EQ(import.code, 0) << import.err;
  EXPECT_EQ(ReadFile(e / "KVKEYF.ILE"), list);
  Line exported = e.Run({"--export"});
  EXPECT_NE(exported.out.find("\nLine down = <F2>\n"), std::string::npos) << exported.out;
  EXPECT_NE(exported.out.find("\nCharacter left = none\n"), std::string::npos);
  // A Ctrl-Z text imports as the text before it.
  Line ctrlz = e.Run({"--import", "ctrlz-junk.txt"});
  EXPECT_EQ(ctrlz.code, 0) << ctrlz.err;
}

TEST(KeymapOptions, MapWritesKvkeyMapAsThePChoiceDoes) {
  for (bool enhanced : {false, true}) {
    Editor e;
    std::vector<std::string> args = {"--map"};
    if (enhanced) args.push_back("--enhanced");
    Line r = e.Run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    std::string map = ReadFile(e / "KVKEY.MAP");
    std::vector<std::string> lines = Lines(map);
    ASSERT_EQ(lines.size(), enhanced ? 238u : 237u);
    EXPECT_EQ(lines[0], "         Korvanix II vv4.52 Keyboard mapping\r");
    EXPECT_EQ(lines[1], enhanced ? "            for the Enhanced keyboard layout\r" : "\r");
    EXPECT_EQ(lines[enhanced ? 3 : 2], "Character left            <Lft>             <CtrlS>           \r");
  }
}

TEST(KeymapOptions, ExeAndKeysChooseTheSource) {
  Editor e;
  Editor other(kColliding);
  Line r = Voltkeys(e.dir.path, {"--check", "--exe", other / "KV.EXE"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Lines(r.out).size(), 4u);
  // --keys: the list of a key file instead of KV.EXE's.
  std::string other_exe = ReadFile(other / "KV.EXE");
  size_t area = other_exe.find(keydata::kMarker) + 28;
  WriteFile(e / "K.KEY", other_exe.substr(area, 1024) + std::string(1, '\0'));
  Line k = e.Run({"--which", "<CtrlK>", "--keys", e / "K.KEY"});
  EXPECT_EQ(k.code, 0);
  EXPECT_EQ(FirstLine(k.out), "<CtrlK> bound to \"Line down\" primary <CtrlK>");
  // --keys with a key-map text: KV.EXE's map with the text read onto it,
  // checked whole before anything is imported.
  WriteFile(e / "edited.txt", "Line down = <CtrlK>\n");
  Line t = e.Run({"--check", "--keys", e / "edited.txt"});
  EXPECT_EQ(t.code, 1);
  EXPECT_EQ(FirstLine(t.out),
            "\"Line down\" primary <CtrlK> is a prefix of \"Begin block\" primary <CtrlK>B");
  Line t2 = e.Run({"--list", "--keys", e / "edited.txt"});
  EXPECT_TRUE(Contains(t2.out, "\nLine down                  <CtrlK>\n")) << t2.out;
  EXPECT_EQ(FirstLine(t2.out), "Character left             <Lft>             <CtrlS>");
  // --import with --exe writes the key file and help file beside that KV.EXE.
  WriteFile(e / "edit.txt", "Line up = <Up>\n");
  Line i = Voltkeys(e.dir.path, {"--import", e / "edit.txt", "--exe", other / "KV.EXE"});
  EXPECT_EQ(i.code, 0) << i.err;
  EXPECT_TRUE(FileExists(other / "KVKEYF.ILE"));
  EXPECT_TRUE(FileExists(other / "KV.HLP"));
  EXPECT_FALSE(FileExists(e / "KVKEYF.ILE"));
  // A path relative to the current directory is a host path, as given: a
  // backslash is a character of the name, and case counts.
  ASSERT_EQ(mkdir((e / "SUB").c_str(), 0755), 0);
  WriteFile(e / "SUB/KV.EXE", ExeOf(kClean));
  WriteFile(e / "SUB/KV.TXT", kHelpText);
  for (const char* dos : {"sub\\kv.exe", "SUB\\KV.EXE", "sub/kv.exe"}) {
    Line refused = e.Run({"--import", e / "edit.txt", "--exe", dos, "MINE"});
    EXPECT_EQ(refused.code, 2) << dos;
    EXPECT_EQ(refused.err, std::string("voltkeys: Executable file ") + dos + " not found\n");
  }
  Line b = e.Run({"--import", e / "edit.txt", "--exe", "SUB/KV.EXE", "MINE"});
  EXPECT_EQ(b.code, 0) << b.err;
  EXPECT_TRUE(FileExists(e / "SUB/MINE.KEY"));
  EXPECT_TRUE(FileExists(e / "SUB/MINE.HLP"));
}

TEST(KeymapOptions, AReadOnlyKvExeCanBeReadButNotImportedInto) {
  // The editor's directory on a file system mounted read-only: the options
  // that only read work, --import ends as the installer would.
  TempDir d;
  std::string dir = d.path;
  std::string edit = (d / "..") + "/keymap-edit-" + std::to_string(getpid()) + ".txt";
  WriteFile(edit, "Line up = <Up>\n");
  pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", dir.c_str(), "tmpfs", 0, "size=1m") != 0)
      _exit(77);
    WriteFile(dir + "/KV.EXE", ExeOf(kClean));
    WriteFile(dir + "/KV.TXT", kHelpText);
    if (mount("none", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) _exit(78);
    for (const char* option : {"--list", "--check", "--export"})
      if (Voltkeys(dir, {option}).code != 0) _exit(1);
    // Every file of a run that writes nothing is opened read-only; --dry-run
    // still finds, as the import would, that KV.EXE cannot be written.
    Line dry = Voltkeys(dir, {"--import", edit, "--dry-run"});
    if (dry.code != 2 || dry.err.find("voltkeys: KV.EXE: Read-only file system\n") == std::string::npos) {
      std::fputs(dry.err.c_str(), stderr);
      _exit(3);
    }
    Line r = Voltkeys(dir, {"--import", edit});
    if (r.code != 2 || r.err != "voltkeys: KV.EXE: Read-only file system; nothing was written\n") _exit(2);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::remove(edit.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here (unshare or mount refused)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(KeymapOptions, ErrorsAndExitCodes) {
  Editor e;
  WriteFile(e / "edit.txt", "Line up = <Up>\n");
  WriteFile(e / "NOMARK.EXE", std::string(5000, 'x'));
  CheckCases(
      e,
      {
          // bad usage
          {{"--json"},
           2,
           "",
           "voltkeys: --json goes only with --list or --check or --which or --diff or --free or --key-names"},
          {{"--dry-run"}, 2, "", "voltkeys: --dry-run goes only with --import or --preset"},
          {{"--enhanced", "--list"},
           2,
           "",
           "voltkeys: --enhanced goes only with --map or --sheet or --free or --describe"},
          {{"--exe", "KV.EXE"},
           2,
           "",
           "voltkeys: --exe goes only with --list or --check or --which or --export "
           "or --import or --diff or --map or --sheet or --check-help or --show-help or --free or --preset or --describe"},
          {{"--keys", "K.TXT", "--show-help"},
           2,
           "",
           "voltkeys: --keys goes only with --list or --check or --which "
           "or --export or --import or --diff or --map or --sheet or --check-help or --free or --preset or --describe"},
          {{"--list", "--check"}, 2, "", "voltkeys: --list and --check cannot be used together"},
          {{"--list", "NAME"}, 2, "", "voltkeys: unexpected argument NAME after --list"},
          {{"--which"}, 2, "", "voltkeys: --which needs KEYS"},
          {{"--import"}, 2, "", "voltkeys: --import needs FILE"},
          {{"--diff"}, 2, "", "voltkeys: --diff needs OTHER"},
          {{"--import", "edit.txt", "A", "B"}, 2, "", "voltkeys: unexpected argument B after --import"},
          {{"--which", "<Nope>"}, 2, "", "voltkeys: --which <Nope> has an unknown key name <Nope>"},
          {{"--which", "<F1><F2><F3><F4>"},
           2,
           "",
           "voltkeys: --which <F1><F2><F3><F4> has more than six bytes"},
          {{"--which", "F1 F2 F3 F4"}, 2, "", "voltkeys: --which F1 F2 F3 F4 has more than six bytes"},
          {{"--which", "<Hoem>"},
           2,
           "",
           "voltkeys: --which <Hoem> has an unknown key name <Hoem>; did you mean <Home>?"},
          {{"--which", "Ctrl+K Ctrl+Hoem"},
           2,
           "",
           "voltkeys: --which Ctrl+K Ctrl+Hoem names no key: Ctrl+Hoem: no key is named Hoem; did you mean "
           "Ctrl+Home?"},
          {{"--which", "<CtrlK"},
           2,
           "",
           "voltkeys: --which <CtrlK has a '<' without its '>' in <CtrlK (a '<' key is <x3C>)"},
          {{"--which", "a\x1B"},
           2,
           "",
           "voltkeys: --which a\x1B has a raw control character (1Bh); write the key as <Esc>"},
          {{"--which", " "}, 2, "", "voltkeys: --which   has no keys"},
          {{"--lists"}, 2, "", "voltkeys: unknown option --lists; did you mean --list?"},
          // trouble, with the reason
          {{"--list", "--exe", "NOPE.EXE"}, 2, "", "voltkeys: Executable file NOPE.EXE not found"},
          {{"--check", "--exe", "NOMARK.EXE"},
           2,
           "",
           "voltkeys: NOMARK.EXE: Unable to locate keyboard installation area"},
          {{"--list", "--keys", "NOPE.KEY"}, 2, "", "voltkeys: NOPE.KEY: No such file or directory"},
          {{"--import", "nope.txt"},
           2,
           "",
           "voltkeys: nope.txt: No such file or directory; nothing was written"},
          {{"--diff", "nope"}, 2, "", "voltkeys: nope: No such file or directory"},
          {{"--import", "edit.txt", "日本"},
           2,
           "",
           "voltkeys: the name 日本 has characters that DOS file names cannot hold (only code page 437); "
           "nothing was done"},
      });
}

TEST(KeymapOptions, ImportStopsCleanlyOnAFileSizeLimit) {
  // No file may grow past 6000 bytes: KV.EXE's area lies below that and the
  // key file is small, but the help file would pass it.  The import finds
  // that before it writes anything and writes nothing; no temporary file is
  // left.
  Editor e;
  std::string big = "@0\r\n";
  for (int i = 0; i < 100; ++i) big += "A line of help text that takes room in the help file.\r\n";
  WriteFile(e / "KV.TXT", big);
  WriteFile(e / "edit.txt", "Line up = <Up>\n");
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit lim = {6000, 6000};
    setrlimit(RLIMIT_FSIZE, &lim);
    signal(SIGXFSZ, SIG_IGN);
    Line r = Voltkeys(e.dir.path, {"--import", e / "edit.txt"});
    std::fputs(r.err.c_str(), stderr);
    _exit(r.code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  CommandSet table;
  TableOf(ReadFile(e / "KV.EXE"), table);
  EXPECT_NE(table[4].Primary.Keys.str(), std::string("\0H", 2));
  EXPECT_FALSE(FileExists(e / "KVKEYF.ILE"));
  std::vector<std::string> names = ListDir(e.dir.path);
  for (const std::string& n : names) EXPECT_EQ(n.find(".kvtmp"), std::string::npos) << n;
  EXPECT_FALSE(FileExists(e / "KV.HLP"));
}

TEST(KeymapOptions, AStopSignalEndsTheRunAfterTheKeyFileAndKvExePair) {
  // SIGTERM as the import starts: the key file and KV.EXE are still written
  // together (the update defers the stop), then the run ends with 128 + 15
  // before the help compile.
  Editor e;
  WriteFile(e / "edit.txt", "Line up = <Up>\n");
  int code =
      RunVoltkeysOptions(e.dir.path, {"--import", e / "edit.txt"}, [](const std::function<int()>& entry) {
        std::raise(SIGTERM);
        return entry();
      }).code;
  EXPECT_EQ(code, 128 + SIGTERM);
  CommandSet table;
  TableOf(ReadFile(e / "KV.EXE"), table);
  EXPECT_EQ(table[4].Primary.Keys.str(), std::string("\0H", 2));
  std::string key_file = ReadFile(e / "KVKEYF.ILE");
  std::string exe = ReadFile(e / "KV.EXE");
  ASSERT_EQ(key_file.size(), 1025u);
  EXPECT_EQ(key_file.substr(0, 1024), exe.substr(exe.find(keydata::kMarker) + 28, 1024));
  EXPECT_FALSE(FileExists(e / "KV.HLP"));
  // The handlers of the process are back as they were.
  struct sigaction now;
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

namespace {
volatile sig_atomic_t g_recorded_signal = 0;
void RecordSignal(int sig) { g_recorded_signal = sig; }
}  // namespace

// Every signal whose default action ends the process is a stop request of
// the run without a terminal, as it is on the terminal: the run ends with
// 128 + N, and the handler the process had before is back after the run.
TEST(KeymapOptions, EveryTerminatingSignalStopsTheRunWithoutATerminal) {
  Editor e;
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM,
                  SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 3, SIGRTMAX}) {
    SCOPED_TRACE(strsignal(sig));
    struct sigaction record, before;
    std::memset(&record, 0, sizeof record);
    record.sa_handler = RecordSignal;
    sigemptyset(&record.sa_mask);
    if (sigaction(sig, &record, &before) != 0) {
      // Reserved where the test runs (valgrind keeps the last real-time
      // signal to itself): nobody can send it to the run either.
      EXPECT_EQ(errno, EINVAL);
      continue;
    }
    g_recorded_signal = 0;
    int code = RunVoltkeysOptions(e.dir.path, {"--list"}, [sig](const std::function<int()>& entry) {
                 std::raise(sig);
                 return entry();
               }).code;
    EXPECT_EQ(code, 128 + sig);
    EXPECT_EQ(g_recorded_signal, 0) << "the handler of before took the signal during the run";
    struct sigaction now;
    sigaction(sig, nullptr, &now);
    EXPECT_EQ(now.sa_handler, RecordSignal) << "the handler of before was not put back";
    sigaction(sig, &before, nullptr);
  }
  struct sigaction xfsz;
  sigaction(SIGXFSZ, nullptr, &xfsz);
  EXPECT_EQ(xfsz.sa_handler, SIG_DFL);
}

// The same edits once on the assignment screen and once through --import
// give the same KV.EXE, key file and KV.HLP.
TEST(KeymapOptions, ImportEqualsTheSameEditsOnTheScreen) {
  Editor screen, line;
  // On the screen: Character left's primary becomes <F9>, Character right's
  // secondary is cleared, then P C... W.
  RunResult r;
  r.h.Press("Enter Enter")  // the two questions
      .Press("Enter")       // Character left, primary
      .Type("c")
      .Press("F9 Enter")          // clear, F9
      .Press("Down Right Enter")  // Character right, secondary
      .Type("c")
      .Press("Enter")
      .Press("Esc c w");
  RunIn(r, keyinst::VoltkeysMain, screen.dir.path);
  ASSERT_EQ(r.code, 0) << term::ScreenText(r.m);

  WriteFile(line / "edit.txt", "Character left = <F9> <CtrlS>\nCharacter right = <Rgt>\n");
  Line i = line.Run({"--import", line / "edit.txt"});
  ASSERT_EQ(i.code, 0) << i.err;
  for (const char* name : {"KV.EXE", "KVKEYF.ILE", "KV.HLP"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(FileExists(screen / name));
    EXPECT_EQ(ReadFile(line / name), ReadFile(screen / name));
  }
  CommandSet table;
  TableOf(ReadFile(line / "KV.EXE"), table);
  EXPECT_EQ(table[0].Primary.Keys.str(), std::string("\0C", 2));
  EXPECT_TRUE(table[1].Secondary.Keys.empty());
}

TEST(KeymapOptions, WorksWithPipesAndNoTerminal) {
  // The real program, with stdin, stdout and stderr as pipes.
  Editor e;
  std::string cmd = std::string("cd '") + e.dir.path +
                    "' && '" VOLTKEYS_BIN "' --export </dev/null 2>&1 | head -5";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(Lines(out).size(), 5u);
  EXPECT_EQ(Lines(out)[4], "Character left = <Lft> <CtrlS>");
}

// ---- the key-map text ----

namespace {

// A random keystroke string: often the bytes that the text must escape.
std::string RandomKeys(std::mt19937& rng) {
  static const uint8_t kHard[] = {0, 0, '<', '>', ' ', 0xFF, '#', '=', '\t', '\n', '\r', 'n', 'o', 'e', 'N',
                                  27, 127, 0x1A, 0xE0, 'x', '\\', '@',
                                  // a caret pair, a quote, a spelled key
                                  '^', '^', '^', 'K', 'k', '[', '?', '_', '"', '"', '+'};
  int len = static_cast<int>(rng() % 7);
  std::string k;
  for (int i = 0; i < len; ++i) {
    uint32_t pick = rng() % 4;
    k += static_cast<char>(pick == 0 ? kHard[rng() % sizeof kHard] : rng() % 256);
  }
  if (rng() % 20 == 0) k = rng() % 2 ? "none" : "NoNe";
  if (rng() % 20 == 0) k = rng() % 2 ? "Alt+X" : "\"F9\"";
  // Words that spell a key, as their characters.
  static const char* const kSpelled[] = {"F9",   "Home",  "C-x",  "M-x", "ctrl-k",
                                         "Hoem", "Ctl+K", "Alt+", "Alt-"};
  if (rng() % 20 == 0) k = kSpelled[rng() % std::size(kSpelled)];
  // A prefix followed by lower-case letters, which only Literal mode records.
  if (rng() % 8 == 0) {
    k = rng() % 2 ? std::string(1, static_cast<char>(1 + rng() % 26)) : std::string("\0D", 2);
    for (int n = 1 + static_cast<int>(rng() % 3); n > 0 && k.size() < 6; --n)
      k += static_cast<char>('a' + rng() % 26);
  }
  return k;
}

void RandomTable(std::mt19937& rng, CommandSet& t) {
  keydata::InitCommandTable(t);
  int density = static_cast<int>(rng() % 4);  // from mostly empty to full
  for (int code = 0; code < keydata::kCommandCount; ++code) {
    if (static_cast<int>(rng() % 4) > density) continue;
    t[code].Primary.Keys.Assign(RandomKeys(rng));
    t[code].Secondary.Keys.Assign(RandomKeys(rng));
  }
}

}  // namespace

TEST(KeyMapText, RoundTripOverRandomTables) {
  std::mt19937 rng(20261220);
  for (int round = 0; round < 1000; ++round) {
    CommandSet want, base;
    RandomTable(rng, want);
    RandomTable(rng, base);
    // Through the file as the options write and read it: UTF-8.
    std::string file = pc::HostText(keydata::FormatKeyMap(want));
    std::vector<keydata::KeyMapEntry> entries;
    std::vector<keydata::KeyMapFault> faults = keydata::ReadKeyMapText(file, &entries);
    ASSERT_TRUE(faults.empty()) << faults[0].Line << ": " << faults[0].What << "\n" << file;
    ASSERT_EQ(entries.size(), 220u);
    keydata::ApplyKeyMap(entries, base);
    for (int code = 0; code < keydata::kCommandCount; ++code) {
      ASSERT_EQ(base[code].Primary.Keys.str(), want[code].Primary.Keys.str()) << code << "\n" << file;
      ASSERT_EQ(base[code].Secondary.Keys.str(), want[code].Secondary.Keys.str()) << code << "\n" << file;
    }
    // And so the lists are byte for byte the same.
    ASSERT_EQ(keydata::EncodeKeyList(base), keydata::EncodeKeyList(want));
  }
}

namespace {

// The commands that the lines of a key-map text name, in their order.
std::vector<int> CommandsNamed(const std::string& host_text) {
  std::vector<keydata::KeyMapEntry> entries;
  std::vector<keydata::KeyMapFault> faults = keydata::ReadKeyMapText(host_text, &entries);
  EXPECT_TRUE(faults.empty()) << faults[0].Line << ": " << faults[0].What << "\n" << host_text;
  std::vector<int> codes;
  for (const keydata::KeyMapEntry& e : entries) codes.push_back(e.Code);
  return codes;
}

// The commands of --diff's "-NAME = ..." lines.
std::vector<int> CommandsDiffered(const std::string& diff) {
  std::vector<int> codes;
  for (const std::string& l : Lines(diff)) {
    if (l.size() < 2 || l[0] != '-' || l[1] == '-') continue;
    codes.push_back(keydata::FindCommand(pc::Utf8ToCp437(l.substr(1, l.find(" = ") - 1))));
  }
  return codes;
}

}  // namespace

// Only what differs from the base, read back onto the base, is the whole
// table again; and it names exactly the commands that the difference does.
TEST(KeyMapText, ChangedOnlyTextReadOntoItsBaseGivesTheTable) {
  std::mt19937 rng(20270101);
  for (int round = 0; round < 1000; ++round) {
    CommandSet want, base;
    RandomTable(rng, want);
    if (round % 3 == 0) {
      // A base that differs in a few commands only.
      std::copy(std::begin(want), std::end(want), std::begin(base));
      for (int n = static_cast<int>(rng() % 4); n > 0; --n)
        base[rng() % keydata::kCommandCount].Secondary.Keys.Assign(RandomKeys(rng));
    } else {
      RandomTable(rng, base);
    }
    std::string file = pc::HostText(keydata::FormatChangedKeyMap(want, base, "KV.ORG"));
    std::vector<int> listed = CommandsNamed(file);
    ASSERT_EQ(listed, keydata::DifferingCommands(want, base)) << file;
    std::vector<keydata::KeyMapEntry> entries;
    ASSERT_TRUE(keydata::ReadKeyMapText(file, &entries).empty());
    CommandSet read;
    std::copy(std::begin(base), std::end(base), std::begin(read));
    keydata::ApplyKeyMap(entries, read);
    for (int code = 0; code < keydata::kCommandCount; ++code) {
      ASSERT_EQ(read[code].Primary.Keys.str(), want[code].Primary.Keys.str()) << code << "\n" << file;
      ASSERT_EQ(read[code].Secondary.Keys.str(), want[code].Secondary.Keys.str()) << code << "\n" << file;
    }
    ASSERT_EQ(keydata::EncodeKeyList(read), keydata::EncodeKeyList(want));
  }
}

// The same through the command line: the run's map from --keys, BASE a
// whole text, a text that leaves commands out (read onto the run's map),
// KV.EXE or a key file; --export --changed names the commands --diff
// reports, and the text read onto BASE gives the run's map.
TEST(KeymapOptions, ExportChangedAndDiffAgreeOverRandomMaps) {
  Editor e;
  std::mt19937 rng(7350);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    CommandSet ours, base;
    RandomTable(rng, ours);
    WriteFile(e / "ours.txt", pc::HostText(keydata::FormatKeyMap(ours)));
    std::string base_name;
    switch (round % 4) {
      case 0:
        RandomTable(rng, base);
        base_name = e / "base.txt";
        WriteFile(base_name, pc::HostText(keydata::FormatKeyMap(base)));
        break;
      case 1: {
        // A few commands only: the rest is the run's own map.
        std::copy(std::begin(ours), std::end(ours), std::begin(base));
        std::string text;
        for (int n = 1 + static_cast<int>(rng() % 5); n > 0; --n) {
          int code = static_cast<int>(rng() % keydata::kCommandCount);
          if (text.find("@" + std::to_string(code) + " ") != std::string::npos) continue;
          base[code].Primary.Keys.Assign(RandomKeys(rng));
          base[code].Secondary.Keys.Clear();
          keydata::KeySlot k = base[code].Primary;
          text += "@" + std::to_string(code) + " = " + keydata::KeyMapWord(k) + "\n";
        }
        base_name = e / "part.txt";
        WriteFile(base_name, pc::HostText(text));
        break;
      }
      case 2:
        TableOf(ReadFile(e / "KV.EXE"), base);
        base_name = e / "KV.EXE";
        break;
      case 3: {
        TableOf(ReadFile(e / "KV.EXE"), base);
        std::string exe = ReadFile(e / "KV.EXE");
        WriteFile(e / "BASE.KEY", exe.substr(exe.find(keydata::kMarker) + 28, 1024) + std::string(1, '\0'));
        base_name = e / "BASE.KEY";
        break;
      }
    }
    Line changed = e.Run({"--keys", e / "ours.txt", "--export", "--changed", base_name});
    ASSERT_EQ(changed.code, 0) << changed.err;
    EXPECT_EQ(FirstLine(changed.out),
              "# Korvanix key map: only the commands whose keys differ from " + base_name + ".");
    Line diff = e.Run({"--keys", e / "ours.txt", "--diff", base_name});
    ASSERT_EQ(diff.code, keydata::DifferingCommands(ours, base).empty() ? 0 : 1) << diff.err;
    std::vector<int> listed = CommandsNamed(changed.out);
    EXPECT_EQ(listed, CommandsDiffered(diff.out));
    EXPECT_EQ(listed, keydata::DifferingCommands(ours, base));
    std::vector<keydata::KeyMapEntry> entries;
    ASSERT_TRUE(keydata::ReadKeyMapText(changed.out, &entries).empty());
    keydata::ApplyKeyMap(entries, base);
    EXPECT_EQ(keydata::EncodeKeyList(base), keydata::EncodeKeyList(ours));
  }
}

// A copy of KV.EXE kept before the edits: the changed-only text imported
// into that copy (or into any KV.EXE with the same keys) makes the edited
// KV.EXE again, byte for byte.
TEST(KeymapOptions, ImportOfTheChangedTextOntoTheBaseGivesTheWholeMapBack) {
  Editor e;
  WriteFile(e / "KV.ORG", ReadFile(e / "KV.EXE"));
  WriteFile(e / "edits.txt", "Line down = <F2>\nEnd block = <CtrlK>K <F8>\nCharacter left = none\n");
  ASSERT_EQ(e.Run({"--import", e / "edits.txt", "-q"}).code, 0);
  Line changed = e.Run({"--export", e / "mine.txt", "--changed", e / "KV.ORG"});
  ASSERT_EQ(changed.code, 0) << changed.err;
  std::string text = ReadFile(e / "mine.txt");
  EXPECT_EQ(CommandsNamed(text), (std::vector<int>{0, 5, 53}));
  EXPECT_TRUE(Contains(text, "\nCharacter left = none\nLine down = <F2>\nEnd block = <CtrlK>K <F8>\n"))
      << text;

  // The copy itself, and a KV.EXE of another build whose keys equal it.
  for (uint16_t area : {1024, 900}) {
    SCOPED_TRACE(area);
    Editor fresh(kClean, area);
    Line r = fresh.Run({"--import", e / "mine.txt", "-q"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fresh.Run({"--export"}).out, e.Run({"--export"}).out);
    EXPECT_EQ(ReadFile(fresh / "KVKEYF.ILE"), ReadFile(e / "KVKEYF.ILE"));
    if (area == 1024) {
      EXPECT_EQ(ReadFile(fresh / "KV.EXE"), ReadFile(e / "KV.EXE"));
    }
  }
  // Against itself nothing differs, and the text says so.
  Line none = e.Run({"--export", "--changed", e / "KV.EXE"});
  EXPECT_EQ(none.code, 0);
  EXPECT_TRUE(Contains(none.out, "\n# no command differs\n"));
  EXPECT_TRUE(CommandsNamed(none.out).empty());
}

TEST(KeymapOptions, ExportChangedRefusesWhatCannotBeItsBase) {
  Editor e;
  const std::string exe = ReadFile(e / "KV.EXE");
  Line missing = e.Run({"--export", "--changed", e / "nothing.txt"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(Contains(missing.err, "nothing.txt")) << missing.err;
  WriteFile(e / "bad.txt", "Line down = <F2\n");
  Line bad = e.Run({"--export", "--changed", e / "bad.txt"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(FirstLine(bad.err), e / "bad.txt" + ":1: a '<' without its '>' in <F2 (a '<' key is <x3C>)");
  Line preset = e.Run({"--export", "--changed", "preset:no-such"});
  EXPECT_EQ(preset.code, 2);
  // The output is never BASE itself.
  WriteFile(e / "base.txt", "Line down = <F2>\n");
  Line over = e.Run({"--export", e / "base.txt", "--changed", e / "base.txt"});
  EXPECT_EQ(over.code, 2);
  EXPECT_EQ(ReadFile(e / "base.txt"), "Line down = <F2>\n");
  Line alone = e.Run({"--changed", e / "base.txt"});
  EXPECT_EQ(alone.code, 2);
  EXPECT_EQ(FirstLine(alone.err), "voltkeys: --changed goes only with --export or --sheet");
  EXPECT_EQ(ReadFile(e / "KV.EXE"), exe);
}

TEST(KeyMapText, EveryKeyOfEveryByteReadsBack) {
  for (int a = 0; a < 256; ++a) {
    // Alone, before a 0, 'x', 'K' or itself, and after a '^'.
    for (int b : {-1, 0, int{'x'}, int{'K'}, a, -2}) {
      std::string k(1, static_cast<char>(a));
      if (b >= 0) k += static_cast<char>(b);
      if (b == -2) k.insert(0, "^");
      keydata::KeySlot s;
      s.Keys.Assign(k);
      std::string text = keydata::ExactKeyText(s), back;
      ASSERT_EQ(keydata::ReadKeyText(text, &back), keydata::KeyTextFault::None) << text;
      ASSERT_EQ(back, k) << text;
      // Plain key texts are the screen's: only the unreadable ones escape.
      if (text.find("<x") == std::string::npos) {
        EXPECT_EQ(text, keydata::KeyText(s).str());
      }
    }
  }
}

TEST(KeyMapText, RawControlCharactersAreFaultsOutsideComments) {
  std::vector<keydata::KeyMapEntry> entries;
  // Tabs are blanks; control characters in comments are left alone.
  std::vector<keydata::KeyMapFault> faults =
      keydata::ParseKeyMap("#\x1B\nLine up\t=\t<Up>\t<F1>\r\nLine down = <Dn>\x1A\n", &entries);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].Line, 3);
  EXPECT_EQ(faults[0].What, "a raw control character (1Ah); write the key as <CtrlZ>");
}

TEST(KeyMapText, NamesAreUniqueInAnyCase) {
  for (int code = 0; code < keydata::kCommandCount; ++code) {
    std::string name = keydata::CommandName(code);
    if (name.empty()) continue;
    EXPECT_EQ(keydata::FindCommand(name), code) << name;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(keydata::FindCommand("  " + name + " "), code) << name;
    EXPECT_EQ(keydata::FindCommand("@" + std::to_string(code)), code);
  }
  // The one lookup of every option: names, @CODE and the bare code.
  const std::pair<const char*, int> given[] = {
      {"@219", 219},
      {"219", 219},
      {"0", 0},
      {"007", 7},
      {" 52\r", 52},
      {"Begin   block", 52},
      {"\tbegin \t BLOCK ", 52},
      {"@220", -1},
      {"220", -1},
      {"2190", -1},
      {"@", -1},
      {"", -1},
      {"   ", -1},
      {"-1", -1},
      {"@5x", -1},
      {"Begin block x", -1},
      {"Beginblock", -1},
  };
  for (const auto& [text, code] : given) EXPECT_EQ(keydata::FindCommand(text), code) << "[" << text << "]";
}

TEST(KeyMapText, KeyTextsAndSpelledSequencesReadAsTheKeysPeopleMean) {
  using F = keydata::KeyTextFault;
  struct K {
    bool spelled;  // ReadSpelledKeys (a quoted sequence, --which), else ReadKeyText
    const char* text;
    std::string keys;  // when read
    F fault = F::None;
    std::string bad = "";
  };
  const std::string f9("\0C", 2), left("\0K", 2), ctrl_left("\0s", 2), pgdn("\0Q", 2);
  const K cases[] = {
      // The installer's own names, in any case.
      {false, "<ctrlk>b",
       "\x0B"
       "b"},
      {false, "<CTRLK>B",
       "\x0B"
       "B"},
      {false, "<f1>", std::string("\0;", 2)},
      {false, "<EXHOME>", std::string("\0\xAB", 2)},
      {false, "<ctrl@>", std::string("\0\x03", 2)},  // the extended key named Ctrl@, not byte 0
      {false, "<Ctrl[>", "\x1B"},
      {false, "<x41><X7f><x00>", std::string("A\x7F\0", 3)},
      {false, "<esc><null>", std::string("\x1B\0", 2)},
      // The common names, as aliases.
      {false, "<Enter><Tab><Backspace><Bks>", "\r\t\b\b"},
      {false, "<Left><left><Lft>", left + left + left},
      {false, "<Right><Down><Up>", std::string("\0M\0P\0H", 6)},
      {false, "<PageDown><Escape><Space>",
       pgdn + "\x1B"
              " "},
      {false, "<CtrlLeft><CtrlExLeft>", ctrl_left + std::string("\0\xD7", 2)},
      {false, "<CtlExLeft>", std::string("\0\xD7", 2)},  // abbreviations mixed with full words
      {false, "<AltBackspace><CtrlBackspace>", std::string("\0\x0E\x7F", 3)},
      {false, "<CtrlEnter><KpEnter>", std::string("\n\0\xC8", 3)},
      {false, "<Center><Ctr><CtrlCenter>", std::string("\0L\0L\0\x8F", 6)},
      // Caret notation: a control character; '^' before anything else is itself.
      {false, "^K", "\x0B"},
      {false, "^kB",
       "\x0B"
       "B"},
      {false, "^[^@^?", std::string("\x1B\0\x7F", 3)},
      {false, "^^^_", "\x1E\x1F"},
      {false, "a^", "a^"},
      {false, "^1^", "^1^"},
      {false, "^<F9>", "^" + f9},
      // Spelled: keys apart by blanks, modifiers joined by '+'.
      {true, "Ctrl+K B",
       "\x0B"
       "B"},
      {true, "ctrl+k  ctrl+b", "\x0B\x02"},
      {true, "Alt+X", std::string("\0-", 2)},
      {true, "Shift+F5", std::string("\0X", 2)},
      {true, "Ctrl+Left Ctrl+Lft", ctrl_left + ctrl_left},
      {true, "Ctrl+[ Ctrl+@", std::string("\x1B\0\x03", 3)},
      {true, "F9 Enter Esc Space", f9 + "\r\x1B "},
      {true, "Ctrl+K <F9>", "\x0B" + f9},
      {true, "<CtrlK>B",
       "\x0B"
       "B"},  // one word that is a key text
      {true, "^K ^B", "\x0B\x02"},
      {true, "+ < ^ \"", "+<^\""},  // single characters stand for themselves
      {true, "ctrl+k b",
       "\x0B"
       "B"},  // a letter as the recorder stores it
      {true, "<CtrlK>b a",
       "\x0B"
       "BA"},
      {true, "Alt-", std::string("\0\x82", 2)},  // the name of Alt with the minus
      // Several characters that are no name are no key: not letters in a row.
      {true, "ab", "", F::UnknownName, "\"ab\""},
      {true, "x41", "", F::UnknownName, "\"x41\""},  // <x41> is a byte only in brackets
      {true, "Alt+", "", F::UnknownName, "\"Alt+\""},
      {true, "Ctl+K", "", F::UnknownName, "\"Ctl+K\""},
      // Faults.
      {false, "a<x4>", "", F::UnknownName, "<x4>"},
      {false, "<?>", "", F::UnknownName, "<?>"},
      {false, "<>", "", F::UnknownName, "<>"},
      {false, "a<b", "", F::Unterminated, "<b"},
      {false, "<F9", "", F::Unterminated, "<F9"},
      {false, "<F9<F10>", "", F::Unterminated, "<F9"},
      {false, "a\x1B", "", F::ControlByte, "\x1B"},
      {false, "\t", "", F::ControlByte, "\t"},
      {false, "", "", F::Empty},
      {false, "^K^K^K^K^K^K^K", "", F::TooLong},
      {true, "Ctrl+Hoem", "", F::UnknownName, "\"Ctrl+Hoem\""},
      {true, "Ctrl+Alt+Del", "", F::UnknownName, "\"Ctrl+Alt+Del\""},
      {true, "Ctrl+K <Hoem>", "", F::UnknownName, "<Hoem>"},
      {true, "Ctrl+K <F9", "", F::Unterminated, "<F9"},
      {true, "   ", "", F::Empty},
      {true, "F1 F2 F3 F4", "", F::TooLong},
  };
  for (const K& c : cases) {
    SCOPED_TRACE(c.text);
    std::string keys, bad;
    F got = c.spelled ? keydata::ReadSpelledKeys(c.text, &keys, &bad)
                      : keydata::ReadKeyText(c.text, &keys, &bad);
    EXPECT_EQ(got, c.fault);
    if (c.fault == F::None) {
      EXPECT_EQ(keys, c.keys);
    }
    if (c.fault == F::UnknownName || c.fault == F::Unterminated || c.fault == F::ControlByte) {
      EXPECT_EQ(bad, c.bad);
    }
  }
}

TEST(KeyMapText, NamesAndAliasesOfTheListReadAsTheirBytesAndNoneTwice) {
  std::map<std::string, std::string> seen;  // every name in upper case, and its bytes
  int rows = 0, aliases = 0;
  for (const keydata::KeyNameRow& row : keydata::KeyNames()) {
    ++rows;
    std::vector<std::string> names = row.Also;
    names.insert(names.begin(), row.Name);
    for (const std::string& name : names) {
      std::string text = name[0] == '^' ? name : "<" + name + ">", keys;
      ASSERT_EQ(keydata::ReadKeyText(text, &keys), keydata::KeyTextFault::None) << text;
      EXPECT_EQ(keys, row.Bytes) << text;
      std::string up;
      for (char c : name) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_TRUE(seen.emplace(up, row.Bytes).second) << name << " twice";
      aliases += name != row.Name && name[0] != '^';
    }
  }
  // The 178 named codes, 31 control characters, Null, CtrlBks and the blank.
  EXPECT_EQ(rows, 178 + 31 + 3);
  EXPECT_GE(aliases, 50);
  // What KeyText writes is the name of the list.
  for (int code = 0; code < 256; ++code) {
    std::string name = keydata::KeyName(static_cast<uint8_t>(code)).str();
    if (name != "?") {
      EXPECT_TRUE(seen.count(base::UpCase(name))) << name;
    }
  }
}

TEST(KeyMapText, UnknownNamesGetTheNearestKnownOne) {
  struct H {
    const char* bad;
    const char* hint;
  };
  const H cases[] = {
      {"<Hoem>", "; did you mean <Home>?"},
      {"<Backspcae>", "; did you mean <Backspace>?"},
      {"<CtrlPgDwn>", "; did you mean <CtrlPgDn>?"},
      {"<F13>", "; did you mean <F1>?"},
      {"\"Ctrl+Hoem\"", "; did you mean \"Ctrl+Home\"?"},
      {"\"Shift+F13\"", "; did you mean \"Shift+F1\"?"},
      {"<Nope>", ""},  // two edits in four letters: too far to guess
      {"<Ab>", ""},    // short words are never corrected
      {"<Qwerty>", ""},
  };
  for (const H& c : cases) {
    SCOPED_TRACE(c.bad);
    EXPECT_EQ(keydata::KeyNameHint(c.bad), c.hint);
  }
}

TEST(KeyMapText, EditDistanceCountsOneForEachEditAndForASwap) {
  struct D {
    const char* a;
    const char* b;
    int distance;
  };
  const D cases[] = {
      {"", "", 0},
      {"abc", "", 3},
      {"", "ab", 2},
      {"Home", "home", 0},
      {"Hoem", "Home", 1},
      {"blok", "block", 1},
      {"kitten", "sitting", 3},
      {"lsit", "list", 1},
      {"F1", "F10", 1},
      {"abcd", "badc", 2},
  };
  for (const D& c : cases) {
    EXPECT_EQ(base::EditDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
    EXPECT_EQ(base::EditDistance(c.b, c.a), c.distance) << c.b << " " << c.a;
  }
  std::vector<std::string> known = {"list", "check", "which", "lists"};
  EXPECT_EQ(base::NearestWord("lsit", known), "list");  // the first of the nearest
  EXPECT_EQ(base::NearestWord("chekc", known), "check");
  EXPECT_EQ(base::NearestWord("xyzzy", known), "");
  EXPECT_EQ(base::NearestWord("ls", known), "");
}
