// Reading KV.TXT and laying it out: lines of at most 70 characters, pages of
// at most 15 lines, sections per command, key references replaced by the
// key texts of the command table.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "helpc/helpfile.h"
#include "keydata/commands.h"
#include "pc/files.h"

namespace helpc {

constexpr size_t kLineWidth = 70;
constexpr size_t kMaxText = 255;
constexpr int kPageLines = 15;
constexpr int kLastCode = keydata::kCommandCount - 1;

struct LayoutState {
  uint32_t LineNumber = 0;  // 32 bits: messages name lines past 32767 correctly
  // The paragraph buffer: running text read but not yet written out.
  // Room behind the 255 characters lets the rest after a line move as one
  // block of 70.
  char Paragraph[kMaxText + kLineWidth];
  size_t ParagraphLength = 0;
  int PageLine = 1;
  int OpenSection = kNoSection;
};

// The errors a help source can hold.
enum class SourceFault {
  MissingCode,     // "@" not followed by a digit
  IllegalCode,     // "@" with a code above 219
  IllegalKeyCode,  // a key reference to a code above 219
  Unbreakable,     // more than 70 characters and no blank to break at
  ReadError,       // the source cannot be read on (the input ends there)
  TooLarge,        // the source goes on past kMaxSource bytes
  SectionTooLong,  // a section of more bytes than its 16-bit length can give
};

// The message of a fault that names its source line, for that line.
std::string LineFaultMessage(SourceFault fault, uint32_t line);
bool FaultNamesLine(SourceFault fault);

// The most of a help source that is read: positions in it and its line
// numbers are 32-bit.
constexpr uint64_t kMaxSource = 0xFFFFFFFFu;

// Where the layout sends what it produces.  The four record operations are
// those of the help file; the others tell a sink what the layout found on
// the way, with Layout->LineNumber the line being handled.  After a Fault
// the pass goes on while Stopped() is false: the "@" line starts no section,
// the reference is dropped, the line is cut hard at 70 characters.  A sink
// that stops ends the pass at the end of the line being handled, without
// the final write-out.
struct HelpSink {
  const LayoutState* Layout = nullptr;  // set by HelpLayout for the pass
  virtual void WriteLine(std::string_view text) = 0;
  virtual void EndPage() = 0;
  virtual void StartSection(int code) = 0;
  virtual void EndSection(int code) = 0;  // kNoSection when none is open
  virtual void Fault(SourceFault fault, std::string_view message) = 0;
  virtual bool Stopped() const { return false; }
  // A key reference to code that comes out as "(None)"; slot 0 is the
  // primary keys, 1 the secondary.
  virtual void NoKey(int /*code*/, int /*slot*/) {}

