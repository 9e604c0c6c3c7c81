// Bad inputs through whole runs of the installer: each ends with its
// message and exit code, and nothing is written that should not be.
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "keydata/commands.h"
#include "keyinst/installer.h"
#include "tests/harness.h"
#include "tools/kvexe.h"

using namespace testing_kv;

namespace {

// The same seed gives the same bytes on every run, so a case that fails can be repeated. The
// unsigned arithmetic wraps modulo 2^32.
std::string Garbage(size_t n, uint32_t seed) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 23 of the state, as the low bits of such a generator repeat after short
    // periods.
    s += static_cast<char>(seed >> 16);
  }
  return s;
}

// Enter at both questions, a key for every warning there may be, then the
// way out without writing.
void AnswerAndQuit(term::Headless& h) {
  // A run that dies on a fatal error leaves most of these keys unread, so the callers set
  // may_end_early.
  h.Press("Enter Enter");
  for (int i = 0; i < 400; ++i) h.Press("x");
  h.Press("Esc c q y");
}

struct Outcome {
  int code;
  std::string message;  // row 2 after a fatal error
  size_t files;
};

// A null exe with exe_is_dir false leaves the directory empty, which is the missing-file case; a
// pointer to an empty string makes a file of 0 bytes instead.
Outcome RunWithExe(const std::string* exe, bool exe_is_dir = false) {
  TempDir d;
  if (exe) WriteFile(d / "KV.EXE", *exe);
  if (exe_is_dir) mkdir((d / "KV.EXE").c_str(), 0755);
  RunResult r;
  r.may_end_early = true;
  AnswerAndQuit(r.h);
  RunIn(r, keyinst::VoltkeysMain, d.path);
  std::string row = term::RowBytes(r.m, 2);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  // The message is kept for exit code 1 alone, so a run that ends with 0 compares equal to "". The
  // files are counted here, while the TempDir still exists.
  return {r.code, r.code == 1 ? row : "", ListDir(d.path).size()};
}

}  // namespace

TEST(BadInput, KvExeFiles) {
  keydata::KeyList list = MakeList({{"A", 1}});
  // Varies the declared length alone; the list bytes stay the same, so 1025 and 65535 test the
  // check of the length itself.
  auto layout_exe = [&](uint16_t length) {
    tools::Layout l;
    l.area_length = length;
    return tools::MakeExe(l, ListBytes(list));
  };
  std::string marker_at_end = Garbage(3000, 1) + "KEYBOARD INSTALLATION AREA";
  // The length 28 is needed because the literal holds a NUL: 26 characters of marker and 2 bytes
  // more. Read low byte first, 00 04 is 1024, the number of garbage bytes that follow.
  std::string garbage_list = std::string("KEYBOARD INSTALLATION AREA\x00\x04", 28) + Garbage(1024, 7) +
                             "tail";
  std::string empty, no_marker = Garbage(300000, 3);
  std::string big1025 = layout_exe(1025), big65535 = layout_exe(65535);
  struct Case {
    const char* what;
    const std::string* exe;
    bool dir;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"missing", nullptr, false, 1, "Executable file KV.EXE not found"},
      {"a directory", nullptr, true, 1, "Executable file KV.EXE not found"},
      {"empty", &empty, false, 1, "Unable to locate keyboard installation area"},
      {"without the marker", &no_marker, false, 1, "Unable to locate keyboard installation area"},
      {"marker at its end", &marker_at_end, false, 1, "I/O error reading from KV.EXE"},
      {"AreaLength 1025", &big1025, false, 1, "Command list is too large. KV.EXE may be corrupted."},
      {"AreaLength 65535", &big65535, false, 1, "Command list is too large. KV.EXE may be corrupted."},
      {"a list of garbage", &garbage_list, false, 0, ""},
  };
  for (const Case& c : cases) {
    Outcome o = RunWithExe(c.exe, c.dir);
    EXPECT_EQ(o.code, c.code) << c.what;
    EXPECT_EQ(o.message, c.message) << c.what;
    // The one entry allowed is KV.EXE itself, be it a file or a directory.
    EXPECT_EQ(o.files, (c.exe || c.dir) ? 1u : 0u) << c.what;  // nothing written
  }
}

TEST(BadInput, ReadOnlyKvExe) {
  TempDir d;
  WriteFile(d / "KV.EXE", SimpleExe(MakeList({{"A", 1}})));
  chmod((d / "KV.EXE").c_str(), 0444);
  RunResult r;
  r.may_end_early = true;
  AnswerAndQuit(r.h);
  // Root opens any file for writing; there a refused open stands in for it.
  RunIn(r, keyinst::VoltkeysMain, d.path, {}, [](pc::Machine& m) {
    if (geteuid() == 0) {
      m.fault.fail_at = 1;
      // DOS error 5 is "access denied", what a read-only file gives any other user.
      m.fault.dos_error = 5;
    }
  });
  EXPECT_EQ(r.code, 1);
  // The message is 32 characters long; what follows it on the row is not compared.
  EXPECT_EQ(term::RowBytes(r.m, 2).substr(0, 32), "Executable file KV.EXE not found");
}

