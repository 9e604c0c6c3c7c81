// Key texts: the display form of a keystroke string, and the names of the
// extended key codes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "console/shortstr.h"
#include "keydata/commands.h"

namespace keyinst {

// The name of an extended key code ("F1", "ExHome"), "?" for codes without one.
ShortString<26> KeyName(uint8_t code);
// "<Esc>", "<CtrlA>", "<F1>", "<Null>", "<CtrlBks>" or the character itself,
// for each key of the slot's Keys.
ShortString<80> KeyText(const KeySlot& slot);
// What is wrong with a key text that ReadKeyText cannot take.
enum class KeyTextFault { None, UnknownName, Empty, TooLong };

// A key text turned back into its keystroke bytes: "<CtrlK>B", "<F1>",
// "<Esc>", "<ExHome>", "<Null>", "<CtrlBks>", "<xHH>" for the byte of hex
// code HH, other characters as they stand (a '<' without a closing '>'
// too).  Names in angle brackets are read in any letter case.  On an unknown
// name, *bad_name (when given) is the name with its brackets.  A text must
// give one to six bytes.
KeyTextFault ReadKeyText(std::string_view text, std::string* keys, std::string* bad_name = nullptr);
// ReadKeyText without the reason: true when the text was read.
bool ParseKeyText(std::string_view text, std::string* keys);
// The escape of one byte: "<x3C>".
std::string ByteEscape(uint8_t byte);
// The key text of the slot's Keys that ReadKeyText gives back exactly: each
// key as KeyText shows it, except where that text would read back otherwise
// or could not be seen in a text file.  Those keys are escapes <xHH>: '<'
// (which would open a name), a blank (which separates words), the byte
// 0xFF (a blank on the PC) and an extended key without a name ("<?>").
std::string ExactKeyText(const KeySlot& slot);

}  // namespace keyinst
