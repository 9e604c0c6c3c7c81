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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/shortstr.h"
#include "base/status.h"
#include "keydata/commands.h"
#include "pc/files.h"

namespace keydata {

constexpr int kKeyListSize = 1025;
constexpr int kScanBufferSize = 65519;
constexpr int kMaxAreaLength = 1024;
using KeyList = std::array<uint8_t, kKeyListSize>;

constexpr std::string_view kMarker = "KEYBOARD INSTALLATION AREA";
constexpr std::string_view kKeyFileName = "KVKEYF.ILE";

// What the search of one executable keeps between calls: the file it reads
// (open, positioned by the search), the name its messages give, and the
// ScanBuffer with its filled count, the file position just past its last
// filled byte and whether it holds data yet.  Two readers on two files
// search independently.
struct AreaReader {
  pc::DosFile* File = nullptr;
  base::ShortString<64> Name;
  std::unique_ptr<uint8_t[]> ScanBuffer;
  uint16_t Filled = 0;
  uint32_t EndPosition = 0;
  bool HasData = false;
};

// Gives the reader its file and the name for its messages, allocates its
// ScanBuffer and marks it empty.
void StartAreaReader(AreaReader& reader, pc::DosFile& file, std::string_view name);

// Offset of the first occurrence of pattern (1 to 255 bytes) in the first
// count bytes of block, or -1.
long FindInBuffer(const uint8_t* block, long count, std::string_view pattern);
// The same with the AVX2 scan allowed or not, so that both scans can be
// tested on one machine.
long FindInBufferWith(const uint8_t* block, long count, std::string_view pattern, bool allow_avx2);
// The file position just after the first marker in the reader's file, with
// the count bytes after it copied to dest; 0 when the file holds no marker.
// A read error is an error naming the reader's file.
base::Result<uint32_t> FindMarker(AreaReader& reader, std::string_view marker, uint8_t* dest, int count);

struct InstallationArea {
  uint32_t AreaPosition = 0;
  uint16_t AreaLength = 0;
  KeyList List{};
  // The list as read from the file, kept when a key file's list replaces
  // List: what the update checks the file against before it writes.
  KeyList AsRead{};
};
// The area of the reader's file: AreaPosition, AreaLength and the list.
// A file without the marker, or with AreaLength above 1024, is an error.
base::Result<InstallationArea> ReadInstallationArea(AreaReader& reader);

// An entry of a list that decoding left out of the table.
struct DecodeNote {
  enum Kind {
    Damaged,          // more than six keystroke bytes: skipped
    NoSuchCommand,    // a command code of 220 or more: skipped
    ThirdDefinition,  // the command has two keys already: dropped
    CutOff,           // runs past byte 1023 of the list: ends it
  } What;
  int Offset = 0;  // of the entry's count byte in the list
  int Count = 0;   // its count byte
  int Code = -1;   // its command code (-1 for a cut-off entry)
};

// Fills the Keys of the table (set up by InitCommandTable) from the list.
// Gives the warnings for entries it had to drop or skip, in list order
// (CP437 text for row 1); the caller decides how to show them.  With notes,
// every entry left out is also added to it, those skipped without a warning
// included.
std::vector<std::string> DecodeKeyList(const KeyList& list, CommandSet& table,
                                       std::vector<DecodeNote>* notes = nullptr);
// The list of the table: entries in code order, a command's primary before
// its secondary, zero bytes behind the last.  Entries past 1024 bytes are
// left out; EncodedListLength tells beforehand.
KeyList EncodeKeyList(const CommandSet& table);
// Bytes that EncodeKeyList needs for the table as it stands, the ending
// zero included; the list fits an area when this is at most AreaLength.
int EncodedListLength(const CommandSet& table);
// Whether the reader's file (KV.EXE) is still the file the area was read
// from (its name names the open file) with the marker and AreaLength still
// in front of AreaPosition and the AreaLength bytes of the area still those
// read (AsRead): another program may have replaced, truncated or rewritten
// it, or changed the keys in place, while the list was shown.  A read error
// is an error.
base::Result<bool> AreaStillInPlace(const AreaReader& exe, const InstallationArea& area);
// Writes AreaLength list bytes at AreaPosition of the reader's file
// (KV.EXE), flushes them to the disk and closes the file.  Fails with
// "Seek error while writing to NAME" when the seek fails or key_file_error
// says that the key file was not written (KV.EXE is then not touched), with
// "Error writing to keyboard installation area" when a later step fails.
base::Status WriteInstallationArea(const AreaReader& exe, uint32_t area_position, const KeyList& list,
                                   uint16_t area_length, bool key_file_error);

// Reads KVKEYF.ILE in the key directory (empty, or ending with a
// backslash); gives false when the file cannot be opened, an error when it
// cannot be read.
base::Result<bool> LoadKeyFile(std::string_view key_directory, KeyList* list);
// Reads the named key file as LoadKeyFile does: 1025 bytes, 0x1A for each
// byte past the end of a shorter file; false when it cannot be opened.
base::Result<bool> ReadKeyFile(std::string_view file_name, KeyList* list);
// The key file an update writes: the key directory followed by NAME.KEY
// when the run has a NAME, else by KVKEYF.ILE.
std::string KeyFileName(std::string_view key_directory, const std::optional<std::string>& name);
// Writes the 1025 list bytes to the named file (replaced only when
// complete).  It reports no error of its own: a failure, "NAME: the reason"
// (the reason in words, as pc::FileFailureText gives it), is kept by the
// update as the pending error that WriteInstallationArea reports.
base::Status SaveKeyFile(std::string_view file_name, const KeyList& list);

}  // namespace keydata
