// The examples of the manuals and of the documents, run as a reader runs
// them: one after the other in a copy of the demo (KV.EXE and KV.TXT) in
// ~/dos/kv, the commands that open a screen in a pseudo-terminal, which
// ends them with their keys, the others through the shell without a
// terminal.  Two paths stand for places outside the test's reach: the
// package's demo directory and /tmp/kv become directories of the sandbox.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness.h"
#include "tests/ptyharness.h"

namespace testing_kv {

// How a command that opens a screen is ended.
enum class Screen { None, Installer, Menu, Describe };

inline std::string BinDir() {
  std::string bin = VOLTKEYS_BIN;
  return bin.substr(0, bin.rfind('/'));
}

// The places of the page that lie outside the test, moved into it.
inline std::string Localised(std::string command, const std::string& root) {
  const std::pair<std::string, std::string> places[] = {{"/tmp/kv", root + "/kv"},
                                                        {"/usr/share/doc/korvanix-setup/demo",
                                                         root + "/doc/demo"}};
  for (const auto& [from, to] : places)
    for (size_t at = 0; (at = command.find(from, at)) != std::string::npos; at += to.size())
      command.replace(at, from.size(), to);
  return command;
}

struct Sandbox {
  TempDir root;
  std::string work;  // the editor's directory, ~/dos/kv, where each command starts
  Sandbox() {
    work = root / "home/dos/kv";
    for (const std::string& d : {root / "home", root / "home/dos", work, root / "doc", root / "doc/demo"})
      EXPECT_EQ(mkdir(d.c_str(), 0755), 0) << d;
    for (const std::string& dir : {work, root / "doc/demo"}) {
      WriteFile(dir + "/KV.EXE", ReadFile(std::string(DEMO_DIR) + "/KV.EXE"));
      WriteFile(dir + "/KV.TXT", ReadFile(std::string(DEMO_SRC) + "/KV.TXT"));
    }
  }
  std::vector<std::string> Env() const {
    return {"PATH=" + BinDir() + ":/usr/bin:/bin", "HOME=" + root / "home", "LC_ALL=C.UTF-8"};
  }
};

// A command without a terminal: its status and standard output.
inline int RunPlainCommand(const Sandbox& box, const std::string& command, std::string* out) {
  std::string line = "cd '" + box.work + "' && env -i";
  for (const std::string& e : box.Env()) line += " '" + e + "'";
  std::string script = Localised(command, box.root.path);
  // The command goes to sh on its standard input, as typed.
  std::string path = box.root / "example.sh";
  WriteFile(path, script + "\n");
  line += " sh '" + path + "' </dev/null 2>&1";
  FILE* p = popen(line.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  out->clear();
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  int st = pclose(p);
  return ExitCode(st);
}

// A command that opens a screen: in a terminal, ended with its keys.
inline int RunScreenCommand(const Sandbox& box, const std::string& command, Screen screen) {
  Pty t({"/bin/sh", "-c", Localised(command, box.root.path)}, box.work, 25, 80, box.Env());
  if (screen == Screen::Installer) {
    EXPECT_TRUE(t.WaitText(3, "Are you using an Enhanced style keyboard"));
    t.Type("nn");
    EXPECT_TRUE(t.WaitText(4, "Character left"));
    t.Key(VTERM_KEY_ESCAPE);
    EXPECT_TRUE(t.WaitText(1, "P to write keyboard map files"));
    t.Type("c");
    EXPECT_TRUE(t.WaitText(1, "W to update KV.EXE and KV.HLP files"));
    t.Type("q");
  } else if (screen == Screen::Describe) {
    EXPECT_TRUE(t.WaitText(1, "Press keys to see what they run"));
    t.Type("k", VTERM_MOD_CTRL);
    t.Type("b");
    EXPECT_TRUE(t.WaitFor([&] {
      for (int r = 1; r <= 25; ++r)
        if (t.Row(r).find("Begin block (primary)") != std::string::npos) return true;
      return false;
    }));
    t.Type("c", VTERM_MOD_CTRL);
    t.Type("c", VTERM_MOD_CTRL);
  } else {
    EXPECT_TRUE(t.WaitText(1, "Korvanix Environment Configuration Utility"));
    t.Key(VTERM_KEY_ESCAPE);
  }
  return t.Wait(15000);
}

}  // namespace testing_kv
