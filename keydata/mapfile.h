// What a file that holds a key map is: the one decision for every reader
// of a map (--keys, --diff, --import).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keydata/commands.h"
#include "keydata/keylist.h"
#include "keydata/keymaptext.h"

namespace keydata {

enum class MapFileKind {
  Executable,  // a KV.EXE: the file holds the marker of the installation area
  KeyFile,     // a key file: exactly 1025 bytes that are a valid key list
  KeyMapText,  // anything else: read as a key-map text
};

// Whether the bytes are a key file's list: exactly 1025 of them, and from
// byte 0 a run of whole entries (one to six keystroke bytes, a command code
// below 220), each ending by byte 1023, then a zero count byte (at byte
// 1024 at the latest, as a full list has it).
bool IsKeyFileList(const uint8_t* bytes, size_t size);

// What the reader's file is (the reader started on it, so that a KV.EXE's
// area is then read from its buffer).  A read error is an error naming the
// file.
base::Result<MapFileKind> MapFileKindOf(AreaReader& reader);

// Why a file's map could not be read (ReadMapFile).
struct MapFileFault {
  enum Kind {
    None,
    FileFailure,  // opening or reading the file failed: FileError is the DOS error
    Message,      // the key data's message (CP437) in Error: a KV.EXE's area, a read error
    Unreadable,   // a key file that cannot be opened a second time
    TooLarge,     // no KV.EXE, and too large for a key file or a key-map text
    TextFaults,   // a key-map text with bad lines: Faults
  } What = None;
  int FileError = 0;
  std::string Error;
  std::vector<KeyMapFault> Faults;
  // Read well, and a key-map text without a command's line (empty, or
  // comments only): it names no keys at all.
  bool NoEntries = false;
  bool Ok() const { return What == None; }
};

// Key-map texts are small; this is far more than any of them needs.
constexpr size_t kMaxMapText = 1 << 20;

// Reads the map of a file, whatever kind it is (MapFileKindOf decides):
// the area of a KV.EXE or the list of a key file decoded into theirs (set up
// afresh), or a key-map text read onto base (theirs is then base with the
// text's entries applied, the slots they change marked Modified).  The
// entries that decoding leaves out go to notes.
MapFileFault ReadMapFile(std::string_view dos_name, const CommandSet& base, CommandSet& theirs,
                         std::vector<DecodeNote>* notes = nullptr);

// The text of a text file's bytes: up to its first Ctrl-Z (0x1A), which
// DOS editors put at the end of a text and which ends it.
std::string_view TextBeforeCtrlZ(std::string_view bytes);

}  // namespace keydata
