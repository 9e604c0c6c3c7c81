// The keyboard map listing KVKEY.MAP.
#pragma once

namespace keyinst {

// Writes KVKEY.MAP from the command table as it stands; gives false when the
// file could not be written completely (the old one then stays).
bool WriteKeyboardMap();

}  // namespace keyinst
