// The key-map presets: each one shipped is a whole map without collisions
// that fits the demo KV.EXE, imports into it and comes back unchanged
// through --export; --preset, --diff preset:PRESET, and where the presets
// are looked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "apps/options_voltkeys.h"
#include "apps/preset_cli.h"
#include "pc/machine.h"
#include "term/batch.h"
#include "tests/caught.h"
#include "tests/harness.h"
#include "tests/optionrun.h"

using namespace testing_kv;

namespace {

const char* const kShipped[] = {"cua", "default", "emacs"};

// voltkeys's command line in dir, as the program at self would run it.
OptionRun Voltkeys(const std::string& dir, const std::vector<std::string>& args,
                   const std::string& self = VOLTKEYS_BIN) {
  OptionSetup setup;
  setup.self = self;
  return RunVoltkeysOptions(dir, args, setup);
}

struct Demo {
  TempDir d;
  Demo() {
    WriteFile(d / "KV.EXE", ReadFile(DEMO_DIR "/KV.EXE"));
    WriteFile(d / "KV.TXT", ReadFile(DEMO_DIR "/KV.TXT"));
  }
};

std::string PresetFile(const std::string& name) {
  return std::string(VOLTKEYS_DIR "/presets/") + name + ".txt";
}

}  // namespace

TEST(Presets, TheShippedOnesAreFoundBesideTheBuiltProgram) {
  std::vector<apps::Preset> found = apps::FindPresets(VOLTKEYS_BIN);
  ASSERT_EQ(found.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(found[i].Name, kShipped[i]);
    EXPECT_EQ(std::filesystem::canonical(found[i].Path), std::filesystem::canonical(PresetFile(kShipped[i])));
    EXPECT_FALSE(found[i].Summary.empty());
  }
  OptionRun list = Voltkeys(".", {"--preset"});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out.substr(0, list.out.find('\n')), "The presets (voltkeys --preset PRESET imports one):");
  for (const apps::Preset& p : found)
    EXPECT_NE(list.out.find("\n  " + p.Name + std::string(9 - p.Name.size(), ' ') + p.Summary + "\n"),
              std::string::npos)
        << list.out;
}

// Each preset: a header that says what it is for and what it leaves out,
// every command named, no collision and room in the demo's area; it
// imports into the demo KV.EXE (its help compiled), and the export of the
// result reads back as the same map.
TEST(Presets, EachChecksImportsAndRoundTrips) {
  for (const char* name : kShipped) {
    SCOPED_TRACE(name);
    std::string text = ReadFile(PresetFile(name));
    EXPECT_EQ(text.rfind(std::string("# ") + name + ": ", 0), 0u);
    EXPECT_NE(text.find("\n# Leaves out: "), std::string::npos);
    int lines = 0;
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at)
      if (at + 1 < text.size() && text[at + 1] != '#' && text[at + 1] != '\n') ++lines;
    EXPECT_EQ(lines, 220);  // every command, @219 included

    Demo demo;
    OptionRun check = Voltkeys(demo.d.path, {"--check", "--keys", PresetFile(name)});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(check.out, m,
                                  std::regex("^no problems; the key list takes (\\d+) of the 1024 bytes")))
        << check.out;
    EXPECT_LE(std::stoi(m[1]), 1024);

    std::string before = ReadFile(demo.d / "KV.EXE");
    OptionRun dry = Voltkeys(demo.d.path, {"--preset", name, "--dry-run"});
    EXPECT_EQ(dry.code, 0) << dry.err;
    EXPECT_EQ(ReadFile(demo.d / "KV.EXE"), before);
    EXPECT_FALSE(FileExists(demo.d / "KVKEYF.ILE"));

    OptionRun import = Voltkeys(demo.d.path, {"--preset", name});
    ASSERT_EQ(import.code, 0) << import.err;
    EXPECT_TRUE(FileExists(demo.d / "KVKEYF.ILE"));
    EXPECT_TRUE(FileExists(demo.d / "KV.HLP"));
    EXPECT_EQ(ReadFile(demo.d / "KV.EXE") == before, std::string(name) == "default");
    OptionRun same = Voltkeys(demo.d.path, {"--diff", std::string("preset:") + name});
    EXPECT_EQ(same.code, 0) << same.out << same.err;
    EXPECT_EQ(same.out, "");

    OptionRun exported = Voltkeys(demo.d.path, {"--export", "back.txt"});
    ASSERT_EQ(exported.code, 0) << exported.err;
    Demo fresh;
    WriteFile(fresh.d / "back.txt", ReadFile(demo.d / "back.txt"));
    ASSERT_EQ(Voltkeys(fresh.d.path, {"--import", "back.txt"}).code, 0);
    EXPECT_EQ(ReadFile(fresh.d / "KV.EXE"), ReadFile(demo.d / "KV.EXE"));
    OptionRun back = Voltkeys(fresh.d.path, {"--diff", std::string("preset:") + name});
    EXPECT_EQ(back.code, 0) << back.out;
  }
}

