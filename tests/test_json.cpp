// The JSON of voltkeys's queries: --list --json gives back the same map
// through --import, its slots hold the screen's text, the key-map text and
// the bytes; --check, --which and --diff give their findings as records.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/json_out.h"
#include "apps/keymap_cli.h"
#include "keydata/keymaptext.h"
#include "keydata/keytext.h"
#include "pc/cp437.h"
#include "tests/harness.h"
#include "tests/optionrun.h"

using namespace testing_kv;
using nlohmann::json;

namespace {

// Keys that the key-map text must escape or spell out: '<', a blank,
// 0xFF, '^' before a letter, '"', an extended key without a name, and code
// 219; none collides with another.
keydata::KeyList TrickyList() {
  // Entries with the same code fill its primary slot first, then its secondary: "<" and the blank
  // are the two slots of code 0, Ctrl-K B and F7 those of 52. Strings with a 0 byte carry an
  // explicit length, since a bare literal would end there. "\x0b" stands apart from "B" because B
  // is a hex digit and the escape would take it in.
  return MakeList({{"<", 0},
                   {" ", 0},
                   {"\xFF", 1},
                   {"^K", 1},
                   {"\"", 5},
                   {"\x0b"
                    "B",
                    52},
                   {std::string("\0\x41", 2), 52},
                   {"\x0b"
                    "K",
                    53},
                   {std::string("\0\x01", 2), 60},
                   {"\x1b"
                    "X",
                    193},
                   {std::string("\0\x67", 2), 219}});
}

// The key-map text that a --list --json document stands for: one line per
// command, its label, its slots' key-map texts, "none" for no keys.
std::string KeyMapOfJson(const json& doc) {
  // For code 0 of TrickyList the line is "Character left = <x3C> <x20>". A null primary must be
  // written as "none": left out, the secondary's text would move into first place and be read as
  // the primary. A null secondary adds nothing to the line.
  std::string text;
  for (const json& c : doc["commands"]) {
    std::string line = c["label"].get<std::string>() + " = ";
    line += c["primary"].is_null() ? "none" : c["primary"]["keymap"].get<std::string>();
    if (!c["secondary"].is_null()) line += " " + c["secondary"]["keymap"].get<std::string>();
    text += line + "\n";
  }
  return text;
}

// The loop variable is unsigned because b >> 4 indexes kHex: 0xFF must give 15, not a negative
// number. 0x0B gives kHex[0] and kHex[11], "0B".
std::string Hex(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string h;
  for (unsigned char b : bytes) {
    h += kHex[b >> 4];
    h += kHex[b & 15];
  }
  return h;
}

}  // namespace

