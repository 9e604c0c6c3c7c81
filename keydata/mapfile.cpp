/*
 * Decides what kind of key map a file holds and reads it into a command table. ReadMapFile opens
 * the file for MapFileKindOf, which looks for the marker first and then tests the opening bytes
 * with IsKeyFileList. An executable is read on through that same reader; a key file or a text is
 * closed and read again by name. Lists are decoded into a fresh table, while a text's entries go
 * on top of base.
 */
#include "keydata/mapfile.h"

#include <algorithm>
#include <string>

#include "pc/files.h"

namespace keydata {

bool IsKeyFileList(const uint8_t* bytes, size_t size) {
  if (size != static_cast<size_t>(kKeyListSize)) return false;
  int i = 0;
  // With 02 0B 42 05 00, n is 2 and the code is at 3; 5 is below kCommandCount, so i becomes 4,
  // where the zero ends a valid list.
  while (i < kKeyListSize) {
    int n = bytes[i];
    if (n == 0) return true;
    // An entry ends by byte 1023 at the latest (as EncodeKeyList writes
    // it): a count at byte 1024 can only be the ending zero.
    int code_at = i + 1 + n;
    // The bound on code_at has to be tested before bytes[code_at] is read.
    if (i >= kMaxAreaLength || n > 6 || code_at >= kMaxAreaLength || bytes[code_at] >= kCommandCount)
      return false;
    i = code_at + 1;
  }
  return false;
}

base::Result<MapFileKind> MapFileKindOf(AreaReader& reader) {
  base::Result<MapFileKind> kind;
  uint8_t none = 0;
  base::Result<uint32_t> marker = FindMarker(reader, kMarker, &none, 0);
  if (!marker.Ok()) {
    kind.Message = marker.Message;
    return kind;
  }
  if (marker.Value != 0) {
    kind.Value = MapFileKind::Executable;
    return kind;
  }
  // One byte more than a key file has tells a longer file.
  uint8_t head[kKeyListSize + 1];
  uint32_t got = 0;
  // The marker search uses the same file, so go back to the start. A file longer than 1025 bytes
  // gives got = 1026 and fails the size test.
  if (pc::FileSeek(*reader.File, 0) != 0 || pc::FileRead(*reader.File, head, sizeof head, &got) != 0) {
    kind.Message = "I/O error reading from " + reader.Name.str();
    return kind;
  }
  kind.Value = IsKeyFileList(head, got) ? MapFileKind::KeyFile : MapFileKind::KeyMapText;
  return kind;
}

MapFileFault ReadMapFile(std::string_view dos_name, const CommandSet& base, CommandSet& theirs,
                         std::vector<DecodeNote>* notes) {
  MapFileFault fault;
  // theirs is reset before base is copied, so the two must be different tables.
  InitCommandTable(theirs);
  pc::DosFile f;
  if (int err = pc::FileOpen(f, dos_name, pc::OpenMode::Read)) {
    fault.What = MapFileFault::FileFailure;
    fault.FileError = err;
    return fault;
  }
  AreaReader reader;
  StartAreaReader(reader, f, dos_name);
  base::Result<MapFileKind> kind = MapFileKindOf(reader);
  if (!kind.Ok()) {
    fault.What = MapFileFault::Message;
    fault.Error = kind.Message;
    return fault;
  }
  if (kind.Value == MapFileKind::Executable) {
    base::Result<InstallationArea> area = ReadInstallationArea(reader);
    pc::FileClose(f);
    if (!area.Ok()) {
      fault.What = MapFileFault::Message;
      fault.Error = area.Message;
      return fault;
    }
    DecodeKeyList(area.Value.List, theirs, notes);
    return fault;
  }
  pc::FileClose(f);
  if (kind.Value == MapFileKind::KeyFile) {
    // A key file: a bare KeyList, read as the Restore question reads it.
    KeyList list{};
    base::Result<bool> read = ReadKeyFile(dos_name, &list);
    if (!read.Ok()) {
      fault.What = MapFileFault::Message;
      fault.Error = read.Message;
    } else if (!read.Value) {
      fault.What = MapFileFault::Unreadable;
    } else {
      DecodeKeyList(list, theirs, notes);
    }
    return fault;
  }
  std::string bytes;
  int e = pc::ReadWholeFile(dos_name, kMaxMapText, &bytes);
  if (e == pc::kOverLimit) {
    fault.What = MapFileFault::TooLarge;
    return fault;
  }
  if (e != 0) {
    fault.What = MapFileFault::FileFailure;
    fault.FileError = e;
    return fault;
  }
  std::vector<KeyMapEntry> entries;
  fault.Faults = ReadKeyMapText(bytes, &entries);
  // One bad line refuses the whole text, and theirs stays as freshly set up.
  if (!fault.Faults.empty()) {
    fault.What = MapFileFault::TextFaults;
    return fault;
  }
  std::copy(std::begin(base), std::end(base), std::begin(theirs));
  ApplyKeyMap(entries, theirs);
  fault.NoEntries = entries.empty();
  return fault;
}

// Without a Ctrl-Z, find gives npos and substr keeps the whole text.
std::string_view TextBeforeCtrlZ(std::string_view bytes) { return bytes.substr(0, bytes.find('\x1A')); }

}  // namespace keydata
