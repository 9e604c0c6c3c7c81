// ttybench VOLTKEYS VOLTENV DEMO_DIR: what the real programs cost in a
// pseudo-terminal: bytes written per action (and, as the peer, per line
// that less scrolls in), keystroke-to-screen time, CPU time and wake-ups
// while waiting, and the peak memory of an update run.
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "keydata/commands.h"
#include "tests/harness.h"
#include "tests/ptyharness.h"

using namespace testing_kv;

namespace {

std::string g_voltkeys, g_voltenv, g_demo;

void CopyDemo(const TempDir& d) {
  for (const char* f : {"KV.EXE", "KV.TXT"}) WriteFile(d / f, ReadFile(g_demo + "/" + f));
}

// CPU time used by the process so far: /proc/PID/schedstat counts it in
// nanoseconds (the clock ticks of /proc/PID/stat are 10 ms coarse).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns / 1e9;
}

size_t BytesFor(Pty& t, const std::function<void()>& act) {
  t.Settle();
  size_t before = t.bytes_read;
  act();
  t.Settle();
  return t.bytes_read - before;
}

// Starts voltkeys on a copy of the demo and answers both questions with
// Enter, leaving it on the first page of the list.
void StartOnList(Pty& t) {
  t.WaitText(3, "Enhanced");
  t.Key(VTERM_KEY_ENTER);
  t.Key(VTERM_KEY_ENTER);
  t.WaitText(4, "Character left");
}

void Report(const char* name, double value, const char* unit) {
  std::printf("%s %.3f %s\n", name, value, unit);
}

void Idle(Pty& t, const std::string& where);

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The bytes of each of n lines scrolled in by Down.
std::vector<double> ScrolledLines(Pty& t, int n) {
  std::vector<double> bytes;
  for (int i = 0; i < n; ++i)
    bytes.push_back(static_cast<double>(BytesFor(t, [&] { t.Key(VTERM_KEY_DOWN); })));
  return bytes;
}

void TerminalOutput() {
  TempDir d;
  CopyDemo(d);
  Pty t({g_voltkeys}, d.path);
  StartOnList(t);
  for (int i = 0; i < 21; ++i) t.Key(VTERM_KEY_DOWN);
  std::vector<double> lines = ScrolledLines(t, 40);
  Report("bytes_line_scroll", Median(lines), "bytes");
  Report("bytes_line_scroll_max", *std::max_element(lines.begin(), lines.end()), "bytes");
  Report("bytes_page_down", BytesFor(t, [&] { t.Key(VTERM_KEY_PAGEDOWN); }), "bytes");
  Report("bytes_full_repaint",
         BytesFor(t,
                  [&] {
                    struct winsize ws = {25, 80, 0, 0};
                    ioctl(t.fd, TIOCSWINSZ, &ws);
                    kill(t.pid, SIGWINCH);
                    t.Pump(200);
                  }),
         "bytes");
  t.Key(VTERM_KEY_ENTER);
  t.WaitText(1, "Command");
  Report("bytes_capture_key", BytesFor(t, [&] { t.Type("x"); }), "bytes");
  kill(t.pid, SIGTERM);
  t.Wait();
}

// The peer: less scrolling a text of lines like the list's, one line per
// Down, in the same terminal.
void LessOutput() {
  TempDir d;
  std::string text;
  for (int i = 0; i < 300; ++i) {
    std::string name = keydata::CommandName(i % 219);
    name.resize(26, ' ');
    text += name + " P: <CtrlQ>" + std::to_string(i) + "                S: <F" + std::to_string(i % 12 + 1) +
            ">\n";
  }
  WriteFile(d / "list.txt", text);
  Pty t({"/usr/bin/less", "list.txt"}, d.path, 25, 80, {"LESS=", "LESSOPEN=", "LESSHISTFILE=-"});
  if (!t.WaitText(1, keydata::CommandName(0))) return;
  for (int i = 0; i < 21; ++i) t.Key(VTERM_KEY_DOWN);
  std::vector<double> lines = ScrolledLines(t, 40);
  Report("less_bytes_line_scroll", Median(lines), "bytes");
  Report("less_bytes_line_scroll_max", *std::max_element(lines.begin(), lines.end()), "bytes");
  Idle(t, "less");
  t.Type("q");
  t.Wait();
}

