// The virtual PC that the programs run on: an 80 x 25 text adapter with its
// video BIOS and status port, the BIOS keyboard with its queue and flags byte,
// and the few DOS services the programs use.  One Machine per program run; a
// Host (the real terminal, or the headless front-end of the tests) shows its
// screen and fills its keyboard queue.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace pc {

enum class Adapter { Mda, Cga, Ega, Vga };

struct Machine;
struct DosFile;

// What a front-end does for the machine.  Present() is called when the
// program is about to wait for the keyboard; Poll() waits up to timeout_ms
// (forever when negative) for input and puts keystrokes into the queue or
// toggles the flags byte.
struct Host {
  virtual ~Host() = default;
  virtual void Present(Machine& m) = 0;
  virtual void Poll(Machine& m, int timeout_ms) = 0;
  // Called from SafePoint during long work (scans, compiles, writes), at
  // most every few milliseconds: a front-end may send the changed screen,
  // and turns a pending stop request into the program's halt.
  virtual void Tick(Machine& m) { (void)m; }
};

// Processor registers as the BIOS and DOS services see them.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  bool zf = false;
  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
  uint8_t bl() const { return static_cast<uint8_t>(bx & 0xFF); }
  uint8_t dl() const { return static_cast<uint8_t>(dx & 0xFF); }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
};

constexpr int kCols = 80;
constexpr int kRows = 25;
constexpr int kCells = kCols * kRows;

// Makes the Nth counted file operation (from 1) fail, for tests.
struct FaultPlan {
  long fail_at = 0;             // 0: no fault
  int dos_error = 101;          // the DOS error the failing operation reports
  bool short_transfer = false;  // a read or write moves half and reports no error
};

struct Machine {
  // ---- settings, fixed before the program starts ----
  Adapter adapter = Adapter::Vga;
  uint8_t start_mode = 3;
  std::string cwd = ".";          // host directory that is the DOS current directory
  std::string drive_root = "/";   // host directory that "X:\" names
  std::vector<std::string> args;  // command line arguments, CP437
  uint8_t start_break_check = 1;  // DOS extended Ctrl-Break state before the run

  // ---- video ----
  uint8_t mode = 3;
  std::array<uint16_t, kCells> cells{};  // character in the low byte, attribute high
  int cursor_col = 1, cursor_row = 1;    // hardware cursor, from 1
  uint16_t cursor_shape = 0x0607;
  bool interrupts = true;
  uint32_t status_reads = 0;  // drives the cycling bits of port 0x3DA
  uint32_t mode_sets = 0;

  // ---- keyboard ----
  std::deque<uint16_t> keys;  // (scan << 8) | char, as an enhanced BIOS stores them
  uint8_t kb_flags = 0;       // 0040:0017; bit 4 is Scroll Lock
  // What the front-end received that no key of the PC keyboard makes (a
  // name such as "Alt+Kp5"), and the keystrokes that a classic read
  // dropped (only an enhanced read hands them out), the last few of each,
  // oldest first.  The BIOS never hands these out; a program that tells of
  // keys may (TakeForeignKey, TakeDroppedKey).  foreign_noted counts every
  // foreign key noted, so that a front-end sees a new one come.
  std::deque<std::string> foreign_keys;
  std::deque<uint16_t> dropped_keys;
  uint32_t foreign_noted = 0;
  Host* host = nullptr;
  int stop_deferred = 0;               // > 0: a stop request waits (the host must not halt in Tick or Poll)
  uint32_t work_since_safe_point = 0;  // weighted bytes of long work since the last safe point
  int poll_ms = 10;                    // how long a key test with nothing waiting may block; < 0: until input

  // ---- Crt console ----
  uint8_t text_attr = 0x07;   // colours of console output
  uint8_t start_attr = 0x07;  // attribute found at the cursor when the console started
  int pending_scan = -1;      // second half of an extended key, for CrtReadKey

