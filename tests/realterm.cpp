// realterm VOLTKEYS DEMO_DIR WORK_DIR [TERMINAL...]: the installer in real
// terminal emulators on an X display (DISPLAY, Xvfb in CI), typed at with
// real key events (xdotool key: XTEST events to the focused window), each
// key recorded into a slot of its own; the key file written at the end is
// checked against the same keys typed at a PC, which the headless
// front-end stands for.
//
// Where a terminal cannot send a key distinctly, the table below says what
// it sends instead, and the check is that the program does with that what a
// PC would.  Then, in each terminal, a few keys typed into --describe: its
// lines (the screen's last lines, which the run leaves on its standard
// output) must say what the same keys say on a PC.  Prints one line per
// terminal, mode and key, and exits 1 when any key is wrong.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "keyinst/describe.h"
#include "keyinst/installer.h"
#include "term/batch.h"
#include "tests/harness.h"

using namespace testing_kv;

namespace {

struct TestKey {
  const char* label;
  const char* xdo;      // xdotool key names, blank-separated
  const char* pc;       // the PC key (ParseKeyName), or "literal" for the Literal-mode pair
  bool classic;         // typed in the classic run too (not a key that ends the capture there)
  bool beside = false;  // recorded in the second slot of the line before (a key that may send the same)
};

const TestKey kKeys[] = {
    {"F1", "F1", "F1", true},
    {"Shift+F5", "shift+F5", "Shift+F5", true},
    {"Ctrl+F3", "ctrl+F3", "Ctrl+F3", true},
    {"Alt+F10", "alt+F10", "Alt+F10", true},
    {"F11", "F11", "F11", true},
    {"F12", "F12", "F12", true},
    {"Ctrl+Up", "ctrl+Up", "Ctrl+Up", true},
    {"Home", "Home", "Home", true},
    {"keypad Home", "KP_Home", "KpHome", true, true},
    {"keypad Enter", "KP_Enter", "KpEnter", false},
    {"Alt+x", "alt+x", "Alt+x", true},
    {"Alt+Backspace", "alt+BackSpace", "Alt+Backspace", true},
    {"Ctrl+A", "ctrl+a", "Ctrl+a", true},
    {"Ctrl+2", "ctrl+2", "Ctrl+2", true},
    {"Literal Esc and Enter", "literal", "literal", true},
};

// What a terminal sends for a key it cannot send distinctly: the PC key
// whose bytes those are.
struct Instead {
  const char* terminal;
  const char* label;
  const char* pc;
};
const Instead kInstead[] = {
    // The keypad's Home with Num Lock off sends the grey Home's sequence.
    {"xterm", "keypad Home", "Home"},
    {"xfce4-terminal", "keypad Home", "Home"},
};

struct Terminal {
  const char* name;
  const char* window_class;
};
const Terminal kTerminals[] = {{"xterm", "xterm"},
                               {"kitty", "kitty"},
                               {"xfce4-terminal", "xfce4-terminal"},
                               {"urxvt", "urxvt"}};

std::string g_voltkeys, g_demo, g_work;

const char* InsteadFor(const std::string& terminal, const char* label) {
  for (const Instead& i : kInstead)
    if (terminal == i.terminal && std::string(label) == i.label) return i.pc;
  return nullptr;
}

// The key list of a key file: command code -> the keystroke strings, in order.
std::map<int, std::vector<std::string>> Entries(const std::string& file) {
  std::map<int, std::vector<std::string>> out;
  size_t i = 0;
  while (i < file.size()) {
    size_t n = static_cast<unsigned char>(file[i]);
    if (n == 0 || i + 1 + n >= file.size()) break;
    out[static_cast<unsigned char>(file[i + 1 + n])].push_back(file.substr(i + 1, n));
    i += n + 2;
  }
  return out;
}

std::string Hex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    if (c == '|') {
      out += "| ";
      continue;
    }
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  if (!out.empty()) out.pop_back();
  return out.empty() ? "(empty)" : out;
}

