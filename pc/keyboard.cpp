// The BIOS keyboard: interrupt 16h over the queue of keystrokes.
//
// The queue holds keystrokes as an enhanced (101/102-key) BIOS stores them:
// the grey cursor keys with character 0xE0, the keypad's Enter and '/' with
// scan code 0xE0, and the Alt combinations that only the enhanced keyboard
// makes with character 0xF0.  The enhanced functions 10h/11h hand them out
// almost as stored; the classic functions 00h/01h translate them to what an
// 84-key keyboard would have given and drop what it could not have made.
#include <cstddef>
#include <string>
#include <utility>

#include "pc/machine.h"

namespace pc {
namespace {

enum class Act { ZeroChar, SetScan, Drop };

// One rule of the classic translation.  A rule matches when the scan code
// and the character lie in its ranges; rules are tried in order and every
// matching rule applies.
struct ClassicRule {
  uint8_t scan_lo, scan_hi, ch_lo, ch_hi;
  Act act;
  uint8_t arg;
};

const ClassicRule kClassicRules[] = {
    {0x01, 0xFF, 0xE0, 0xE0, Act::ZeroChar, 0},    // grey cursor pad: E0 becomes 0
    {0xE0, 0xE0, 0x0D, 0x0D, Act::SetScan, 0x1C},  // keypad Enter: main Enter's scan
    {0xE0, 0xE0, 0x0A, 0x0A, Act::SetScan, 0x1C},  // Ctrl+keypad Enter
    {0xE0, 0xE0, 0x2F, 0x2F, Act::SetScan, 0x35},  // keypad '/': main '/' scan
    {0x01, 0xFF, 0xF0, 0xF0, Act::Drop, 0},        // enhanced-only Alt combinations
    {0x85, 0xFF, 0x00, 0xFF, Act::Drop, 0},        // F11, F12, Ctrl+Up, Alt+grey keys...
};

// The classic form of a stored keystroke, or -1 when a classic BIOS drops it.
int ClassicForm(uint16_t stored) {
  uint8_t scan = stored >> 8, ch = stored & 0xFF;
  for (const ClassicRule& r : kClassicRules) {
    if (scan < r.scan_lo || scan > r.scan_hi || ch < r.ch_lo || ch > r.ch_hi) continue;
    switch (r.act) {
      case Act::ZeroChar: ch = 0; break;
      case Act::SetScan: scan = r.arg; break;
      case Act::Drop: return -1;
    }
  }
  return (scan << 8) | ch;
}

uint16_t EnhancedForm(uint16_t stored) {
  uint8_t scan = stored >> 8, ch = stored & 0xFF;
  if (ch == 0xF0 && scan != 0) ch = 0;
  return static_cast<uint16_t>((scan << 8) | ch);
}

// Drops from the front what a classic BIOS would never hand out.
void SkipUndeliverable(Machine& m) {
  while (!m.keys.empty() && ClassicForm(m.keys.front()) < 0) {
    m.dropped_keys.push_back(m.keys.front());
    if (m.dropped_keys.size() > kKeptForeignKeys) m.dropped_keys.pop_front();
    m.keys.pop_front();
  }
}

bool Available(Machine& m, bool enhanced) {
  if (!enhanced) SkipUndeliverable(m);
  return !m.keys.empty();
}

// A key test with nothing waiting lets the front-end wait a little, so that
// a program polling the keyboard does not spin.
bool TestKey(Machine& m, bool enhanced) {
  if (Available(m, enhanced)) return true;
  if (m.host) {
    m.host->Present(m);
    m.host->Poll(m, m.poll_ms);
  }
  return Available(m, enhanced);
}

uint16_t ReadKey(Machine& m, bool enhanced) {
  while (!Available(m, enhanced)) {
    if (!m.host) Halt(255);
    m.host->Present(m);
    m.host->Poll(m, -1);
  }
  uint16_t stored = m.keys.front();
  m.keys.pop_front();
  return enhanced ? EnhancedForm(stored) : static_cast<uint16_t>(ClassicForm(stored));
}

}  // namespace

uint8_t KeyboardFlags() { return M().kb_flags; }

void NoteForeignKey(Machine& m, std::string name) {
  m.foreign_keys.push_back(std::move(name));
  if (m.foreign_keys.size() > kKeptForeignKeys) m.foreign_keys.pop_front();
  ++m.foreign_noted;
}

bool TakeDroppedKey(uint16_t* keystroke) {
  Machine& m = M();
  if (m.dropped_keys.empty()) return false;
  *keystroke = EnhancedForm(m.dropped_keys.front());
  m.dropped_keys.pop_front();
  return true;
}

bool TakeForeignKey(std::string* what) {
  Machine& m = M();
  if (m.foreign_keys.empty()) return false;
  *what = std::move(m.foreign_keys.front());
  m.foreign_keys.pop_front();
  return true;
}

void Int16(Regs& r) {
  Machine& m = M();
  switch (r.ah()) {
    case 0x00:
    case 0x10: r.ax = ReadKey(m, r.ah() == 0x10); break;
    case 0x01:
    case 0x11: {
      bool enhanced = r.ah() == 0x11;
      if (TestKey(m, enhanced)) {
        uint16_t k = m.keys.front();
        r.ax = enhanced ? EnhancedForm(k) : static_cast<uint16_t>(ClassicForm(k));
        r.zf = false;
      } else {
        r.zf = true;
      }
      break;
    }
    case 0x02:
    case 0x12: r.set_al(m.kb_flags); break;
    default: break;
  }
}

}  // namespace pc
