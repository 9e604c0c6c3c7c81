#include "keydata/mapfile.h"

#include <string>

namespace keydata {

bool IsKeyFileList(const uint8_t* bytes, size_t size) {
  if (size != static_cast<size_t>(kKeyListSize)) return false;
  int i = 0;
  while (i < kKeyListSize) {
    int n = bytes[i];
    if (n == 0) return true;
    // An entry ends by byte 1023 at the latest (as EncodeKeyList writes
    // it): a count at byte 1024 can only be the ending zero.
    int code_at = i + 1 + n;
    if (i >= kMaxAreaLength || n > 6 || code_at >= kMaxAreaLength || bytes[code_at] >= kCommandCount)
      return false;
    i = code_at + 1;
  }
  return false;
}

Result<MapFileKind> MapFileKindOf(AreaReader& reader) {
  Result<MapFileKind> kind;
  uint8_t none = 0;
  Result<uint32_t> marker = FindMarker(reader, kMarker, &none, 0);
  if (!marker.Ok()) {
    kind.Error = marker.Error;
    return kind;
  }
  if (marker.Value != 0) {
    kind.Value = MapFileKind::Executable;
    return kind;
  }
  // One byte more than a key file has tells a longer file.
  uint8_t head[kKeyListSize + 1];
  uint32_t got = 0;
  if (pc::FileSeek(*reader.File, 0) != 0 || pc::FileRead(*reader.File, head, sizeof head, &got) != 0) {
    kind.Error = "I/O error reading from " + reader.Name.str();
    return kind;
  }
  kind.Value = IsKeyFileList(head, got) ? MapFileKind::KeyFile : MapFileKind::KeyMapText;
  return kind;
}

std::string_view TextBeforeCtrlZ(std::string_view bytes) { return bytes.substr(0, bytes.find('\x1A')); }

}  // namespace keydata
