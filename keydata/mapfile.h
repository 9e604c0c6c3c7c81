// What a file that holds a key map is: the one decision for every reader
// of a map (--keys, --diff, --import).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "keydata/keylist.h"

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
Result<MapFileKind> MapFileKindOf(AreaReader& reader);

// The text of a text file's bytes: up to its first Ctrl-Z (0x1A), which
// DOS editors put at the end of a text and which ends it.
std::string_view TextBeforeCtrlZ(std::string_view bytes);

}  // namespace keydata
