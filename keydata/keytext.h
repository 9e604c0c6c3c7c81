// Key texts: the display form of a keystroke string, and the names of the
// extended key codes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/shortstr.h"
#include "keydata/commands.h"

namespace keydata {

// The name of an extended key code ("F1", "ExHome"), "?" for codes without one.
base::ShortString<26> KeyName(uint8_t code);
// "<Esc>", "<CtrlA>", "<F1>", "<Null>", "<CtrlBks>" or the character itself,
// for each key of the slot's Keys.
base::ShortString<80> KeyText(const KeySlot& slot);
// What is wrong with a key text that ReadKeyText cannot take.
enum class KeyTextFault { None, UnknownName, Empty, TooLong, Unterminated, ControlByte };

// One name of the name list: the name in brackets as KeyText writes it
// ("CtrlK", "F1"), its bytes, as hex ("0B", "00 3B") and as they are, and
// what else reads as the same key: the caret form of a control character
// ("^K") and the common names ("Enter", "Left", "CtrlExLeft").
struct KeyNameRow {
  std::string Name;
  std::string Hex;
  std::string Bytes;
  std::vector<std::string> Also;
};
// Every key name, in the order of the bytes: the control characters, the
// blank (x20, also Space), CtrlBks, then the extended keys of the
// KeyNameTable.  The aliases are the names of the table written out
// ("CtlExLft" is also "CtrlExLeft") and the names people type for the
// control characters (Enter, Tab, Backspace, Bks, Escape, CtrlEnter).
const std::vector<KeyNameRow>& KeyNames();

// A key text turned back into its keystroke bytes: "<CtrlK>B", "<F1>",
// "<Esc>", "<ExHome>", "<Null>", "<CtrlBks>", "<xHH>" for the byte of hex
// code HH, any name or alias of KeyNames in brackets ("<Enter>", "<Left>"),
// "^K" for a control character (^@ to ^_, ^? for 127; a '^' before any
// other character, or at the end, is itself), other characters as they
// stand.  Names are read in any letter case.  A '<' without its '>' and a
// control character outside a name are faults.  On a fault, *bad_name
// (when given) is what was not read: the name with its brackets, the text
// from an unclosed '<', the control character.  A text must give one to
// six bytes.
KeyTextFault ReadKeyText(std::string_view text, std::string* keys, std::string* bad_name = nullptr);
// A spelled sequence, the one reading of the keys a person types: keys
// separated by blanks, each a single character ("B"), a name or alias
// without brackets ("F9", "Enter", "Home"), modifiers joined to a key by
// '+' or '-' ("Ctrl+K", "ctrl-k", "Control+K", "Alt+X", "Meta+X",
// "Shift+F5", "Ctrl+Left"; "C-k", "M-x", "S-F5" with '-' only), or else a
// key text ("<CtrlK>B", "^K").  The letters are then what the recorder
// stores in Command mode, upper case: "Ctrl+K b" is <CtrlK>B; *typed (when
// given) has them in the case typed.  A word of several characters that is
// none of these ("Hoem", "Ctl+K", "ab") names no key: an UnknownName, with
// *bad_name that word in double quotes (KeyFaultText says why).
KeyTextFault ReadSpelledKeys(std::string_view text, std::string* keys, std::string* bad_name = nullptr,
                             std::string* typed = nullptr);
// The keys as Command mode records them: every letter upper case (the
// codes of extended keys left alone); with first_as_typed, every letter
// after the first key, as a prefix is followed where the editor reads it.
std::string CommandModeKeys(std::string_view keys, bool first_as_typed = false);
// What is wrong, in words, for a fault and the *bad_name of ReadKeyText or
// ReadSpelledKeys: "unknown key name <Hoem>; did you mean <Home>?", "no key
// is named Hoem; did you mean Home?", "Ctl+K: Ctl is no modifier; did you
// mean Ctrl?", "Ctrl+F13: no key is named F13; ...", "Alt+: no key after
// Alt+".
std::string KeyFaultText(KeyTextFault fault, std::string_view bad_name);
// How a word of a key text (a key-map text's word outside quotes) stands
// to the spelled reading: a key text, a key spelled (a modifier joined to
// a key, a key name of two or more characters: "Ctrl+K", "F9", "Home";
// *keys its bytes), or a key spelled wrong (a modifier with no key, a
// modifier or key name typed wrong: "Ctrl+F13", "Alt+", "Ctl+K", "Hoem";
// *bad_name as ReadSpelledKeys gives it).
enum class WordLook { KeyText, SpellsKey, SpellsNoKey };
WordLook LookOfWord(std::string_view word, std::string* keys, std::string* bad_name = nullptr);
// ReadKeyText without the reason: true when the text was read.
bool ParseKeyText(std::string_view text, std::string* keys);
// For an unknown name as ReadKeyText or ReadSpelledKeys gave it: "; did you
// mean <Home>?" (or "; did you mean \"Ctrl+Home\"?") when a known one is
// near, else "".
std::string KeyNameHint(std::string_view bad_name);
// "a raw control character (1Bh); write the key as <Esc>".
std::string ControlByteAdvice(uint8_t byte);
// True when the two keystroke strings differ, and only where one has a Ctrl
// letter (<CtrlB>) and the other that letter (B or b).
bool DiffersOnlyInCtrl(std::string_view a, std::string_view b);
// The escape of one byte: "<x3C>".
std::string ByteEscape(uint8_t byte);
// The key text of the slot's Keys that ReadKeyText gives back exactly: each
// key as KeyText shows it, except where that text would read back otherwise
// or could not be seen in a text file.  Those keys are escapes <xHH>: '<'
// (which would open a name), '"' (which opens a spelled sequence in a
// key-map text), a '^' that the next key's text would make a caret pair
// ("^K" as two keys is <x5E>K), a blank (which separates words), the byte
// 0xFF (a blank on the PC) and an extended key without a name ("<?>").
std::string ExactKeyText(const KeySlot& slot);

}  // namespace keydata
