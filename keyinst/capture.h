// Keystroke capture: records the keystroke sequence of one slot as the user
// types it, in Command mode (Backspace, C, R, Enter and Esc edit) or, with
// Scroll Lock on, in Literal mode (every key is stored).
#pragma once
#include <cstdint>

#include "keydata/commands.h"

namespace keyinst {

struct PendingKey {
  uint8_t Code = 0;
  bool Full = false;
};
extern PendingKey PendingCode;

bool EnhKeyAvailable();
// The next character from the enhanced BIOS read, in the console's two-step
// form, with the grey keys and the keypad's Enter / * - + folded to codes
// of their own.
uint8_t EnhReadKey();
struct SlotColumns;
// Edits the slot's Keys in its columns of the row; true when they differ
// from those of entry.
bool CaptureKeys(int row, KeySlot& slot, const SlotColumns& columns);

}  // namespace keyinst
