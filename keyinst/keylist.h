// The keyboard installation area of KV.EXE and the key file.
//
// In KV.EXE the area is the 26 bytes "KEYBOARD INSTALLATION AREA", a 16-bit
// little-endian AreaLength (at most 1024) and the KeyList.  A KeyList is a
// run of entries (n, n keystroke bytes, command code) ended by a zero byte;
// the key file is one KeyList of 1025 bytes.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "console/shortstr.h"
#include "pc/files.h"

namespace keyinst {

constexpr int kKeyListSize = 1025;
constexpr int kScanBufferSize = 65519;
constexpr int kMaxAreaLength = 1024;
using KeyList = std::array<uint8_t, kKeyListSize>;

extern pc::DosFile ExeFile;
extern ShortString<64> ExeName;
extern std::unique_ptr<uint8_t[]> ScanBuffer;
extern ShortString<80> KeyDirectory;

// Allocates the ScanBuffer and marks it empty.
void AllocateScanBuffer();

// Offset of the first occurrence of pattern (1 to 255 bytes) in the first
// count bytes of block, or -1.
long FindInBuffer(const uint8_t* block, long count, std::string_view pattern);
// The same with the AVX2 scan allowed or not, so that both scans can be
// tested on one machine.
long FindInBufferWith(const uint8_t* block, long count, std::string_view pattern, bool allow_avx2);
// The file position just after the first marker in KV.EXE, with the count
// bytes after it copied to dest; 0 when the file holds no marker.
uint32_t FindMarker(std::string_view marker, uint8_t* dest, int count);

struct InstallationArea {
  uint32_t AreaPosition = 0;
  uint16_t AreaLength = 0;
  KeyList List{};
};
InstallationArea ReadInstallationArea();

void DecodeKeyList(const KeyList& list);
KeyList EncodeKeyList();
// Bytes that EncodeKeyList needs for the table as it stands, the ending
// zero included; the list fits an area when this is at most AreaLength.
int EncodedListLength();
bool WriteInstallationArea(uint32_t area_position, const KeyList& list, uint16_t area_length);

// Gives false when the key file cannot be opened.
bool LoadKeyFile(std::string_view key_directory, KeyList* list);
void SaveKeyFile(std::string_view key_directory, const KeyList& list);
// Resets what the run keeps of the key file (its pending error).
void ResetKeyFileState();

}  // namespace keyinst