// The keys of one run as the headless PC gets them: mode answer, then per
// key Enter c KEY Enter Down, then Esc c w.  marker: the key whose place
// gets 'z' instead.
std::string HeadlessKeyFile(bool enhanced, const std::vector<const TestKey*>& keys,
                            const std::vector<std::string>& pc_names, int marker) {
  TempDir d;
  WriteFile(d / "KV.EXE", SimpleExe(MakeList({})));
  WriteFile(d / "KV.TXT", ReadFile(g_demo + "/KV.TXT"));
  RunResult r;
  r.h.Type(enhanced ? "y" : "n").Type("n");
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i]->beside) r.h.Press("Up Right");
    r.h.Press("Enter").Type("c");
    if (static_cast<int>(i) == marker) r.h.Type("z");
    else if (pc_names[i] == "literal") r.h.ToggleScrollLock().Press("Esc Enter").ToggleScrollLock();
    else r.h.Press(pc_names[i]);
    r.h.Press(keys[i]->beside ? "Enter Left Down" : "Enter Down");
  }
  r.h.Press("Esc").Type("cw");
  RunIn(r, keyinst::VoltkeysMain, d.path);
  return FileExists(d / "KVKEYF.ILE") ? ReadFile(d / "KVKEYF.ILE") : std::string();
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd,
            const std::vector<std::string>& env) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setpgid(0, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

std::string Run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// Starts the terminal running voltkeys in dir (or the command line given);
// gives its process group.
pid_t StartTerminal(const std::string& name, const std::string& dir, std::vector<std::string> command = {}) {
  const std::string conf = g_work + "/config";
  if (command.empty()) command = {g_voltkeys};
  auto with = [&](std::vector<std::string> argv) {
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
  };
  if (name == "xterm") return Spawn(with({"xterm", "-geometry", "80x25", "-e"}), dir, {});
  if (name == "kitty")
    // kitty: clear_all_shortcuts, so that no key combination is taken by
    // kitty itself.
    return Spawn(with({"kitty", "--config", "NONE", "-o", "clear_all_shortcuts=yes", "-o",
                       "remember_window_size=no", "-o", "initial_window_width=80c", "-o",
                       "initial_window_height=25c", "-o", "cursor_blink_interval=0"}),
                 dir, {"LIBGL_ALWAYS_SOFTWARE=1"});
  if (name == "xfce4-terminal")
    // xfce4-terminal: its F1 (help), F10 (menu), F11 (full screen) and the
    // menu mnemonics (Alt+letter) are switched off in the configuration
    // written below, so that those keys reach the program.
    return Spawn(with({"xfce4-terminal", "--disable-server", "--hide-menubar", "--geometry=80x25", "-x"}),
                 dir, {"XDG_CONFIG_HOME=" + conf});
  return Spawn(with({"urxvt", "-geometry", "80x25", "-e"}), dir, {});
}

void WriteXfceConfig() {
  const std::string dir = g_work + "/config/xfce4/terminal";
  Run("mkdir -p '" + dir + "'");
  WriteFile(dir + "/terminalrc",
            "[Configuration]\n"
            "MiscMenubarDefault=FALSE\nMiscToolbarDefault=FALSE\nMiscConfirmClose=FALSE\n"
            "ShortcutsNoMenukey=TRUE\nShortcutsNoMnemonics=TRUE\nShortcutsNoHelpkey=TRUE\n"
            "MiscDefaultGeometry=80x25\nMiscCursorBlinks=FALSE\n");
  WriteFile(dir + "/accels.scm",
            "(gtk_accel_path \"<Actions>/terminal-window/fullscreen\" \"\")\n"
            "(gtk_accel_path \"<Actions>/terminal-window/contents\" \"\")\n");
}

bool Exited(pid_t pid, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    int st;
    if (waitpid(pid, &st, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The process of voltkeys that runs with dir as its current directory, or -1.
pid_t ProgramIn(const std::string& dir) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  pid_t found = -1;
  char want_cwd[PATH_MAX], want_exe[PATH_MAX];
  if (realpath(dir.c_str(), want_cwd) == nullptr || realpath(g_voltkeys.c_str(), want_exe) == nullptr) {
    closedir(proc);
    return -1;
  }
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char exe[PATH_MAX] = {0}, cwd[PATH_MAX] = {0};
    std::string base = std::string("/proc/") + e->d_name;
    if (readlink((base + "/exe").c_str(), exe, sizeof exe - 1) <= 0) continue;
    if (readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1) <= 0) continue;
    if (std::string(exe) == want_exe && std::string(cwd) == want_cwd) found = std::atoi(e->d_name);
  }
  closedir(proc);
  return found;
}

bool ProgramRunsIn(const std::string& dir) { return ProgramIn(dir) > 0; }

// The terminal's window, found and given the focus, once the program runs
// in dir; "" when it did not come.
std::string FocusWindow(const Terminal& t, const std::string& dir) {
  std::string wid;
  for (int i = 0; i < 100 && wid.empty(); ++i) {
    std::string found = Run(std::string("xdotool search --onlyvisible --class ") + t.window_class +
                            " 2>/dev/null");
    // the largest window of the class is the terminal's
    size_t best = 0;
    for (size_t p = 0; p < found.size();) {
      size_t e = found.find('\n', p);
      std::string w = found.substr(p, e - p);
      std::string g = Run("xdotool getwindowgeometry " + w + " 2>/dev/null");
      size_t at = g.find("Geometry: ");
      if (at != std::string::npos) {
        size_t width = std::stoul(g.substr(at + 10));
        if (width > best) {
          best = width;
          wid = w;
        }
      }
      if (e == std::string::npos) break;
      p = e + 1;
    }
    if (wid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (wid.empty()) return wid;
  // Without a window manager the focus follows the pointer: put it there.
  Run("xdotool mousemove --window " + wid + " 40 40 windowfocus " + wid);
  // The program's start: its process in the run's directory, then a
  // while for its queries to the terminal.
  for (int i = 0; i < 100 && !ProgramRunsIn(dir); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  return wid;
}

// Types the xdotool keys of seq (blank-separated).  An Esc is followed by a
// pause: a program that is slow to read would otherwise find the next key's
// bytes with it, which is Alt and that key.
void TypeKeys(const std::string& seq) {
  std::string part;
  for (size_t p = 0; p <= seq.size();) {
    size_t e = seq.find(' ', p);
    if (e == std::string::npos) e = seq.size();
    std::string key = seq.substr(p, e - p);
    if (!key.empty()) part += " " + key;
    if ((key == "Escape" || e == seq.size()) && !part.empty()) {
      Run("xdotool key --delay 90" + part);
      part.clear();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    p = e + 1;
  }
}

// One run: gives the key file the terminal's keys made ("" when none).
std::string RealKeyFile(const Terminal& t, bool enhanced, const std::vector<const TestKey*>& keys) {
  const std::string dir = g_work + "/" + t.name + (enhanced ? "-enhanced" : "-classic");
  Run("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
  // An editor with no keys assigned: the keys typed are the only ones, so
  // that no conflict with a default stops the update.
  WriteFile(dir + "/KV.EXE", SimpleExe(MakeList({})));
  WriteFile(dir + "/KV.TXT", ReadFile(g_demo + "/KV.TXT"));
  pid_t pid = StartTerminal(t.name, dir);
  std::string file;
  if (!FocusWindow(t, dir).empty()) {
    std::string seq = enhanced ? "y n" : "n n";
    for (const TestKey* k : keys) {
      seq += k->beside ? " Up Right Return c " : " Return c ";
      seq += std::string(k->xdo) == "literal" ? "ctrl+6 s Escape Return ctrl+6 s" : k->xdo;
      seq += k->beside ? " Return Left Down" : " Return Down";
    }
    seq += " Escape c w";
    TypeKeys(seq);
    if (Exited(pid, 20000) && FileExists(dir + "/KVKEYF.ILE")) file = ReadFile(dir + "/KVKEYF.ILE");
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, WNOHANG);
  return file;
}

// ---- the screen ----

// The pixels of the terminal's window once the terminal has drawn it again
// whole from the cells it holds (xrefresh), so that only what the cells
// show counts, not the order they were painted in; "" when none came.
std::string WindowPixels(const std::string& wid, const std::string& file) {
  Run("xrefresh");
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  Run("rm -f '" + file + "'; xwd -silent -id " + wid + " -out '" + file + "'");
  if (!FileExists(file)) return "";
  std::string xwd = ReadFile(file);
  if (xwd.size() < 100) return "";
  auto field = [&](int i) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(xwd.data()) + 4 * i;
    return static_cast<size_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  };
  const size_t pixels = field(0) + 12 * field(19);  // the header, the colour map
  return pixels < xwd.size() ? xwd.substr(pixels) : "";
}

// The screen after lines scrolled in, a page, a key recorded and a line
// up, as the program drew it change by change, against the same screen
// drawn whole (a SIGWINCH redraws it): "" when they agree, else what differed.
std::string ScreenAgainstWholeDrawing(const Terminal& t) {
  const std::string dir = g_work + "/" + t.name + "-screen";
  Run("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
  WriteFile(dir + "/KV.EXE", ReadFile(g_demo + "/KV.EXE"));
  WriteFile(dir + "/KV.TXT", ReadFile(g_demo + "/KV.TXT"));
  pid_t pid = StartTerminal(t.name, dir);
  std::string result = "the program did not start";
  const std::string wid = FocusWindow(t, dir);
  if (!wid.empty()) {
    std::string seq = "Return Return";
    for (int i = 0; i < 30; ++i) seq += " Down";
    TypeKeys(seq + " Next Up Up Up Return c F9 Return Up");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const std::string changed = WindowPixels(wid, dir + "/changed.xwd");
    pid_t program = ProgramIn(dir);
    if (program > 0) kill(program, SIGWINCH);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const std::string whole = WindowPixels(wid, dir + "/whole.xwd");
    if (changed.empty() || whole.empty()) result = "no picture of the window";
    else if (program <= 0) result = "the program was gone";
    else if (changed != whole) result = "the pictures differ (" + dir + "/changed.xwd, whole.xwd)";
    else result = "";
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, WNOHANG);
  return result;
}

// ---- --describe ----

// The map of the --describe runs: Ctrl+K begins two sequences, Ctrl+C
// runs a command alone.
keydata::KeyList DescribeList() {
  return MakeList({{"\x0B"
                    "B",
                    52},
                   {"\x0B"
                    "K",
                    53},
                   {"\x03", 8}});
}

// The keys typed into --describe: a prefix and a bound sequence, a free
// key, Literal mode through Ctrl+^ S (where Ctrl+K b is free), Command mode
// again, and the end key twice.
const char kDescribeXdo[] = "ctrl+k b F5 ctrl+6 s ctrl+k b ctrl+6 s ctrl+c ctrl+c";

// What --describe leaves of its screen for those keys on a PC.
std::string HeadlessDescribe() {
  TempDir d;
  WriteFile(d / "KV.EXE", SimpleExe(DescribeList()));
  keydata::CommandSet table;
  keydata::InitCommandTable(table);
  keydata::DecodeKeyList(DescribeList(), table);
  RunResult r;
  r.h.Press("Ctrl+K").Type("b").Press("F5").ToggleScrollLock().Press("Ctrl+K").Type("b");
  r.h.ToggleScrollLock().Press("Ctrl+C Ctrl+C");
  RunIn(
      r,
      [&] {
        keyinst::PendingKey pending;
        return keyinst::DescribeKeys(table, keyinst::KeyReader{false, &pending});
      },
      d.path);
  return term::LeftOnScreen(r.m);
}

// The same keys typed into --describe in the terminal: the run's standard
// output, where it leaves its screen's last lines ("" when it did not end).
// With tmux, the run is in a tmux session of a server of its own, in xterm,
// without tmux's status line, so that the window's 25 rows are the pane's.
std::string RealDescribe(const Terminal& t, bool tmux = false) {
  const std::string dir = g_work + "/" + t.name + (tmux ? "-tmux" : "") + "-describe";
  Run("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
  WriteFile(dir + "/KV.EXE", SimpleExe(DescribeList()));
  std::vector<std::string> command = {"sh", "-c", "exec \"$0\" --describe >described.txt", g_voltkeys};
  if (tmux) {
    command.insert(command.begin(), {"tmux", "-L", "kv-realterm", "-f", g_work + "/tmux.conf", "new-session",
                                     "-c", dir, "--"});
  }
  pid_t pid = StartTerminal(t.name, dir, command);
  std::string lines;
  if (!FocusWindow(t, dir).empty()) {
    TypeKeys(kDescribeXdo);
    if (Exited(pid, 20000) && FileExists(dir + "/described.txt")) lines = ReadFile(dir + "/described.txt");
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, WNOHANG);
  if (tmux) Run("tmux -L kv-realterm kill-server 2>/dev/null");
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: realterm VOLTKEYS DEMO_DIR WORK_DIR [TERMINAL...]\n");
    return 2;
  }
  g_voltkeys = argv[1];
  g_demo = argv[2];
  g_work = argv[3];
  std::vector<std::string> only(argv + 4, argv + argc);
  WriteXfceConfig();
  WriteFile(g_work + "/tmux.conf", "set -g status off\n");
  int wrong = 0;
  for (const Terminal& t : kTerminals) {
    if (!only.empty() && std::find(only.begin(), only.end(), t.name) == only.end()) continue;
    for (bool enhanced : {false, true}) {
      std::vector<const TestKey*> keys;
      std::vector<std::string> pc_names;
      for (const TestKey& k : kKeys) {
        if (!enhanced && !k.classic) continue;
        keys.push_back(&k);
        const char* instead = InsteadFor(t.name, k.label);
        pc_names.push_back(instead ? instead : k.pc);
      }
      const std::string mode = enhanced ? "Enhanced" : "classic";
      // A run whose keys never reached the window (the X server busy, the
      // focus not yet there) ends with no key file; that says nothing of the
      // program, so such a run is started again, up to three times.  A key
      // file with wrong keys is never run again.
      std::string real;
      for (int attempt = 1; attempt <= 3 && real.empty(); ++attempt) {
        real = RealKeyFile(t, enhanced, keys);
        if (real.empty())
          std::printf("%-15s %-8s no key file: the run did not end (attempt %d of 3)\n", t.name, mode.c_str(),
                      attempt);
      }
      if (real.empty()) {
        ++wrong;
        continue;
      }
      const auto got = Entries(real);
      const auto want = Entries(HeadlessKeyFile(enhanced, keys, pc_names, -1));
      for (size_t i = 0; i < keys.size(); ++i) {
        // The slot of key i: where a 'z' typed in its place lands.
        int code = -1;
        for (const auto& [c, v] : Entries(HeadlessKeyFile(enhanced, keys, pc_names, static_cast<int>(i))))
          for (const std::string& k : v)
            if (k == "Z") code = c;
        // The line's slots, both of them.
        auto pick = [&](const std::map<int, std::vector<std::string>>& m) {
          auto it = m.find(code);
          std::string all;
          if (it != m.end())
            for (const std::string& k : it->second) all += (all.empty() ? "" : "|") + k;
          return all;
        };
        std::string g = pick(got), w = pick(want);
        bool ok = code >= 0 && g == w;
        wrong += !ok;
        const char* instead = InsteadFor(t.name, keys[i]->label);
        std::printf("%-15s %-8s %-22s %-4s recorded %-12s PC %s%s\n", t.name, mode.c_str(), keys[i]->label,
                    ok ? "ok" : "WRONG", Hex(g).c_str(), Hex(w).c_str(),
                    instead ? (std::string("  (sends ") + instead + ")").c_str() : "");
      }
    }
  }
  for (const Terminal& t : kTerminals) {
    if (!only.empty() && std::find(only.begin(), only.end(), t.name) == only.end()) continue;
    std::string differs = ScreenAgainstWholeDrawing(t);
    for (int attempt = 2; attempt <= 3 && differs.find("did not start") != std::string::npos; ++attempt)
      differs = ScreenAgainstWholeDrawing(t);
    wrong += !differs.empty();
    std::printf("%-15s screen   %s\n", t.name,
                differs.empty() ? "ok   as drawn whole" : ("WRONG " + differs).c_str());
  }
  const std::string pc_lines = HeadlessDescribe();
  // Each terminal, and tmux in xterm.
  std::vector<std::pair<const Terminal*, bool>> describe_runs;
  for (const Terminal& t : kTerminals) describe_runs.push_back({&t, false});
  describe_runs.push_back({&kTerminals[0], true});
  for (const auto& [term, tmux] : describe_runs) {
    const Terminal& t = *term;
    const std::string name = tmux ? "tmux" : t.name;
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
    std::string real;
    for (int attempt = 1; attempt <= 3 && real.empty(); ++attempt) {
      real = RealDescribe(t, tmux);
      if (real.empty())
        std::printf("%-15s describe: the run did not end (attempt %d of 3)\n", name.c_str(), attempt);
    }
    // The lines that the keys must give, and the PC's lines whole.
    bool ok = !real.empty() && real == pc_lines;
    for (const char* line : {"<CtrlK>B   Ctrl+K B   Begin block (primary)", "<F5>   F5   free",
                             "Literal mode: every key is taken as it is", "<CtrlK>b   Ctrl+K b   free",
                             "<CtrlC>   Ctrl+C   Page down (primary)", "Ctrl+C twice: the end."})
      ok = ok && real.find(line) != std::string::npos;
    wrong += !ok;
    std::printf("%-15s describe %s\n", name.c_str(), ok ? "ok" : "WRONG");
    if (!ok) std::printf("--- the terminal's lines:\n%s--- a PC's:\n%s---\n", real.c_str(), pc_lines.c_str());
  }
  std::printf("%s\n", wrong ? "realterm: some keys are wrong" : "realterm: every key as a PC makes it");
  return wrong ? 1 : 0;
}