 protected:
  ~HelpSink() = default;
};

// What the passes of one compile share, made when first needed: the key
// texts of every key reference and the key summary's rows.
struct LayoutTables;
// The tables of the key references and the key summary of the table keys.
std::shared_ptr<LayoutTables> MakeLayoutTables(const keydata::CommandSet& keys);

// The source in chunks.  Every "@" line after the first starts afresh:
// the paragraph is written out, the open section ends and the page begins
// at line 1.  So the source is cut before "@" lines, and each chunk is laid
// out on its own.  The ranges of ChunkSize bytes are fixed; chunk k holds
// the lines from the first "@" line that starts within range k (for k = 0
// the file's first line) up to the first "@" line that starts at or after
// the end of range k, or to the end of the input.  A chunk without a "@"
// line in its range is empty: the chunk before it reaches beyond.
constexpr uint64_t kNoCut = UINT64_MAX;

// The bytes of a chunk's range and a little past it, read from the file.
struct ChunkWindow {
  const char* Data = nullptr;
  size_t Length = 0;
  uint64_t Begin = 0;  // the file offset of Data[0]: two bytes before RangeBegin, or 0
  bool ToEnd = false;  // the window reaches the end of the file
  uint64_t RangeBegin = 0, RangeEnd = 0;
  bool CountOnly = false;  // only the length of the records is wanted, without room to keep them
};

struct ChunkSection {
  int Code;
  uint32_t Offset;  // within the chunk's records
  uint16_t Length;
};

// One chunk laid out into memory, from the start values of the layout
// state with its lines counted from 1.  Records has room for Capacity
// bytes; a chunk that needs more, or more of the source than its window
// holds, is left to be laid out again from the file (Redo).
struct ChunkLayout {
  enum class Outcome { Done, Empty, Redo };
  Outcome What = Outcome::Done;
  uint64_t Start = 0, End = 0;  // the file offsets of its first line and of the line after it
  uint32_t Lines = 0;
  bool InputEnded = false;     // the input ended in it (Ctrl-Z or the end of the file)
  int OpenAtEnd = kNoSection;  // the section open at its end; none: the next chunk goes on at PageLineAtEnd
  int PageLineAtEnd = 1;
  std::unique_ptr<char[]> Records;
  size_t Length = 0, Capacity = 0;
  std::vector<ChunkSection> Sections;  // in the order they end
  bool Faulted = false;                // the first fault of the chunk; the rest is not laid out
  SourceFault Fault = SourceFault::ReadError;
  uint32_t FaultLine = 0;  // counted within the chunk, where the fault names its line
  std::string FaultMessage;
};

// Lays out the chunk of a window.  Touches nothing but its arguments and
// the tables: several run at once on their own threads.
void LayOutChunk(LayoutTables& tables, const ChunkWindow& window, ChunkLayout& out);

// Where a chunk laid out from the file begins, and how it ends.
struct ChunkStart {
  uint64_t Offset = 0;    // a line start
  uint32_t LineBase = 0;  // the lines before it
  int PageLine = 1;
  uint64_t CutFrom = kNoCut;
  bool Seek = true;  // false: the source is read on from where it stands
};
struct ChunkEnd {
  bool InputEnded = true;
  uint32_t Lines = 0;
  uint64_t End = 0;
  int OpenAtEnd = kNoSection;
  int PageLineAtEnd = 1;
};
// Lays out from the file, straight into the writer, from a chunk's start
// up to the chunk's end (or the input's, without CutFrom).  Line numbers
// count on from LineBase; progress hears every 16th.
ChunkEnd LayOutChunkInto(LayoutTables& tables, pc::DosFile& source, const ChunkStart& from, HelpWriter& w,
                         HelpProgress* progress);

// One pass over the opened source into the sink; progress, when given,
// hears the line count at every 16th line.
// keys is the command table whose key texts the references and the key
// summary show.
void HelpLayout(const keydata::CommandSet& keys, pc::DosFile& source, HelpSink& sink,
                HelpProgress* progress = nullptr);
// The same into the help file's writer, which stops at the first failure
// and keeps its message in Error.
void HelpLayout(const keydata::CommandSet& keys, pc::DosFile& source, HelpWriter& writer,
                HelpProgress* progress = nullptr);

// The steps of the pass.
// The length of the source line at p (up to the first CR or Ctrl-Z, or n);
// *marks gets bit 1 for a primary marker before it, bit 2 for a secondary.
// vector false keeps to the plain classifier instead of the SSE2 (or, in a
// build for it, AVX2) one, so that both can be tested.
size_t ScanSourceLine(const char* p, size_t n, unsigned* marks, bool vector);
// The next output line of buffer into out; false, with both unchanged, where
// it holds more than 70 characters and no blank in positions 2 to 71.
bool TakeLine(std::string& buffer, std::string& out);
// Expands the key references of one source line in place; gives the
// message of an illegal reference (which is then dropped), or "".
std::string ExpandKeyReferences(const keydata::CommandSet& keys, std::string& text);
// The command code of a "@" line's text, or kNoSection with *message set.
int ParseSectionCode(std::string_view text, const LayoutState& state, std::string* message);
// The name of the first command (0 to 218) with exactly these keys, or null.
const char* FindCommandByKey(const keydata::CommandSet& table, std::string_view keys);
void WriteKeySummary(const keydata::CommandSet& keys, LayoutState& state, HelpWriter& sink);
void WriteKeySummary(const keydata::CommandSet& keys, LayoutState& state, HelpSink& sink);

}  // namespace helpc
