// The terminal's key protocols: how each is asked for, switched on and
// switched back.
//
// - kitty's keyboard protocol, where the terminal answers its flags query:
//   every key as an escape code, Scroll Lock included.
// - xterm's own modes, where the terminal says it is xterm (its version
//   string or its secondary device attributes): Meta sends Escape
//   (DECSET 1036, saved and restored with XTSAVE/XTRESTORE), so that Alt
//   arrives as an ESC prefix and not as the eighth bit, and modifyOtherKeys
//   level 2, so that Ctrl+Tab, Ctrl+Enter and Alt+Enter are keys of their
//   own.
// - win32-input-mode (Windows Terminal), asked for where neither of the
//   others is there; a terminal that does not know the mode ignores it.
#pragma once
#include <string>
#include <string_view>

namespace term {

// The queries sent at start.  The primary device attributes go last: every
// terminal answers them, so their reply ends the wait.
std::string ProtocolQuery(bool linux_console);

struct TerminalReplies {
  bool kitty = false;  // answered the kitty flags query
  bool xterm = false;  // says it is xterm
  bool done = false;   // the primary device attributes came back
  std::string typed;   // bytes that were no reply: keys typed meanwhile
};

// Reads the replies in what came back so far.
TerminalReplies ParseReplies(std::string_view got);

struct KeyProtocols {
  bool kitty = false;
  bool xterm_modes = false;
  bool win32 = false;
};

// The protocols to switch on for a terminal that replied so, and the bytes
// that switch them on.
KeyProtocols ChooseProtocols(const TerminalReplies& r);
std::string EnableSequence(const KeyProtocols& p);
// The bytes that switch them back, in the reverse order.
std::string DisableSequence(const KeyProtocols& p);

}  // namespace term
