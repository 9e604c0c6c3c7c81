/*
 * Records a key sequence of up to six bytes into a slot while the user types it. Each key comes
 * from the console or the enhanced BIOS read, both of which give an extended key as 0 and then a
 * code; ReadRecordedKey joins the two with the mode, and CaptureKeys stores the key or takes it as
 * an editing command. The caller's PendingKey holds the code between the two enhanced reads, so
 * both must use the same one.
 */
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

// An extended key needs two free bytes; with five used it is dropped whole, since a lone 0 would
// have no code.
void AppendExtended(base::ShortString<6>& keys, uint8_t code) {
  if (keys.size() < 5) {
    keys.Append('\0');
    keys.Append(static_cast<char>(code));
  }
}

}  // namespace

// The scan code tells keys with the same character apart. Grey Home comes as scan 71 with
// character 0xE0 and leaves as 171 with 0; keys without a case here pass unchanged.
void FoldEnhancedKey(uint8_t& scan, uint8_t& ch) {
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
    // Enter (13) gives 200, Ctrl+Enter (10) 197 and '/' (47) 234.
    scan = static_cast<uint8_t>(ch + 187);
    ch = 0;
  }
}

// BIOS function 0x11 sets the zero flag when no key waits, and leaves a waiting key in the buffer.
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
  FoldEnhancedKey(scan, ch);
  if (ch == 0) {
    pending.Code = scan;
    pending.Full = true;
  }
  return ch;
}

RecordedKey ReadRecordedKey(const KeyReader& reader, ModeIndicator& indicator, bool foreign) {
  RecordedKey key;
  for (;;) {
    key.Literal = (pc::KeyboardFlags() & kScrollLock) != 0;
    indicator.Show(key.Literal);
    if (KeyWaiting(reader)) break;
    if (foreign && (!pc::M().foreign_keys.empty() || !pc::M().dropped_keys.empty())) {
      key.Foreign = true;
      return key;
    }
  }
  key.Char = NextChar(reader);
  if (key.Char == 0) key.Code = NextChar(reader);
  return key;
}

std::string RecordedBytes(const RecordedKey& key) {
  if (key.Char == 0) return std::string(1, '\0') + static_cast<char>(key.Code);
  if (key.Literal) return std::string(1, static_cast<char>(key.Char));
  uint8_t u = base::UpCase(key.Char);
  return u < 128 ? std::string(1, static_cast<char>(u)) : std::string();
}

namespace {

// The recorder's indicator: "Literal" or "Command" at the right of the
// title bar, written when the mode changes (and on the first turn).
struct TitleBarIndicator : ModeIndicator {
  bool known = false, shown = false;
  void Show(bool literal) override {
    if (known && literal == shown) return;
    console::FastWrite(literal ? "Literal" : "Command", 1, 70, console::NormalAttr);
    shown = literal;
    known = true;
  }
};

}  // namespace

bool CaptureKeys(const KeyReader& reader, int row, keydata::KeySlot& slot, const SlotColumns& columns) {
  const base::ShortString<6> saved = slot.Keys;
  base::ShortString<6>& keys = slot.Keys;
  TitleBarIndicator indicator;
  bool finished = false;
  while (!finished) {
    DrawSlotField(console::EditAttr, row, slot, columns);
    RecordedKey key = ReadRecordedKey(reader, indicator);
    if (key.Literal || key.Char == 0) {
      std::string bytes = RecordedBytes(key);
      if (key.Char == 0) AppendExtended(keys, key.Code);
      else if (keys.size() < 6) keys.Append(bytes[0]);
      continue;
    }
    switch (base::UpCase(key.Char)) {
      case 13:
      case 27: finished = true; break;
      case 8:
        if (!keys.empty()) {
          keys.len--;
          // Removing the code of an extended key bares its 0, which must go too: 'K', 0, 45
          // becomes 'K'.
          if (!keys.empty() && keys.byte(keys.size() - 1) == 0) keys.len--;
        }
        break;
      case 'C': keys.Clear(); break;
      case 'R': keys = saved; break;
      default: {
        std::string bytes = RecordedBytes(key);
        if (!bytes.empty() && keys.size() < 6) keys.Append(bytes[0]);
        break;
      }
    }
  }
  // Compares the bytes, so keys typed and then taken back count as no change.
  bool changed = !(keys == saved);
  // Seven cells of double rule cover the mode word.
  console::FastWrite("\xCD\xCD\xCD\xCD\xCD\xCD\xCD", 1, 70, console::HeadingAttr);
  return changed;
}

}  // namespace keyinst
