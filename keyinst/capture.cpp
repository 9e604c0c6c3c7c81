#include "keyinst/capture.h"

#include "console/screen.h"
#include "keyinst/assign.h"
#include "keydata/keytext.h"
#include "pc/crt.h"
#include "pc/machine.h"

namespace keyinst {

namespace {

constexpr uint8_t kScrollLock = 0x10;

bool KeyWaiting(const KeyReader& r) { return r.EnhancedKeyboard ? EnhKeyAvailable() : pc::CrtKeyPressed(); }
uint8_t NextChar(const KeyReader& r) {
  return r.EnhancedKeyboard ? EnhReadKey(*r.PendingCode) : pc::CrtReadKey();
}

void AppendExtended(base::ShortString<6>& keys, uint8_t code) {
  if (keys.size() < 5) {
    keys.Append('\0');
    keys.Append(static_cast<char>(code));
  }
}

}  // namespace

bool EnhKeyAvailable() {
  pc::Regs r;
  r.set_ah(0x11);
  pc::Int16(r);
  return !r.zf;
}

uint8_t EnhReadKey(PendingKey& pending) {
  if (pending.Full) {
    pending.Full = false;
    return pending.Code;
  }
  pc::Regs r;
  r.set_ah(0x10);
  pc::Int16(r);
  uint8_t scan = r.ah(), ch = r.al();
  if (ch == 0xE0 && scan != 0) {  // the separate cursor pad
    scan = static_cast<uint8_t>(scan + 100);
    ch = 0;
  } else if (ch == 0x2A && scan == 0x37) {  // keypad '*'
    scan = 201;
    ch = 0;
  } else if (ch == 0x2D && scan == 0x4A) {  // keypad '-'
    scan = 202;
    ch = 0;
  } else if (ch == 0x2B && scan == 0x4E) {  // keypad '+'
    scan = 203;
    ch = 0;
  } else if (scan == 0xE0 && ch != 0) {  // keypad Enter, Ctrl+keypad Enter, keypad '/'
    scan = static_cast<uint8_t>(ch + 187);
    ch = 0;
  }
  if (ch == 0) {
    pending.Code = scan;
    pending.Full = true;
  }
  return ch;
}

bool CaptureKeys(const KeyReader& reader, int row, keydata::KeySlot& slot, const SlotColumns& columns) {
  const base::ShortString<6> saved = slot.Keys;
  base::ShortString<6>& keys = slot.Keys;
  bool shown_known = false, shown = false;
  bool finished = false;
  while (!finished) {
    DrawSlotField(console::EditAttr, row, slot, columns);
    bool literal;
    for (;;) {
      literal = (pc::KeyboardFlags() & kScrollLock) != 0;
      if (!shown_known || literal != shown) {
        console::FastWrite(literal ? "Literal" : "Command", 1, 70, console::NormalAttr);
        shown = literal;
        shown_known = true;
      }
      if (KeyWaiting(reader)) break;
    }
    uint8_t key = NextChar(reader);
    if (literal) {
      if (key == 0) AppendExtended(keys, NextChar(reader));
      else if (keys.size() < 6) keys.Append(static_cast<char>(key));
      continue;
    }
    uint8_t u = base::UpCase(key);
    switch (u) {
      case 0: AppendExtended(keys, NextChar(reader)); break;
      case 13:
      case 27: finished = true; break;
      case 8:
        if (!keys.empty()) {
          keys.len--;
          if (!keys.empty() && keys.byte(keys.size() - 1) == 0) keys.len--;
        }
        break;
      case 'C': keys.Clear(); break;
      case 'R': keys = saved; break;
      default:
        if (u < 128 && keys.size() < 6) keys.Append(static_cast<char>(u));
        break;
    }
  }
  bool changed = !(keys == saved);
  console::FastWrite("\xCD\xCD\xCD\xCD\xCD\xCD\xCD", 1, 70, console::HeadingAttr);
  return changed;
}

}  // namespace keyinst
