// The national layouts the key sheet can be drawn in.  A layout changes only
// what the keys of the main block are labelled and which character each
// types under the national keyboard driver; the scan codes stay, so every
// extended key (F-keys, cursor keys, Alt with a key) stays on the same key.
// A Ctrl letter is typed on the key that carries the letter.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "keydata/pckeyboard.h"

namespace sheet {

enum class SheetLayout { Us, Uk, De, Fr };

// "us", "uk", "de", "fr", in any letter case ("DE").
bool ParseSheetLayout(std::string_view name, SheetLayout* layout);
const char* LayoutName(SheetLayout layout);
// "US", "UK", "German (QWERTZ)", "French (AZERTY)".
const char* LayoutTitle(SheetLayout layout);

// One key of the drawing in a layout.
struct LaidKey {
  keydata::SheetKey
      Key;            // position and keystrokes in this layout; Key.Name names the key as on a US keyboard
  std::string Cap;    // the label, CP437
  std::string Label;  // the key as this layout names it ("Z" for the US "y" on German), CP437
};

// The keys of the drawing in the layout: the US table with the layout's
// labels and characters, and on the layouts of 102-key keyboards the key
// left of Z (named "102nd"), with the left Shift narrowed for it.
std::vector<LaidKey> LayoutKeys(SheetLayout layout);

// "Ctrl+Z": the key in a layer, named as the layout labels it.
std::string LaidKeyName(const LaidKey& key, int layer);

}  // namespace sheet
