// Terminal input to PC keys: the parts that terminfo does not describe.
//
// ncurses decodes what terminfo knows (cursor keys, function keys, their
// modified forms).  What is left comes here: plain and control characters,
// Alt as an ESC prefix, and the CSI forms of the kitty keyboard protocol
// (CSI code;mods u) and of xterm's modifyOtherKeys (CSI 27;mods;code ~).
#pragma once
#include <cstddef>
#include <string_view>

#include "term/pckeys.h"

namespace term {

// Ctrl+^ starts a two-key command of the front-end: S toggles Scroll Lock,
// a second Ctrl+^ gives Ctrl+^ itself.
constexpr char32_t kPrefixKey = 0x1E;

// The key of one character as a terminal sends it (control characters
// included); false when the PC has no such character.
bool CharEvent(char32_t c, unsigned mods, KeyEvent* e);

// The key of the bytes that followed an ESC, all of them known to have
// arrived together.  *used is how many bytes the key took; false with
// *used == 0 means the ESC stands alone (the Esc key).  Unknown sequences
// are consumed and give false.
bool DecodeAfterEsc(std::string_view tail, KeyEvent* e, size_t* used);

// One UTF-8 character from the front of s (a bad byte stands for itself);
// gives the bytes it took, at least 1 for a non-empty s; an empty s gives 0
// and the character 0.
size_t DecodeUtf8(std::string_view s, char32_t* c);

// Modifier bits from the terminal's encoding (1 + shift + 2 alt + 4 ctrl).
unsigned ModsFromParam(int param);

// The cap name of a modified key in terminfo (kUP5, kDC3, kf13...) with the
// key and modifiers that it stands for.
struct CapKey {
  const char* cap;
  Key key;
  unsigned mods;
  int fn;
};
extern const CapKey kCapKeys[];
extern const size_t kCapKeyCount;

}  // namespace term
