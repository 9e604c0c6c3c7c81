/*
 * Lays the command table out as a text listing and writes it to a file. WriteKeyboardMap takes its
 * rows from KeyboardMapRows, which gets the line of a command from MapListingLine, and adds the
 * line ends itself.
 */
#include "keydata/keymap.h"

#include "base/pad.h"
#include "base/version.h"
#include "keydata/keytext.h"
#include "pc/files.h"

namespace keydata {

std::string MapListingLine(const CommandRecord& r) {
  std::string text = base::PadRight(r.Name.view(), 26).str();
  text += base::PadRight(KeyText(r.Primary).view(), 18).str();
  text += base::PadRight(KeyText(r.Secondary).view(), 18).str();
  return text;
}

std::vector<std::string> KeyboardMapRows(bool enhanced, const CommandSet& table) {
  const std::string rule(58, '=');
  std::vector<std::string> rows;
  rows.push_back("         Korvanix II vv" + std::string(base::kVersion) + " Keyboard mapping");
  if (enhanced) rows.push_back("            for the Enhanced keyboard layout");
  rows.push_back("");
  for (uint8_t code : DisplayOrder) {
    // The separator is tested before the table is read, because its value is also a command's code
    // and would list that command here.
    if (code == kSeparator) {
      rows.push_back(rule);
      continue;
    }
    rows.push_back(MapListingLine(table[code]));
  }
  rows.push_back(rule);
  return rows;
}

base::Status WriteKeyboardMap(std::string_view file_name, bool enhanced, const CommandSet& table) {
  const base::Status failed = base::Failure("Unable to write keyboard map file " + std::string(file_name));
  pc::DosFile f;
  if (pc::FileCreate(f, file_name) != 0) return failed;
  int err = 0;
  for (const std::string& row : KeyboardMapRows(enhanced, table)) {
    err = pc::FileWriteText(f, row);
    if (!err) err = pc::FileWriteText(f, "\r\n");
    if (err) break;
  }
  // The file is closed after a failed write too, and a failing close alone makes the listing count
  // as failed.
  int close_err = pc::FileClose(f);
  return err == 0 && close_err == 0 ? base::Status() : failed;
}

}  // namespace keydata