  // ---- DOS ----
  uint8_t break_check = 1;
  void (*exit_proc)() = nullptr;  // head of the exit chain
  std::vector<DosFile*> open_files;
  FaultPlan fault;
  long file_ops = 0;
  int last_errno = 0;  // the host's reason for the last file operation that failed
  // Names given on the command line (CP437), which MapDosName takes as host
  // paths (TakeAsGiven).
  std::vector<std::string> given_names;
  // Inputs that cannot seek (pipes, FIFOs, terminals), each read once into
  // a memory file, so that a second open in the same run reads the same
  // bytes again: the pipe's device and inode, and the memory file.
  struct Spool {
    uint64_t dev, ino;
    int fd;
  };
  std::vector<Spool> spools;
};

// The machine of the program that runs now.  Programs are single-threaded
// and run one at a time; RunProgram sets it.
Machine& M();
Machine* CurrentMachine();
void SetCurrentMachine(Machine* m);

// Puts the machine into its power-on state: start mode set, screen blank in
// attribute 0x07, cursor at the top left, empty keyboard, DOS break state.
void PowerOn(Machine& m);

// ---- video BIOS, video memory, ports ----
void Int10(Regs& r);
uint16_t TextSegment();  // 0xB000 in mode 7, else 0xB800
void PokeCell(uint16_t segment, uint32_t offset, uint16_t value);
uint16_t PeekCell(uint16_t segment, uint32_t offset);
void PokeByte(uint16_t segment, uint32_t offset, uint8_t value);
uint8_t InPort(uint16_t port);
void DisableInterrupts();
void EnableInterrupts();
// Moves the hardware cursor (column, row from 1).
void SetCursor(int col, int row);

// ---- BIOS keyboard ----
void Int16(Regs& r);
uint8_t KeyboardFlags();  // the byte at 0040:0017
// How many foreign and dropped keys the machine keeps.
constexpr size_t kKeptForeignKeys = 16;
// A key that no key of the PC keyboard makes, by name, for the front-ends.
void NoteForeignKey(Machine& m, std::string name);
// The oldest of the machine's foreign_keys, taken off it; false when none.
bool TakeForeignKey(std::string* what);
// The oldest keystroke that a classic read dropped, taken off the machine,
// in the form an enhanced read (function 10h) gives it; false when none.
bool TakeDroppedKey(uint16_t* keystroke);

// ---- DOS ----
void Int21(Regs& r);

// Program termination: thrown by Halt, caught by RunProgram.
struct ProgramExit {
  int code;
};
[[noreturn]] void Halt(int code);
// The run-time error report: "Runtime error N: REASON" on the console,
// then the end of the program with exit code N.
[[noreturn]] void RunError(int code, const char* reason);
std::string RunErrorText(int code, const char* reason);
constexpr int kHeapOverflow = 203;
constexpr const char* kHeapOverflowReason = "heap overflow";
// Running out of memory (std::bad_alloc): run-time error 203.
[[noreturn]] void HeapOverflow();

// Runs one program on a machine: sets it current, calls entry, and on every
// end (return, Halt, a run-time error, running out of memory) runs the exit
// chain and abandons files left open.  Gives the exit code.
int RunProgram(Machine& m, Host& host, std::function<int()> entry);

// A point in long work where the host may redraw and a stop request may end
// the run; cheap enough to call per block of work.
void SafePoint();

// Counts the bytes of one step of long work (a block read or written) and
// passes a safe point once about kSafePointWork of them have gone by; each
// call weighs kSafePointCallWork besides, so that many small steps count too.
constexpr uint32_t kSafePointWork = 64 * 1024;
constexpr uint32_t kSafePointCallWork = 1024;
void CountWork(size_t bytes);

// While one of these exists, a stop request waits: the host must not halt
// the program in Tick or Poll.  End() closes the region and passes a safe
// point, so that a request that came meanwhile ends the run right there,
// after the whole region.  Regions nest; only the end of the outermost
// passes the safe point.  A region that is left without End() (a halt or
// another exception unwinds it, the program is already ending) only stops
// deferring: its destructor never acts and never throws.
struct StopDeferral {
  StopDeferral();
  ~StopDeferral();
  StopDeferral(const StopDeferral&) = delete;
  StopDeferral& operator=(const StopDeferral&) = delete;
  void End();

  Machine* machine;
  bool ended = false;
};

}  // namespace pc
