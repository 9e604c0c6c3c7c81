// Key texts: the display form of a keystroke string, and the names of the
// extended key codes.
#pragma once
#include <cstdint>

#include "console/shortstr.h"
#include "keyinst/commands.h"

namespace keyinst {

// The name of an extended key code ("F1", "ExHome"), "?" for codes without one.
ShortString<26> KeyName(uint8_t code);
// "<Esc>", "<CtrlA>", "<F1>", "<Null>", "<CtrlBks>" or the character itself,
// for each key of the slot's Keys.
ShortString<80> KeyText(const KeySlot& slot);
// The slot's key text in its own columns of the row, cut or padded to the
// field, and the console cursor behind the shown text.
void DrawSlotField(uint8_t attribute, int row, const KeySlot& slot);

}  // namespace keyinst
