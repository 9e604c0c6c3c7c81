// Keystroke capture: records the keystroke sequence of one slot as the user
// types it, in Command mode (Backspace, C, R, Enter and Esc edit) or, with
// Scroll Lock on, in Literal mode (every key is stored).
#pragma once
#include <cstdint>
#include <string>

#include "keydata/commands.h"

namespace keyinst {

// The second half of an extended key that the enhanced read has given the
// first half (0) of.
struct PendingKey {
  uint8_t Code = 0;
  bool Full = false;
};

// The grey keys and the keypad's Enter / * - + of an enhanced read's
// (scan code, character) folded to codes of their own: the character 0 and
// the code in scan.
void FoldEnhancedKey(uint8_t& scan, uint8_t& ch);

bool EnhKeyAvailable();
// The next character from the enhanced BIOS read, in the console's two-step
// form, with the grey keys and the keypad's Enter / * - + folded to codes
// of their own; pending keeps the second half between calls.
uint8_t EnhReadKey(PendingKey& pending);

// How the capture reads keys: the enhanced BIOS read (with its pending
// half) when the Enhanced question was answered Y, else the console's.
struct KeyReader {
  bool EnhancedKeyboard = false;
  PendingKey* PendingCode = nullptr;
};

// How a reader of keys shows the recorder's mode: told on every turn of
// the wait what the mode is now (Literal: Scroll Lock on).
struct ModeIndicator {
  virtual void Show(bool literal) = 0;

 protected:
  ~ModeIndicator() = default;
};

// One key as the recorder reads it: its character, for an extended key 0
// and the code read right after it, and the mode it was pressed in.
struct RecordedKey {
  uint8_t Char = 0;
  uint8_t Code = 0;
  bool Literal = false;
  bool Foreign = false;  // no key: the front-end has word of one the PC keyboard lacks
};

// The recorder's wait and read: turns until a key is waiting, each turn
// taking the mode from Scroll Lock and showing it; the mode of the key is
// that of the last turn before it was seen.  With foreign, the wait also
// ends when the front-end has word of a key that the PC keyboard does not
// have, or a classic read dropped one (then only Foreign and Literal are
// set; pc::TakeForeignKey and pc::TakeDroppedKey give them).
RecordedKey ReadRecordedKey(const KeyReader& reader, ModeIndicator& indicator, bool foreign = false);

// The bytes that the recorder stores for the key when it appends it: an
// extended key's 0 and code; in Literal mode the character as it is; in
// Command mode a letter as its capital and "" for the characters 128 to
// 255, which that mode ignores.
std::string RecordedBytes(const RecordedKey& key);

struct SlotColumns;
// Edits the slot's Keys in its columns of the row; true when they differ
// from those of entry.
bool CaptureKeys(const KeyReader& reader, int row, keydata::KeySlot& slot, const SlotColumns& columns);

}  // namespace keyinst
