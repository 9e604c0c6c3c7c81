// The indexed help file KV.HLP: a 1320-byte HelpIndex (220 entries of a
// 32-bit section offset and a 16-bit section length) followed by records:
// text lines ended by 0x0E, page ends 0x0C and section ends 0x1A.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "keydata/commands.h"
#include "pc/files.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace helpc {

constexpr int kIndexSize = 1320;
constexpr uint8_t kEndOfLine = 0x0E;
constexpr uint8_t kEndOfPage = 0x0C;
constexpr uint8_t kEndOfSection = 0x1A;
constexpr int kNoSection = -1;

// Records are gathered in Pending and go to the file a piece at a time,
// each piece ending at a multiple of the piece size in the file (where the
// records go in as blocks; a text line may end one early); a failed write is
// reported by the operation that sends the piece.
constexpr size_t kPieceSize = 1024 * 1024;
constexpr size_t kMinPieceSize = 256;  // room for any text line

// The largest help file: every offset in it fits the index's 32 bits.
constexpr uint64_t kMaxHelpFile = uint64_t{1} << 32;

// The writer of one help file.  The first failure's message is kept in
// Error; from then on the operations write nothing, and Finish leaves the
// old help file in place.  A file that would grow past Limit is dropped as
// soon as it would, and is only counted from then on: Finish fails with a
// message that gives its whole size.
struct HelpWriter {
  pc::DosFile File;
  uint32_t Offset = 0;
  std::array<uint8_t, kIndexSize> Index{};
  size_t PieceSize = kPieceSize;       // smaller only in tests, to cross many pieces
  std::unique_ptr<uint8_t[]> Pending;  // PieceSize bytes, from Create on
  size_t PendingLength = 0;
  // WriteLine takes its slow way once Pending would pass this length: to
  // send the piece, or to count the records gathered since CountedTo (an
  // offset) as work of the program, which passes a safe point for it now
  // and then.
  size_t PendingMark = 0;
  uint32_t CountedTo = 0;
  std::string Error;  // CP437; empty while all went well
  uint64_t Limit = kMaxHelpFile;
  uint64_t Sent = 0;  // bytes sent to the file (or counted), the index included
  bool Oversize = false;
};

// What a compile tells while it works, for a screen to show; every
// operation may be left as it is.
struct HelpProgress {
  // The help file has been created and the layout begins.
  virtual void Started() {}
  // The number of source lines read so far, a multiple of 16, growing.
  virtual void LineCount(uint32_t /*lines*/) {}
  // The layout pass is over; the index is written next.
  virtual void LaidOut() {}

 protected:
  ~HelpProgress() = default;
};

// How a compile ended is a base::Status: its message is empty when the help
// file is complete, else the failure's message (CP437), and the old help
// file stays.

// Copies n bytes between buffers that do not overlap, with overlapping
// vector moves and no loop for the short texts of lines; a compiler left to
// itself makes such bounded copies a string instruction that is slow to
// start.
inline void CopyShort(void* to, const void* from, size_t n) {
  auto* d = static_cast<char*>(to);
  const auto* s = static_cast<const char*>(from);
#ifdef __SSE2__
  auto move16 = [](char* dst, const char* src) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
  };
  if (n >= 16) {
    for (size_t i = 0; i + 16 < n; i += 16) move16(d + i, s + i);
    move16(d + n - 16, s + n - 16);
    return;
  }
#endif
  if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + n - 4, &b, 4);
  } else {
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
  }
}

// Each operation gives false once w.Error is set.
bool Create(HelpWriter& w, std::string_view name);
// A text line and its 0x0E into Pending; a full piece is sent first.
void WriteLineSending(HelpWriter& w, std::string_view text);
inline void WriteLine(HelpWriter& w, std::string_view text) {
  if (w.PendingLength + text.size() + 1 > w.PendingMark) return WriteLineSending(w, text);
  CopyShort(w.Pending.get() + w.PendingLength, text.data(), text.size());
  w.PendingLength += text.size();
  w.Pending[w.PendingLength++] = kEndOfLine;
  w.Offset += static_cast<uint32_t>(text.size() + 1);
}
void EndPage(HelpWriter& w);
void StartSection(HelpWriter& w, int code);
void EndSection(HelpWriter& w, int code);  // kNoSection when none is open
bool Finish(HelpWriter& w);                // Complete, then Place
// The index written into place: the file is complete, and still where its
// replacement keeps it until Place closes it, which puts it in place of the
// old help file.
bool Complete(HelpWriter& w);
bool Place(HelpWriter& w);
// The message for a section longer than its 16-bit length field can give.
std::string SectionTooLong(int code);
// The message for a help file larger than kMaxHelpFile.
std::string TooLarge(uint64_t size);
// Records laid out elsewhere, at the writer's offset (data null: only
// their count, once the file is Oversize), and the index entry of a
// section among them.
void WriteRecords(HelpWriter& w, const char* data, size_t n);
void IndexSection(HelpWriter& w, int code, uint32_t offset, uint16_t length);

constexpr std::string_view kHelpSource = "KV.TXT";

// The help file an update writes: NAME.HLP when the run has a NAME, else
// KV.HLP.
std::string HelpFileName(const std::optional<std::string>& name);

// Compiles the help source (KV.TXT) into the named help file.  The help
// file replaces the old one only when it is complete; on a failure the old
// one stays and the result carries the message.
// How a compile is carried out; the defaults are those of every real run.
struct CompileSettings {
  unsigned Workers = 0;          // threads laying out chunks; 0: from the processor count
  size_t ChunkSize = 64 * 1024;  // the ranges the source is cut in, at the next "@" line
  uint64_t Limit = kMaxHelpFile;
  size_t PieceSize = kPieceSize;  // what the help file is written in (kMinPieceSize to kPieceSize)
};
// A help file compiled complete and kept aside: the old help file stays
// until PlaceHelp puts this one in its place, and dropping it leaves the
// old one as it was.
struct CompiledHelp {
  std::unique_ptr<HelpWriter> Writer;
  uint64_t Size() const { return Writer ? Writer->Sent : 0; }  // the bytes of the file, the index included
  // The bytes that placing it still writes: all of them where the old file
  // is rewritten in place (they are kept in memory until then), else none.
  uint64_t StillToWrite() const {
    return Writer && Writer->File.how == pc::Replacement::InPlace ? Size() : 0;
  }
};
// keys is the command table whose key texts the help shows.
[[nodiscard]] base::Status CompileHelp(const keydata::CommandSet& keys, std::string_view help_name,
                                       std::string_view source_name = kHelpSource,
                                       HelpProgress* progress = nullptr,
                                       const CompileSettings& settings = {});
// CompileHelp up to the last step: on success, aside holds the complete
// file, not yet in place.
[[nodiscard]] base::Status CompileHelpAside(const keydata::CommandSet& keys, std::string_view help_name,
                                            std::string_view source_name, CompiledHelp* aside,
                                            const CompileSettings& settings = {});
// Puts a help file compiled aside in place of the old one (the last step
// of CompileHelp); aside is empty afterwards.
[[nodiscard]] base::Status PlaceHelp(CompiledHelp& aside);

}  // namespace helpc