// The default preset is the demo's own map: nothing differs from a fresh
// demo KV.EXE, while the others do.
TEST(Presets, DefaultIsTheDemoMap) {
  Demo demo;
  OptionRun def = Voltkeys(demo.d.path, {"--diff", "preset:default"});
  EXPECT_EQ(def.code, 0) << def.out << def.err;
  OptionRun cua = Voltkeys(demo.d.path, {"--diff", "preset:cua"});
  EXPECT_EQ(cua.code, 1);
  EXPECT_NE(cua.out.find("\n-Page down = <PgDn> <CtrlC>\n+Page down = <PgDn> <ExPgDn>\n"), std::string::npos)
      << cua.out;
  EXPECT_NE(cua.out.find("+Copy block = <CtrlC>\n"), std::string::npos);
}

TEST(Presets, UnknownNamesAndNoPresets) {
  Demo demo;
  std::string before = ReadFile(demo.d / "KV.EXE");
  struct Case {
    std::vector<std::string> args;
    std::string self;
    int code;
    std::string first;
  };
  TempDir empty;
  std::string nowhere = empty / "bin/voltkeys";
  std::vector<Case> cases = {
      {{"--preset", "wordstar"}, VOLTKEYS_BIN, 2, "voltkeys: there is no preset wordstar; the presets are:"},
      {{"--diff", "preset:wordstar"},
       VOLTKEYS_BIN,
       2,
       "voltkeys: there is no preset wordstar; the presets are:"},
      {{"--preset", "cua"},
       nowhere,
       2,
       "voltkeys: no presets found (looked in " + empty.path + "/share/korvanix-setup/presets and " +
           empty.path + "/bin/presets)"},
      {{"--preset"},
       nowhere,
       2,
       "voltkeys: no presets found (looked in " + empty.path + "/share/korvanix-setup/presets and " +
           empty.path + "/bin/presets)"},
      {{"--preset", "cua", "--list"},
       VOLTKEYS_BIN,
       2,
       "voltkeys: --preset and --list cannot be used together"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    OptionRun r = Voltkeys(demo.d.path, c.args, c.self);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first);
    if (c.first.find("the presets are:") != std::string::npos) {
      EXPECT_NE(r.err.find("\n  cua "), std::string::npos);
    }
    EXPECT_EQ(ReadFile(demo.d / "KV.EXE"), before);
  }
  EXPECT_EQ(ListDir(demo.d.path).size(), 2u);
}

// The installed tree first (share/korvanix-setup/presets beside bin/),
// then presets/ beside the program; a name found first hides the same name
// later, and only .txt files are presets.
TEST(Presets, WhereTheyAreLookedFor) {
  TempDir root;
  std::filesystem::create_directories(root / "usr/bin/presets");
  std::filesystem::create_directories(root / "usr/share/korvanix-setup/presets");
  WriteFile(root / "usr/share/korvanix-setup/presets/mine.txt", "# mine: from share\nTab = <CtrlI>\n");
  WriteFile(root / "usr/bin/presets/mine.txt", "# mine: from bin\n");
  WriteFile(root / "usr/bin/presets/other.txt", "\n# other: only beside the program\n");
  WriteFile(root / "usr/bin/presets/notes.md", "# notes: not a preset\n");
  std::string self = root / "usr/bin/voltkeys";
  EXPECT_EQ(apps::PresetDirectories(self),
            (std::vector<std::string>{root / "usr/share/korvanix-setup/presets", root / "usr/bin/presets"}));
  std::vector<apps::Preset> found = apps::FindPresets(self);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Name, "mine");
  EXPECT_EQ(found[0].Summary, "from share");
  EXPECT_EQ(found[0].Path, root / "usr/share/korvanix-setup/presets/mine.txt");
  EXPECT_EQ(found[1].Name, "other");
  EXPECT_EQ(found[1].Summary, "only beside the program");
  // A preset with a bad line is refused as --import refuses it.
  WriteFile(root / "usr/bin/presets/bad.txt", "# bad: a fault\nNo such command = <F1>\n");
  Demo demo;
  OptionRun bad = Voltkeys(demo.d.path, {"--preset", "bad"}, self);
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("bad.txt:2: "), std::string::npos) << bad.err;
  EXPECT_FALSE(FileExists(demo.d / "KVKEYF.ILE"));
}