void KeystrokeLatency() {
  TempDir d;
  CopyDemo(d);
  Pty t({g_voltkeys}, d.path);
  StartOnList(t);
  for (int i = 0; i < 21; ++i) t.Key(VTERM_KEY_DOWN);
  std::vector<double> ms;
  for (int i = 0; i < 200; ++i) {
    // Line 23 + i scrolls in on row 25: wait until its whole text is there.
    uint8_t code = keydata::DisplayOrder[22 + i];
    std::string want = code == keydata::kSeparator ? std::string("────────") : keydata::CommandName(code);
    t.Settle();
    auto start = std::chrono::steady_clock::now();
    vterm_keyboard_key(t.vt, VTERM_KEY_DOWN, VTERM_MOD_NONE);
    t.WaitFor([&] { return t.Row(25).compare(0, want.size(), want) == 0; }, 2000);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  Report("keystroke_to_screen_median", ms[ms.size() / 2], "ms");
  Report("keystroke_to_screen_p95", ms[ms.size() * 95 / 100], "ms");
  kill(t.pid, SIGTERM);
  t.Wait();
}

// How often the process has been switched to so far: every wake-up from
// a wait, and every time it was put off the processor, counts one.
long ContextSwitches(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  long n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("ctxt_switches:") != std::string::npos) n += std::atol(line.c_str() + line.find(':') + 1);
  return n;
}

// 5 s with nothing typed: the CPU time used and the wake-ups.
void Idle(Pty& t, const std::string& where) {
  t.Settle();
  double cpu = CpuSeconds(t.pid);
  long switches = ContextSwitches(t.pid);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) t.Pump(100);
  Report(("cpu_5s_" + where).c_str(), (CpuSeconds(t.pid) - cpu) * 1000.0, "ms");
  Report(("wakeups_5s_" + where).c_str(), static_cast<double>(ContextSwitches(t.pid) - switches), "");
}

void Waiting() {
  {
    TempDir d;
    CopyDemo(d);
    Pty t({g_voltkeys}, d.path);
    t.WaitText(3, "Enhanced");
    Idle(t, "question");
    t.Key(VTERM_KEY_ENTER);
    t.Key(VTERM_KEY_ENTER);
    t.WaitText(4, "Character left");
    Idle(t, "list");
    t.Key(VTERM_KEY_ENTER);
    t.WaitText(1, "Command");
    Idle(t, "capture");
    kill(t.pid, SIGTERM);
    t.Wait();
  }
  TempDir d;
  Pty t({g_voltenv}, d.path);
  t.WaitText(1, "Korvanix Environment");
  Idle(t, "voltenv_menu");
  kill(t.pid, SIGTERM);
  t.Wait();
}

void UpdateRunMemory() {
  TempDir d;
  CopyDemo(d);
  Pty t({g_voltkeys}, d.path);
  StartOnList(t);
  t.Key(VTERM_KEY_ESCAPE);
  t.WaitText(1, "P to write");
  t.Type("p");
  t.WaitText(1, "W to update");
  t.Type("w");
  int code = t.Wait(20000);
  Report("update_run_exit_code", code, "");
  Report("update_run_peak_rss", static_cast<double>(t.usage.ru_maxrss) / 1024.0, "MiB");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  g_voltkeys = argv[1];
  g_voltenv = argv[2];
  g_demo = argv[3];
  TerminalOutput();
  LessOutput();
  KeystrokeLatency();
  Waiting();
  UpdateRunMemory();
  return 0;
}