TEST(Json, ListRebuildsTheSameMapThroughImport) {
  TempDir from, to;
  WriteFile(from / "KV.EXE", SimpleExe(TrickyList()));
  // The target's map differs from the one to be imported: Ctrl-K B sits on 53 here, while
  // TrickyList has it on 52. An import that left old keys in place would show in the comparison of
  // the two lists.
  WriteFile(to / "KV.EXE", SimpleExe(MakeList({{"\x13", 0},
                                               {"\x0b"
                                                "B",
                                                53}})));
  WriteFile(to / "KV.TXT", "");
  OptionRun list = RunVoltkeysOptions(from.path, {"--list", "--json"});
  ASSERT_EQ(list.code, 0) << list.err;
  json doc = json::parse(list.out);
  EXPECT_EQ(doc["format"], 1);
  EXPECT_EQ(doc["source"], json({{"exe", "KV.EXE"}, {"keys", nullptr}}));
  ASSERT_EQ(doc["commands"].size(), 220u);
  WriteFile(to / "rebuilt.txt", KeyMapOfJson(doc));
  OptionRun import = RunVoltkeysOptions(to.path, {"--import", "rebuilt.txt", "-q"});
  ASSERT_EQ(import.code, 0) << import.err << KeyMapOfJson(doc);
  OptionRun again = RunVoltkeysOptions(to.path, {"--list", "--json"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(json::parse(again.out)["commands"], doc["commands"]);
  // And so the key-map texts of the two are one.
  EXPECT_EQ(RunVoltkeysOptions(to.path, {"--export"}).out, RunVoltkeysOptions(from.path, {"--export"}).out);
}

TEST(Json, SlotsHoldTheScreenTextTheKeyMapTextAndTheBytes) {
  TempDir d;
  WriteFile(d / "KV.EXE", SimpleExe(TrickyList()));
  OptionRun list = RunVoltkeysOptions(d.path, {"--list", "--json"});
  ASSERT_EQ(list.code, 0) << list.err;
  json doc = json::parse(list.out);
  keydata::CommandSet table;
  // The expected slots are decoded here from the same list, so the document is held against a
  // table and not against another run of the program.
  keydata::InitCommandTable(table);
  keydata::DecodeKeyList(TrickyList(), table);
  int codes = 0;
  for (const json& c : doc["commands"]) {
    int code = c["code"];
    SCOPED_TRACE(code);
    ++codes;
    const char* name = keydata::CommandName(code);
    // Code 219 has an empty name, so the label falls back to its number. The label still has to be
    // there, because it is what KeyMapOfJson puts before the equals sign.
    if (code == 219) {
      EXPECT_TRUE(c["name"].is_null());
      EXPECT_EQ(c["label"], "@219");
      EXPECT_FALSE(c["shown"]);
    } else {
      EXPECT_EQ(c["name"], pc::Cp437ToUtf8(name));
      EXPECT_EQ(c["label"], c["name"]);
    }
    EXPECT_EQ(c["shown"], keydata::ShownOnScreen(code));
    for (bool secondary : {false, true}) {
      const keydata::KeySlot& slot = secondary ? table[code].Secondary : table[code].Primary;
      const json& j = c[secondary ? "secondary" : "primary"];
      // A slot without keys is null as a whole, not a record with empty strings; KeyMapOfJson
      // relies on that to tell it from a slot with keys.
      if (slot.Keys.empty()) {
        EXPECT_TRUE(j.is_null());
        continue;
      }
      EXPECT_EQ(j["text"], pc::Cp437ToUtf8(keydata::KeyText(slot).view()));
      EXPECT_EQ(j["keymap"], pc::Cp437ToUtf8(keydata::KeyMapWord(slot)));
      EXPECT_EQ(j["hex"], Hex(slot.Keys.view()));
    }
  }
  // An empty array would get through the loop without a single check; the count rules that out.
  EXPECT_EQ(codes, 220);
  // A few by hand: what the screen shows, and the escapes the text needs.
  EXPECT_EQ(doc["commands"][0]["primary"], json({{"text", "<"}, {"keymap", "<x3C>"}, {"hex", "3C"}}));
  // The blank is what separates the two slots on a line of key-map text, so as a key it must be
  // spelled by its code.
  EXPECT_EQ(doc["commands"][0]["secondary"]["keymap"], "<x20>");
  EXPECT_EQ(doc["commands"][0]["secondary"]["hex"], "20");
}

// The key-map text of every slot of random tables, read back, is the table.
TEST(Json, KeyMapTextOfEverySlotReadsBackOverRandomTables) {
  // The fixed seed gives the same 60 tables on each run, so a failing code can be reproduced.
  std::mt19937 rng(20261221);
  for (int round = 0; round < 60; ++round) {
    keydata::CommandSet want, got;
    keydata::InitCommandTable(want);
    keydata::InitCommandTable(got);
    for (int code = 0; code < keydata::kCommandCount; ++code) {
      for (keydata::KeySlot* slot : {&want[code].Primary, &want[code].Secondary}) {
        std::string k;
        // Zero to six bytes, six being the most a slot holds, with byte values from 0 to 255:
        // empty slots, extended keys and a lone 0 at the end all come up.
        for (int n = static_cast<int>(rng() % 7); n > 0; --n) k += static_cast<char>(rng() % 256);
        // Written without an escape, these keys would read back as an empty slot, where the table
        // holds the four bytes 6E 6F 6E 65.
        if (rng() % 16 == 0) k = rng() % 2 ? "none" : "NoNe";  // a key that spells the word
        slot->Keys.Assign(k);
      }
    }
    json doc = {{"commands", json::array()}};
    for (int code = 0; code < keydata::kCommandCount; ++code) {
      apps::Json c = apps::JsonCommand(want, code);
      // Dumping and parsing takes the record through JSON text, so bytes above 0x7F have to
      // survive the encoding as they would for a reader of the output.
      doc["commands"].push_back(json::parse(c.dump()));
    }
    std::vector<keydata::KeyMapEntry> entries;
    std::vector<keydata::KeyMapFault> faults = keydata::ReadKeyMapText(KeyMapOfJson(doc), &entries);
    // The message after ASSERT_TRUE is evaluated on failure alone, so faults[0] is not touched
    // when the vector is empty.
    ASSERT_TRUE(faults.empty()) << faults[0].Line << ": " << faults[0].What;
    keydata::ApplyKeyMap(entries, got);
    for (int code = 0; code < keydata::kCommandCount; ++code) {
      ASSERT_EQ(Hex(got[code].Primary.Keys.view()), Hex(want[code].Primary.Keys.view())) << code;
      ASSERT_EQ(Hex(got[code].Secondary.Keys.view()), Hex(want[code].Secondary.Keys.view())) << code;
    }
  }
}

TEST(Json, CheckWhichAndDiffGiveTheirRecords) {
  TempDir d;
  WriteFile(d / "KV.EXE", SimpleExe(TrickyList()));
  // Ctrl-K alone is the beginning of both Ctrl-K B on 52 and Ctrl-K K on 53, which gives two
  // collisions. The second line gives one command the same key twice.
  WriteFile(d / "collide.txt", "Line down = <CtrlK>\nCharacter right = <xFF> <xFF>\n");
  // The primary is repeated as it stands in KV.EXE, so the secondary is the one difference --diff
  // can find.
  WriteFile(d / "change.txt", "Begin block = <CtrlK>B <F9>\n");

  // No collision; the sequences that begin with a printable character
  // would take it from the text.
  OptionRun clean = RunVoltkeysOptions(d.path, {"--check", "--json"});
  EXPECT_EQ(clean.code, 1) << clean.err;
  json ok = json::parse(clean.out);
  EXPECT_EQ(ok["format"], 1);
  // The four are "<" and the blank on code 0, "^K" on 1 and the quotation mark on 5. 0xFF on code
  // 1 is not counted as printable, and sequences that start with a control or 0 byte do not
  // qualify.
  ASSERT_EQ(ok["problems"].size(), 4u) << clean.out;
  const std::pair<int, const char*> printable[] = {{0, "primary"},
                                                   {0, "secondary"},
                                                   {1, "secondary"},
                                                   {5, "primary"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ok["problems"][i]["kind"], "printable-first");
    EXPECT_EQ(ok["problems"][i]["slot"]["code"], printable[i].first);
    EXPECT_EQ(ok["problems"][i]["slot"]["slot"], printable[i].second);
  }
  EXPECT_EQ(
      ok["problems"][2]["text"],
      "\"Character right\" secondary <x5E>K begins with the printable character ^: the editor would run "
      "the command instead of typing it");
  EXPECT_EQ(ok["area_bytes"], 1024);
  EXPECT_GT(ok["list_bytes"].get<int>(), 0);

  OptionRun found = RunVoltkeysOptions(d.path, {"--check", "--keys", "collide.txt", "--json"});
  EXPECT_EQ(found.code, 1) << found.err;
  json bad = json::parse(found.out);
  EXPECT_EQ(bad["source"], json({{"exe", "KV.EXE"}, {"keys", "collide.txt"}}));
  // Commands the file does not name keep the keys of KV.EXE: the two slots of code 0 still begin
  // with printable characters. The quotation mark is gone because Line down now has Ctrl-K, and ^K
  // because Character right was given new keys. One repeated key, two printable starts and two
  // collisions make five.
  ASSERT_EQ(bad["problems"].size(), 5u) << found.out;
  EXPECT_EQ(bad["problems"][0]["kind"], "own-secondary");
  EXPECT_EQ(bad["problems"][0]["slot"]["code"], 1);
  EXPECT_EQ(bad["problems"][0]["slot"]["slot"], "secondary");
  EXPECT_EQ(bad["problems"][1]["kind"], "printable-first");
  EXPECT_EQ(bad["problems"][2]["kind"], "printable-first");
  for (int i : {3, 4}) {
    const json& p = bad["problems"][i];
    EXPECT_EQ(p["kind"], "collision");
    EXPECT_EQ(p["equal"], false);
    EXPECT_EQ(p["prefix"]["label"], "Line down");
    EXPECT_EQ(p["prefix"]["keys"]["keymap"], "<CtrlK>");
  }
  // Each record's text is the line of --check without --json.
  OptionRun lines = RunVoltkeysOptions(d.path, {"--check", "--keys", "collide.txt"});
  for (const json& p : bad["problems"])
    EXPECT_NE(lines.out.find(p["text"].get<std::string>() + "\n"), std::string::npos) << p["text"];

  OptionRun which = RunVoltkeysOptions(d.path, {"--which", "<CtrlK>", "--json"});
  // For --which, exit code 0 means that the keys meet a command, and 1, as for F9 below, that they
  // are free.
  EXPECT_EQ(which.code, 0);
  json w = json::parse(which.out);
  EXPECT_EQ(w["keys"], json({{"text", "<CtrlK>"}, {"keymap", "<CtrlK>"}, {"hex", "0B"}}));
  EXPECT_EQ(w["free"], false);
  ASSERT_EQ(w["matches"].size(), 2u);
  EXPECT_EQ(w["matches"][0]["relation"], "shadows");
  EXPECT_EQ(w["matches"][0]["code"], 52);
  EXPECT_EQ(w["matches"][1]["label"], "End block");
  OptionRun free = RunVoltkeysOptions(d.path, {"--which", "<F9>", "--json"});
  EXPECT_EQ(free.code, 1);
  json f = json::parse(free.out);
  EXPECT_EQ(f["free"], true);
  EXPECT_EQ(f["matches"], json::array());

  OptionRun diff = RunVoltkeysOptions(d.path, {"--diff", "change.txt", "--json"});
  EXPECT_EQ(diff.code, 1);
  json df = json::parse(diff.out);
  EXPECT_EQ(df["other"], "change.txt");
  // Commands that change.txt does not name count as unchanged, so they give no record.
  ASSERT_EQ(df["commands"].size(), 1u);
  EXPECT_EQ(df["commands"][0]["code"], 52);
  EXPECT_EQ(df["commands"][0]["ours"]["secondary"]["keymap"], "<F7>");
  EXPECT_EQ(df["commands"][0]["theirs"]["secondary"]["keymap"], "<F9>");
  EXPECT_EQ(df["commands"][0]["theirs"]["primary"], df["commands"][0]["ours"]["primary"]);
  // The other side of --diff may be an executable as well as a text. Compared with itself it gives
  // exit code 0 and an empty array rather than null.
  OptionRun same = RunVoltkeysOptions(d.path, {"--diff", "KV.EXE", "--json"});
  EXPECT_EQ(same.code, 0);
  EXPECT_EQ(json::parse(same.out)["commands"], json::array());

  // Trouble: the message, exit 2, no JSON on stdout.
  OptionRun none = RunVoltkeysOptions(d.path, {"--diff", "none.txt", "--json"});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.out, "");
}

// Each document's members in the order the manual gives them, format and
// source first: a reader that takes them in turn, or a diff of two runs'
// output, sees the same layout every time.
TEST(Json, MembersComeInTheOrderOfTheManual) {
  TempDir d;
  WriteFile(d / "KV.EXE", SimpleExe(TrickyList()));
  // ordered_json keeps the members as the text has them. The plain json of the other cases sorts
  // them by name, which would put "commands" before "format" and hide the order under test.
  auto members_of = [](const nlohmann::ordered_json& record) {
    std::vector<std::string> members;
    for (auto it = record.begin(); it != record.end(); ++it) members.push_back(it.key());
    return members;
  };
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> members;
  };
  const Case cases[] = {
      {{"--list", "--json"}, {"format", "source", "commands"}},
      {{"--check", "--json"}, {"format", "source", "problems", "list_bytes", "area_bytes"}},
      {{"--which", "<CtrlK>", "--json"},
       {"format", "source", "keys", "free", "matches", "typed", "typed_matches", "types_character",
        "ctrl_twins"}},
      {{"--diff", "KV.EXE", "--json"}, {"format", "source", "other", "commands"}},
      {{"--key-names", "--json"}, {"format", "names"}},
      {{"--free", "--json"},
       {"format", "source", "reader", "prefix", "room", "count", "printable_not_free", "layers"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    OptionRun r = RunVoltkeysOptions(d.path, c.args);
    // Exit code 1 is a finding, as --check gives for TrickyList, and still comes with a document.
    // With 2 there is no JSON on stdout, so the parse below would throw.
    ASSERT_LE(r.code, 1) << r.err;
    EXPECT_EQ(members_of(nlohmann::ordered_json::parse(r.out)), c.members);
  }
  // And those of the records the manual names in order.
  nlohmann::ordered_json names = nlohmann::ordered_json::parse(
      RunVoltkeysOptions(d.path, {"--key-names", "--json"}).out);
  EXPECT_EQ(members_of(names["names"][0]), (std::vector<std::string>{"name", "hex", "also"}));
  nlohmann::ordered_json free = nlohmann::ordered_json::parse(
      RunVoltkeysOptions(d.path, {"--free", "--json"}).out);
  // On an empty array, [0] of a non-const document would append a null, and the failure would look
  // like a record without members instead of an empty list.
  ASSERT_FALSE(free["layers"].empty());
  EXPECT_EQ(members_of(free["layers"][0]), (std::vector<std::string>{"layer", "count", "keys"}));
  ASSERT_FALSE(free["layers"][0]["keys"].empty());
  EXPECT_EQ(members_of(free["layers"][0]["keys"][0]),
            (std::vector<std::string>{"key", "sequence", "hex", "made_by"}));
}
