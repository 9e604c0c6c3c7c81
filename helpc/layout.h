// Reading KV.TXT and laying it out: lines of at most 70 characters, pages of
// at most 15 lines, sections per command, key references replaced by the
// key texts of the command table.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "helpc/helpfile.h"
#include "keydata/commands.h"
#include "pc/files.h"

namespace helpc {

constexpr size_t kLineWidth = 70;
constexpr size_t kMaxText = 255;
constexpr int kPageLines = 15;
constexpr int kLastCode = keyinst::kCommandCount - 1;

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
  MissingCode,       // "@" not followed by a digit
  IllegalCode,       // "@" with a code above 219
  IllegalKeyCode,    // a key reference to a code above 219
  Unbreakable,       // more than 70 characters and no blank to break at
  ReadError,         // the source cannot be read on (the input ends there)
};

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

// One pass over the opened source into the sink; progress, when given,
// hears the line count at every 16th line.
void HelpLayout(pc::DosFile& source, HelpSink& sink, HelpProgress* progress = nullptr);
// The same into the help file's writer, which stops at the first failure
// and keeps its message in Error.
void HelpLayout(pc::DosFile& source, HelpWriter& writer, HelpProgress* progress = nullptr);

// The steps of the pass.
// The length of the source line at p (up to the first CR or Ctrl-Z, or n);
// *marks gets bit 1 for a primary marker before it, bit 2 for a secondary.
// allow_avx2 false keeps to the SSE2 scan, so that both can be tested.
size_t ScanSourceLine(const char* p, size_t n, unsigned* marks, bool allow_avx2);
// The next output line of buffer into out; false, with both unchanged, where
// it holds more than 70 characters and no blank in positions 2 to 71.
bool TakeLine(std::string& buffer, std::string& out);
// Expands the key references of one source line in place; gives the
// message of an illegal reference (which is then dropped), or "".
std::string ExpandKeyReferences(std::string& text);
// The command code of a "@" line's text, or kNoSection with *message set.
int ParseSectionCode(std::string_view text, const LayoutState& state, std::string* message);
// The name of the first command (0 to 218) with exactly these keys, or null.
const char* FindCommandByKey(std::string_view keys);
void WriteKeySummary(LayoutState& state, HelpWriter& sink);
void WriteKeySummary(LayoutState& state, HelpSink& sink);

}  // namespace helpc
