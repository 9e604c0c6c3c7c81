// Making KV.EXE files: for the tests, and for the demo from a text file of
// key assignments.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "keydata/keylist.h"
#include "keydata/keytext.h"

namespace tools {

struct Layout {
  uint32_t marker_offset = 4096;  // filler bytes before the marker
  uint16_t area_length = 1024;    // the AreaLength field
  uint32_t area_room = 1024;      // bytes of list space written after AreaLength
  uint32_t tail = 4096;           // filler bytes after the list space
};

// Filler, the marker, AreaLength, the list (cut or zero-padded to the room)
// and more filler.  The filler never contains the marker.
std::string MakeExe(const Layout& layout, std::string_view list);

// Lines "code primary [secondary]" with '#' comments, the keys as
// ParseKeyText reads them and
// "-" for none, into a KeyList sorted by code.  On an error, *error names
// the line.
bool ParseAssignments(std::string_view text, keydata::KeyList* list, std::string* error);

}  // namespace tools
