// Keystroke capture: records the keystroke sequence of one slot as the user
// types it, in Command mode (Backspace, C, R, Enter and Esc edit) or, with
// Scroll Lock on, in Literal mode (every key is stored).
#pragma once
#include <cstdint>

#include "keydata/commands.h"

namespace keyinst {

// The second half of an extended key that the enhanced read has given the
// first half (0) of.
struct PendingKey {
  uint8_t Code = 0;
  bool Full = false;
};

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

struct SlotColumns;
// Edits the slot's Keys in its columns of the row; true when they differ
// from those of entry.
bool CaptureKeys(const KeyReader& reader, int row, keydata::KeySlot& slot, const SlotColumns& columns);

}  // namespace keyinst
