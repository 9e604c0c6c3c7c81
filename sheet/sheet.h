// The key sheet: the key map drawn on a PC keyboard as one self-contained
// HTML page (inline SVG and CSS, nothing fetched, no script), printable one
// A4 or Letter landscape page per layer, followed by one table per prefix
// key, the collisions and the sequences no key of the drawing makes.
#pragma once
#include <string>

#include "keydata/commands.h"
#include "sheet/layouts.h"

namespace sheet {

struct SheetTitle {
  std::string ExeName;                   // "KV.EXE"
  std::string Version;                   // "4.52"
  std::string Date;                      // "2026-12-20"
  bool Enhanced = false;                 // keys recorded through the Enhanced reader
  std::string Source;                    // the key file or key-map text the map came from; "": KV.EXE's own
  SheetLayout Layout = SheetLayout::Us;  // the labels the keys are drawn with
  // With a base map: the keys whose sequences differ from it are marked,
  // and the slots that differ in the prefix tables.  BaseName names it.
  const keydata::CommandSet* Base = nullptr;
  std::string BaseName;
};

// The command's name as a key of the sheet shows it: the name with its
// long words shortened ("Del line right", "Tog insert mode").
std::string ShortCommandName(int code);

// The whole page for the table, ASCII only (characters of code page 437
// outside ASCII as character references).  The collisions are those that
// FindConflicts reports when every command is compared with all others.
std::string KeySheetHtml(const keydata::CommandSet& table, const SheetTitle& title);

}  // namespace sheet
