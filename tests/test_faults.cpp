// Every file operation of a run made to fail in turn: the run ends with the
// message its failure calls for, and every file it replaces is either its
// old content or its complete new content, with no temporary file left.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "envcfg/menu.h"
#include "keyinst/installer.h"
#include "tests/harness.h"
#include "tests/optionrun.h"

using namespace testing_kv;

namespace {

struct Fault {
  const char* what;
  int dos_error;
  bool short_transfer;
};
const Fault kFaults[] = {
    {"I/O error", 100, false},
    {"full disk", 101, false},
    {"access denied", 5, false},
    {"short transfer", 0, true},
};

using Files = std::map<std::string, std::string>;

Files Snapshot(const std::string& dir) {
  Files f;
  for (const auto& name : ListDir(dir)) f[name] = ReadFile(dir + "/" + name);
  return f;
}

// The messages that end an installer run on a file failure.
const std::set<std::string> kInstallerMessages = {
    "Executable file KV.EXE not found",
    "Seek error while reading from KV.EXE",
    "I/O error reading from KV.EXE",
    "Unable to locate keyboard installation area",
    "I/O error reading from KVKEYF.ILE",
    "Seek error while writing to KV.EXE",
    "KV.EXE was changed by another program; nothing was written",  // a short read of its area
    "Error writing to keyboard installation area",
    "Text help file not found",
    "Error reading text help file",
    "Unable to write index to indexed help file",
    "Error writing text to indexed help file",
    "Error writing end of line to indexed help file",
    "Error writing end of page to indexed help file",
    "Error writing end of section to indexed help file",
    "Error closing indexed help file",
};

std::string MessageLine(const pc::Machine& m) {
  std::string row = term::RowBytes(m, 2);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// Whether a file the installer writes is complete: a failed key file open
// changes the keys of the run, so the new content is not always the clean
// run's, but it is always whole.
bool Complete(const std::string& name, const std::string& bytes) {
  if (name == "KVKEYF.ILE") return bytes.size() == 1025;
  if (name == "KVKEY.MAP") {
    int lines = 0;
    for (char c : bytes) lines += c == '\n';
    return lines == 237 && bytes.size() > 62 &&
           bytes.substr(bytes.size() - 60) == std::string(58, '=') + "\r\n";
  }
  if (name == "KV.HLP") {
    if (bytes.size() < 1321 || bytes.back() != '\x1A') return false;
    for (int c = 0; c < 220; ++c) {
      const unsigned char* e = reinterpret_cast<const unsigned char*>(bytes.data()) + 6 * c;
      uint32_t off = e[0] | (e[1] << 8) | (e[2] << 16) | (uint32_t(e[3]) << 24);
      uint32_t len = e[4] | (e[5] << 8);
      if (off == 0 && len == 0) continue;
      if (off < 1320 || off + len > bytes.size() || bytes[off + len - 1] != '\x1A') return false;
    }
    return true;
  }
  return false;
}

struct InstallerFixture {
  Files before;
  std::string exe;
  InstallerFixture() {
    keydata::KeyList list = MakeList({{std::string("\0K", 2), 0},
                                      {"\x0B"
                                       "B",
                                       52}});
    exe = SimpleExe(list, 1024);
    before["KV.EXE"] = exe;
    before["KVKEYF.ILE"] = ListBytes(MakeList({{"Z", 1}, {std::string("\0P", 2), 5}}));
    std::string txt =
        "@0\r\nLeft is \x10"
        "0.\r\n|\r\n";
    // Enough text for several writes of the help file's buffer.
    for (int i = 0; i < 3000; ++i) {
      if (i % 500 == 0) txt.append("@").append(std::to_string(10 + i / 500)).append("\r\n");
      txt += "More help text for the section, line " + std::to_string(i) + ".\r\n";
    }
    before["KV.TXT"] = txt;
    before["KV.HLP"] = "old help";
    before["KVKEY.MAP"] = "old map";
  }
  void Script(term::Headless& h) const {
    // Restore from the key file in the current directory, edit, write the
    // listing, update.  The x keys are ignored where no message waits.
    h.Press("Enter y Enter x Enter").Type("q").Press("Enter Esc p x w");
    // Where a failure's message took a key meant for a question, the way out
    // without writing, offered until any state of the run has ended: the
    // program must never be left waiting.
    for (int i = 0; i < 6; ++i) h.Press("Esc c q y");
  }
};

}  // namespace

TEST(FaultSweep, InstallerUpdateRun) {
  InstallerFixture fx;
  // A clean run gives the new content of every file and the operation count.
  Files after;
  long operations = 0;
  {
    TempDir d;
    for (auto& [name, bytes] : fx.before) WriteFile(d / name, bytes);
    RunResult r;
    r.may_end_early = true;  // the way out at the end of the script is spare
    fx.Script(r.h);
    RunIn(r, keyinst::VoltkeysMain, d.path);
    ASSERT_EQ(r.code, 0) << term::ScreenText(r.m);
    after = Snapshot(d.path);
    operations = r.m.file_ops;
    for (const char* name : {"KVKEYF.ILE", "KV.HLP", "KVKEY.MAP"})
      ASSERT_TRUE(Complete(name, after[name])) << name;
    ASSERT_NE(after["KVKEYF.ILE"], fx.before["KVKEYF.ILE"]);
  }
  ASSERT_GT(operations, 10);
  int runs = 0;
  for (const Fault& f : kFaults) {
    for (long n = 1; n <= operations; ++n) {
      SCOPED_TRACE(testing::Message() << f.what << " at operation " << n);
      TempDir d;
      for (auto& [name, bytes] : fx.before) WriteFile(d / name, bytes);
      RunResult r;
      r.may_end_early = true;
      fx.Script(r.h);
      RunIn(r, keyinst::VoltkeysMain, d.path, {}, [&](pc::Machine& m) {
        m.fault.fail_at = n;
        m.fault.dos_error = f.dos_error;
        m.fault.short_transfer = f.short_transfer;
      });
      ++runs;
      // A run ends normally or with a message of its own, never waiting.
      EXPECT_TRUE(r.code == 0 || r.code == 1) << r.code;
      if (r.code == 1) {
        EXPECT_TRUE(kInstallerMessages.count(MessageLine(r.m))) << MessageLine(r.m);
      }
      Files now = Snapshot(d.path);
      for (const char* name : {"KVKEYF.ILE", "KV.HLP", "KVKEY.MAP"}) {
        ASSERT_TRUE(now.count(name)) << name;
        EXPECT_TRUE(now[name] == fx.before[name] || Complete(name, now[name])) << name;
      }
      EXPECT_TRUE(now["KV.TXT"] == fx.before["KV.TXT"]);
      // A refused update keeps its changes in KV.REJ, and only that.
      bool rejected = MessageLine(r.m) == "KV.EXE was changed by another program; nothing was written";
      EXPECT_EQ(now.count("KV.REJ") == 1, rejected);
      EXPECT_EQ(now.size(), fx.before.size() + (rejected ? 1 : 0));  // no temporary file left
      const std::string& exe = now["KV.EXE"];
      ASSERT_EQ(exe.size(), fx.exe.size());
      size_t area = 4096 + 28;
      EXPECT_TRUE(exe.substr(0, area) == fx.exe.substr(0, area));
      EXPECT_TRUE(exe.substr(area + 1024) == fx.exe.substr(area + 1024));
    }
  }
  RecordProperty("runs", runs);
  std::printf("swept %ld file operations x %zu faults = %d runs\n", operations,
              sizeof kFaults / sizeof kFaults[0], runs);
}

TEST(FaultSweep, EnvironmentUtility) {
  long operations = 0;
  const std::string old_line = "SET KVCFG=old\r\n";
  {
    // With the old batch file, which is kept as kvcfgadd.bak first.
    TempDir d;
    WriteFile(d / "kvcfgadd.bat", old_line);
    RunResult r;
    r.h.Type("t").Press("Esc");
    RunIn(r, envcfg::VoltenvMain, d.path);
    ASSERT_EQ(r.code, 0);
    operations = r.m.file_ops;
  }
  const std::string new_line = "SET KVCFG=11110001111111000111010011011111111U\r\n";
  for (const Fault& f : kFaults) {
    for (long n = 1; n <= operations; ++n) {
      SCOPED_TRACE(testing::Message() << f.what << " at operation " << n);
      TempDir d;
      WriteFile(d / "kvcfgadd.bat", old_line);
      RunResult r;
      r.h.Type("t").Press("Esc");
      RunIn(r, envcfg::VoltenvMain, d.path, {}, [&](pc::Machine& m) {
        m.fault.fail_at = n;
        m.fault.dos_error = f.dos_error;
        m.fault.short_transfer = f.short_transfer;
      });
      std::string now = ReadFile(d / "kvcfgadd.bat");
      if (r.code == 0) {
        EXPECT_EQ(now, new_line);
      } else {
        EXPECT_EQ(r.code, f.short_transfer ? pc::kDiskWrite : f.dos_error);
        EXPECT_EQ(now, old_line);
        EXPECT_NE(term::ScreenText(r.m).find("Runtime error " + std::to_string(r.code)), std::string::npos);
      }
      // Besides it only its backup, whole, and no temporary file.
      std::vector<std::string> files = ListDir(d.path);
      EXPECT_TRUE(files.size() == 1 || (files.size() == 2 && ReadFile(d / "kvcfgadd.bak") == old_line))
          << files.size();
      if (r.code == 0) {
        EXPECT_EQ(ReadFile(d / "kvcfgadd.bak"), old_line);
      }
    }
  }
}

// The options that write files, each file operation failed in turn: the
// run ends with 0 and every file new, or with 1 and a message; every file
// is its old content or the whole new content of the clean run, and no
// temporary file is left.
TEST(FaultSweep, CommandLineOptionsThatWrite) {
  InstallerFixture fx;
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"--export", {"--export", "map.txt"}},
      {"--sheet", {"--sheet", "keys.html"}},
      {"--map", {"--map"}},
      {"--import", {"--import", "edit.txt"}},
  };
  int runs = 0;
  Files before = fx.before;
  before["map.txt"] = "old text\n";
  before["keys.html"] = "old page";
  before["edit.txt"] = "Begin block = <CtrlK>B <F9>\nLine up = <Up>\n";
  // The operations of a run that only reads the map (--list): the writes
  // come after them.
  long reads = 0;
  {
    TempDir d;
    for (auto& [name, bytes] : before) WriteFile(d / name, bytes);
    RunVoltkeysOptions(d.path, {"--list"}, [&](const std::function<int()>& entry) {
      int code = entry();
      reads = pc::M().file_ops;
      return code;
    });
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Files after;
    long operations = 0;
    {
      TempDir d;
      for (auto& [name, bytes] : before) WriteFile(d / name, bytes);
      OptionRun r = RunVoltkeysOptions(d.path, c.args, [&](const std::function<int()>& entry) {
        int code = entry();
        operations = pc::M().file_ops;
        return code;
      });
      ASSERT_EQ(r.code, 0) << r.err;
      after = Snapshot(d.path);
    }
    ASSERT_GT(operations, 3);
    bool reached_write = false;
    int changed = 0;
    for (auto& [name, bytes] : after) changed += bytes != before[name];
    ASSERT_GT(changed, 0);
    for (const Fault& f : kFaults) {
      for (long n = 1; n <= operations; ++n) {
        SCOPED_TRACE(testing::Message() << f.what << " at operation " << n);
        TempDir d;
        for (auto& [name, bytes] : before) WriteFile(d / name, bytes);
        OptionRun r = RunVoltkeysOptions(d.path, c.args, [&](const std::function<int()>& entry) {
          pc::M().fault.fail_at = n;
          pc::M().fault.dos_error = f.dos_error;
          pc::M().fault.short_transfer = f.short_transfer;
          return entry();
        });
        // A fault is trouble (2); a short read of the area among them looks
        // like another program's change, refused with the run's changes kept
        // in the reject file.
        EXPECT_TRUE(r.code == 0 || r.code == 1 || r.code == 2) << r.code;
        if (r.code != 0) {
          // The reason, then the program's own last word on what was kept.
          size_t last = r.err.rfind('\n', r.err.size() >= 2 ? r.err.size() - 2 : 0);
          std::string last_line = r.err.substr(last == std::string::npos ? 0 : last + 1);
          EXPECT_EQ(last_line.rfind("voltkeys: ", 0), 0u) << r.err;
        }
        Files now = Snapshot(d.path);
        if (now.count("KV.REJ")) {
          EXPECT_EQ(r.code, 2);
          now.erase("KV.REJ");
        }
        EXPECT_EQ(now.size(), before.size());  // no temporary file left
        for (auto& [name, bytes] : now) {
          if (name == "KV.EXE") continue;
          // A short read is a file that ends early: a KV.TXT cut short
          // compiles into a whole KV.HLP of its own.
          bool whole = bytes == after[name] || (f.short_transfer && Complete(name, bytes));
          EXPECT_TRUE(bytes == before[name] || whole) << name;
          EXPECT_TRUE(r.code != 0 || whole) << name;
        }
        const std::string& exe = now["KV.EXE"];
        ASSERT_EQ(exe.size(), fx.exe.size());
        size_t area = 4096 + 28;
        EXPECT_TRUE(exe.substr(0, area) == fx.exe.substr(0, area));
        EXPECT_TRUE(exe.substr(area + 1024) == fx.exe.substr(area + 1024));
        std::string area_now = exe.substr(area, 1024);
        EXPECT_TRUE(area_now == fx.exe.substr(area, 1024) || area_now == after["KV.EXE"].substr(area, 1024));
        // A fault past the operations that only read KV.EXE, which fails
        // the run and keeps a file it writes old: the writes are file
        // operations the sweep reaches.
        if (n >= reads && r.code != 0) {
          for (auto& [name, bytes] : now)
            reached_write |= after[name] != before[name] && bytes == before[name];
        }
        ++runs;
      }
    }
    EXPECT_TRUE(reached_write);
    std::printf("%s: swept %ld file operations x %zu faults\n", c.what, operations,
                sizeof kFaults / sizeof kFaults[0]);
  }
  RecordProperty("runs", runs);
}
