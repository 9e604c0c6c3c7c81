/*
 * Writes the current key assignments as a text table, one padded row per command in display order,
 * with a rule for each separator. All output goes through one helper that remembers the first
 * error.
 */
#include "keyinst/keymap.h"

#include <string>

#include "console/prompts.h"
#include "keyinst/commands.h"
#include "keyinst/installer.h"
#include "keyinst/keytext.h"
#include "pc/files.h"

namespace keyinst {

bool WriteKeyboardMap() {
  static const std::string kRule(58, '=');
  pc::DosFile f;
  if (pc::FileCreate(f, "KVKEY.MAP") != 0) return false;
  int err = 0;
  auto line = [&](std::string_view text) {
    // After a failed write the remaining lines are skipped, so the loop below needs no checks of
    // its own.
    if (err) return;
    err = pc::FileWriteText(f, text);
    if (!err) err = pc::FileWriteText(f, "\r\n");
  };
  line("         Korvanix II vv4.52 Keyboard mapping");
  if (EnhancedKeyboard) line("            for the Enhanced keyboard layout");
  line("");
  for (uint8_t code : DisplayOrder) {
    if (code == kSeparator) {
      line(kRule);
      continue;
    }
    const CommandRecord& r = CommandTable[code];
    std::string text = console::PadRight(r.Name.view(), 26).str();
    text += console::PadRight(KeyText(r.Primary).view(), 18).str();
    text += console::PadRight(KeyText(r.Secondary).view(), 18).str();
    line(text);
  }
  line(kRule);
  // The file is closed even after a failed write, and an error in closing also makes the result
  // false.
  int close_err = pc::FileClose(f);
  return err == 0 && close_err == 0;
}

}  // namespace keyinst
