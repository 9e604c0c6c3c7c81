#include "pc/machine.h"

#include <new>

#include "pc/crt.h"
#include "pc/files.h"

namespace pc {
namespace {
Machine* g_current = nullptr;
}

Machine& M() { return *g_current; }
Machine* CurrentMachine() { return g_current; }
void SetCurrentMachine(Machine* m) { g_current = m; }

void PowerOn(Machine& m) {
  m.mode = m.start_mode;
  m.cells.fill(0x0720);
  m.cursor_col = 1;
  m.cursor_row = 1;
  m.cursor_shape = (m.mode == 7) ? 0x0B0C : 0x0607;
  m.interrupts = true;
  m.keys.clear();
  m.break_check = m.start_break_check;
  m.exit_proc = nullptr;
  m.file_ops = 0;
}

int RunProgram(Machine& m, Host& host, std::function<int()> entry) {
  m.host = &host;
  SetCurrentMachine(&m);
  int code = 0;
  try {
    try {
      code = entry();
    } catch (const std::bad_alloc&) {
      RunError(203, "heap overflow");
    }
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  // The exit chain: each step may hook the next one in before it returns.
  while (m.exit_proc != nullptr) {
    void (*step)() = m.exit_proc;
    m.exit_proc = nullptr;
    try {
      step();
    } catch (const ProgramExit&) {
    }
  }
  AbandonOpenFiles(m);
  host.Present(m);
  return code;
}

void SafePoint() {
  Machine* m = CurrentMachine();
  if (m != nullptr && m->host != nullptr) m->host->Tick(*m);
}

void Halt(int code) { throw ProgramExit{code}; }

void RunError(int code, const char* reason) {
  CrtWriteLn();
  CrtWrite("Runtime error " + std::to_string(code) + ": " + reason);
  CrtWriteLn();
  Halt(code);
}

}  // namespace pc
