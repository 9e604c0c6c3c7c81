// Terminal input to PC keys.
//
// Every byte the terminal sends comes through here: plain and control
// characters, Alt as an ESC prefix (on any key, a function key or DEL
// included), the key strings that terminfo names, the common cursor-block
// forms that terminfo may lack, the rxvt family's own forms, the CSI forms
// of the kitty keyboard protocol (CSI code;mods u), of xterm's
// modifyOtherKeys (CSI 27;mods;code ~) and of win32-input-mode
// (CSI Vk;Sc;Uc;Kd;Cs;Rc _).  The decoder reads each byte a bounded number
// of times, so its cost is linear in the input whatever the terminal sends.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "term/pckeys.h"

namespace term {

// Ctrl+^ starts a two-key command of the front-end: S toggles Scroll Lock,
// a second Ctrl+^ gives Ctrl+^ itself.
constexpr char32_t kPrefixKey = 0x1E;

// A control sequence longer than this is no key of any terminal: it is
// dropped as garbage, up to its final byte.
constexpr size_t kMaxSequence = 256;

// How a terminal numbers its function keys beyond F12.
enum class FnNumbering {
  Xterm,  // F13 to F24 Shift+F1 to F12, F25 on Ctrl, F37 on Ctrl+Shift, F49 on Alt
  Vt220,  // rxvt and the Linux console: Shift+Fn is F(n+10), F13 is Shift+F3
};

// What the decoder knows of the terminal it reads.
struct KeyMap {
  struct Entry {
    std::string seq;
    KeyEvent key;
  };
  std::vector<Entry> seqs;  // the terminal's own key strings (terminfo); they win over the built-in forms
  bool rxvt = false;        // the rxvt family's $ ^ @ forms and a-d cursor forms
  FnNumbering fn_numbering = FnNumbering::Xterm;
  // In an 8-bit locale the character of each byte from 0x80 up, as CP437
  // (-1: none); nullptr reads UTF-8.
  const std::array<int16_t, 256>* eight_bit = nullptr;
};

// The terminfo capabilities that name keys, in the order they are learned.
extern const char* const kTerminfoKeyCaps[];
extern const size_t kTerminfoKeyCapCount;

// Adds terminfo's string seq for capability cap (a name of
// kTerminfoKeyCaps; others are ignored).  Set fn_numbering first.
void AddTerminfoKey(KeyMap& map, std::string_view cap, std::string_view seq);

enum class Decoded {
  Key,      // *e holds a key
  Nothing,  // bytes consumed that make no key (an unknown sequence, a key release)
  More,     // the bytes so far begin a sequence whose rest may still come
};

// The key at the front of buf (non-empty).  complete says that no more
// bytes are coming now: a lone ESC is then the Esc key and a cut-off
// sequence is dropped.  *used is the bytes taken (none for More).
Decoded DecodeInput(std::string_view buf, const KeyMap& map, bool complete, KeyEvent* e, size_t* used);

// The input as it arrives, split into keys.
struct InputDecoder {
  std::string buf;
  size_t pos = 0;
  bool discarding = false;  // inside an overlong sequence, dropped to its final byte
};

void FeedInput(InputDecoder& d, std::string_view bytes);
bool InputPending(const InputDecoder& d);
// The next key; More when what is left may be the start of a sequence
// (call again with complete once the wait for its rest is over), Nothing
// when the buffer is used up.
Decoded NextInputKey(InputDecoder& d, const KeyMap& map, bool complete, KeyEvent* e);

// The key of one character as a terminal sends it (control characters
// included); false when the PC has no such character.
bool CharEvent(char32_t c, unsigned mods, KeyEvent* e);

// The key of the bytes that followed an ESC, all of them known to have
// arrived together, with no terminfo strings.  *used is how many bytes the
// key took; false with *used == 0 means the ESC stands alone (the Esc key).
bool DecodeAfterEsc(std::string_view tail, KeyEvent* e, size_t* used);

// One UTF-8 character from the front of s (a bad byte stands for itself);
// gives the bytes it took, at least 1 for a non-empty s; an empty s gives 0
// and the character 0.
size_t DecodeUtf8(std::string_view s, char32_t* c);

// Modifier bits from the terminal's encoding (1 + shift + 2 alt + 4 ctrl).
unsigned ModsFromParam(int param);

}  // namespace term
