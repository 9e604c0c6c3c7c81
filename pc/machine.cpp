#include "pc/machine.h"

#include <new>
#include <stdexcept>

#include "pc/crt.h"
#include "pc/files.h"
#include "pc/lock.h"

namespace pc {
namespace {
Machine* g_current = nullptr;
}

Machine& M() {
  // Every service of the PC needs the machine of a run; outside one there
  // is no screen, keyboard or file table to act on.
  if (g_current == nullptr) throw std::logic_error("pc::M() used outside a program run");
  return *g_current;
}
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

namespace {

// Makes a machine current for one run and puts back the one that was current
// before, however the run ends.
struct CurrentMachineScope {
  Machine* previous;
  explicit CurrentMachineScope(Machine& m) : previous(CurrentMachine()) { SetCurrentMachine(&m); }
  ~CurrentMachineScope() { SetCurrentMachine(previous); }
  CurrentMachineScope(const CurrentMachineScope&) = delete;
  CurrentMachineScope& operator=(const CurrentMachineScope&) = delete;
};

// The end of every program: the exit chain, each step of which may hook the
// next one in before it returns, then the files left open and the locks
// still held, then the screen.
void EndProgram(Machine& m, Host& host) {
  while (m.exit_proc != nullptr) {
    void (*step)() = m.exit_proc;
    m.exit_proc = nullptr;
    try {
      step();
    } catch (const ProgramExit&) {
    }
  }
  AbandonOpenFiles(m);
  ReleaseLocks(m);
  host.Present(m);
}

}  // namespace

int RunProgram(Machine& m, Host& host, std::function<int()> entry) {
  m.host = &host;
  CurrentMachineScope current(m);
  int code = 0;
  try {
    try {
      try {
        code = entry();
      } catch (const std::bad_alloc&) {
        HeapOverflow();
      }
    } catch (const ProgramExit& e) {
      code = e.code;
    }
  } catch (...) {
    // Not an end of the program but a fault of the host's code: the program
    // still ends as every program does before the exception goes on.
    EndProgram(m, host);
    throw;
  }
  EndProgram(m, host);
  return code;
}

void SafePoint() {
  Machine* m = CurrentMachine();
  if (m != nullptr && m->host != nullptr) m->host->Tick(*m);
}

void CountWork(size_t bytes) {
  Machine* m = CurrentMachine();
  if (m == nullptr) return;
  uint64_t total = uint64_t{m->work_since_safe_point} + kSafePointCallWork + bytes;
  if (total < kSafePointWork) {
    m->work_since_safe_point = static_cast<uint32_t>(total);
    return;
  }
  m->work_since_safe_point = 0;
  SafePoint();
}

StopDeferral::StopDeferral() : machine(CurrentMachine()) {
  if (machine != nullptr) ++machine->stop_deferred;
}

StopDeferral::~StopDeferral() {
  if (!ended && machine != nullptr) --machine->stop_deferred;
}

void StopDeferral::End() {
  if (ended) return;
  ended = true;
  if (machine == nullptr) return;
  if (--machine->stop_deferred > 0) return;
  if (CurrentMachine() == machine) SafePoint();
}

void Halt(int code) { throw ProgramExit{code}; }

std::string RunErrorText(int code, const char* reason) {
  return "Runtime error " + std::to_string(code) + ": " + reason;
}

void RunError(int code, const char* reason) {
  CrtWriteLn();
  CrtWrite(RunErrorText(code, reason));
  CrtWriteLn();
  Halt(code);
}

void HeapOverflow() { RunError(kHeapOverflow, kHeapOverflowReason); }

}  // namespace pc
