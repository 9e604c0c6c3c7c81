// ttyprobe MODE: a program on the real terminal front-end that stands for
// the long work of the installer, so that the pseudo-terminal tests can
// watch what the front-end does meanwhile.
//   work      counts on row 1 forever, passing a safe point at each step
//   deferred  asks itself to stop inside a region where a stop must wait,
//             works on a while, then returns 0 without another safe point
//   twice     runs an empty program on the terminal twice, and exits 0
//             when as many files are open after as before, else 3
#include <dirent.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <string>

#include "pc/machine.h"
#include "term/terminal.h"

namespace {

void Show(const std::string& text) {
  pc::Machine& m = pc::M();
  for (size_t i = 0; i < text.size() && i < 80; ++i)
    m.cells[i] = static_cast<uint16_t>(0x0700 | static_cast<uint8_t>(text[i]));
}

int Work() {
  for (unsigned long n = 0;; ++n) {
    Show("Working " + std::to_string(n));
    pc::SafePoint();
  }
}

int Deferred() {
  pc::Machine& m = pc::M();
  ++m.stop_deferred;
  raise(SIGTERM);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < end) {
    Show("Deferred");
    pc::SafePoint();
  }
  --m.stop_deferred;
  Show("Done    ");
  return 0;
}

int OpenFiles() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

int Twice() {
  const int before = OpenFiles();
  for (int i = 0; i < 2; ++i)
    if (term::RunOnTerminal("ttyprobe", {}, [] { return 0; }) != 0) return 1;
  return OpenFiles() == before ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "work") return term::RunOnTerminal("ttyprobe", {}, Work);
  if (mode == "deferred") return term::RunOnTerminal("ttyprobe", {}, Deferred);
  if (mode == "twice") return Twice();
  return 2;
}