TEST(BadInput, KeyFiles) {
  std::string valid = ListBytes(MakeList({{"Z", 1}}));
  struct Case {
    const char* what;
    std::string bytes;
    bool dir;
    bool found;
    // Null where the outcome is not pinned down, as for garbage.
    const char* code1;  // the keys of command 1 afterwards
  };
  // Three bytes of the valid list are enough to hold command 1's key, so the short file still
  // yields "Z". With a directory in the key file's place nothing is loaded and "A" from KV.EXE
  // stays.
  const Case cases[] = {
      {"empty", "", false, true, ""},
      {"short", valid.substr(0, 3) + "", false, true, "Z"},
      {"long", valid + Garbage(5000, 9), false, true, "Z"},
      {"garbage", Garbage(1025, 11), false, true, nullptr},
      {"a directory", "", true, false, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    std::string exe = SimpleExe(MakeList({{"A", 1}}));
    WriteFile(d / "KV.EXE", exe);
    if (c.dir) mkdir((d / "KVKEYF.ILE").c_str(), 0755);
    else WriteFile(d / "KVKEYF.ILE", c.bytes);
    RunResult r;
    r.may_end_early = true;  // a key for every warning there may be
    bool not_found_shown = false;
    // The screen is looked at right after the Restore answers, before the later keys can change
    // it.
    r.h.Press("Enter y Enter").Then([&](pc::Machine& m) {
      not_found_shown = term::RowBytes(m, 6).substr(0, 25) == "Binary Key File not found";
    });
    for (int i = 0; i < 400; ++i) r.h.Press("x");
    r.h.Press("Esc c q y");
    // The test owns the state, so the command table can still be read once the run is over.
    auto run = std::make_unique<keyinst::InstallerState>();
    RunIn(
        r, [&] { return keyinst::RunVoltkeys(*run); }, d.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(not_found_shown, !c.found);
    if (c.code1) {
      EXPECT_EQ(run->CommandTable[1].Primary.Keys.str(), c.code1);
    }
    // The keys leave without writing, so KV.EXE must match byte for byte whatever was loaded.
    EXPECT_EQ(ReadFile(d / "KV.EXE"), exe);
  }
}

TEST(BadInput, TypedDirectories) {
  static const char kNoHelp[] = "Text help file not found";  // there is no KV.TXT
  struct Case {
    const char* what;
    std::string typed;
    std::string where;  // host directory of the key file, relative
    bool found;
    const char* end;  // the message that ends the run after the update
  };
  // The typed names are DOS names, the others host names: byte 82 hex is é in code page 437, and a
  // backslash becomes a slash.
  const Case cases[] = {
      {"blanks", "MY KEYS", "MY KEYS", true, kNoHelp},
      {"non-ASCII", "CL\x82S", "CLéS", true, kNoHelp},
      {"trailing backslash", "sub\\", "sub", true, kNoHelp},
      {"no backslash", "sub", "sub", true, kNoHelp},
      {"nested with backslashes", "sub\\deeper", "sub/deeper", true, kNoHelp},
      // A line that does not fit with its backslash is asked again:
      // Voltkeys.RestoreDirectoryThatDoesNotFitIsAskedAgain.
      {"missing directory", "nowhere", "", false, "Seek error while writing to KV.EXE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    WriteFile(d / "KV.EXE", SimpleExe(MakeList({{"A", 1}})));
    if (!c.where.empty()) {
      // The quotes keep "MY KEYS" one argument, and -p makes both levels of sub/deeper.
      std::string cmd = "mkdir -p '" + (d / c.where) + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      WriteFile(d / c.where + "/KVKEYF.ILE", ListBytes(MakeList({{"Z", 1}})));
    }
    RunResult r;
    bool not_found_shown = false;
    r.h.Press("Enter y").Type(c.typed).Press("Enter").Then([&](pc::Machine& m) {
      // Any row from 4 to 8 will do, and a hit on one row is not undone by the next.
      for (int row = 4; row <= 8; ++row)
        not_found_shown |= term::RowBytes(m, row).substr(0, 25) == "Binary Key File not found";
    });
    // Unlike the other tests, this one leaves with w, so the update runs and the key file is
    // saved.
    r.h.Press("x Enter").Type("q").Press("Enter Esc c w");
    RunIn(r, keyinst::VoltkeysMain, d.path);
    // Even a directory that is found ends with 1: the key file is saved first, then the help step
    // stops for want of KV.TXT.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(term::RowBytes(r.m, 2).substr(0, strlen(c.end)), c.end);
    EXPECT_EQ(not_found_shown, !c.found);
    // The key file is saved where it would have been loaded from.
    std::string saved = c.found ? d / c.where + "/KVKEYF.ILE" : "";
    // A missing directory has no saved file to look at; its run ends in the seek error instead.
    if (c.found) {
      EXPECT_EQ(ReadFile(saved).size(), 1025u);
    }
    EXPECT_FALSE(FileExists(d / "KV.HLP"));
  }
}
