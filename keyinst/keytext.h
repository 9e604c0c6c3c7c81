// Key texts: the display form of a keystroke string, and the names of the
// extended key codes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "console/shortstr.h"
#include "keyinst/commands.h"

namespace keyinst {

// The name of an extended key code ("F1", "ExHome"), "?" for codes without one.
ShortString<26> KeyName(uint8_t code);
// "<Esc>", "<CtrlA>", "<F1>", "<Null>", "<CtrlBks>" or the character itself,
// for each key of the slot's Keys.
ShortString<80> KeyText(const KeySlot& slot);
// A key text turned back into its keystroke bytes: "<CtrlK>B", "<F1>",
// "<Esc>", "<ExHome>", "<Null>", "<CtrlBks>", other characters as they
// stand (a '<' without a closing '>' too).  False on an unknown name in
// angle brackets, and for no bytes or more than six.
bool ParseKeyText(std::string_view text, std::string* keys);
// The slot's key text in its own columns of the row, cut or padded to the
// field, and the console cursor behind the shown text.
void DrawSlotField(uint8_t attribute, int row, const KeySlot& slot);

}  // namespace keyinst
