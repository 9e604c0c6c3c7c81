// Reading KV.TXT and laying it out: lines of at most 70 characters, pages of
// at most 15 lines, sections per command, key references replaced by the
// key texts of the command table.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "helpc/helpfile.h"
#include "pc/files.h"

namespace helpc {

constexpr size_t kLineWidth = 70;
constexpr size_t kMaxText = 255;
constexpr int kPageLines = 15;

struct LayoutState {
  uint32_t LineNumber = 0;  // 32 bits: messages name lines past 32767 correctly
  std::string Paragraph;
  int PageLine = 1;
  int OpenSection = kNoSection;
};

// One pass over the opened source into the writer.
void HelpLayout(pc::DosFile& source, HelpWriter& sink);

// Helpers, exposed for tests.
std::string TakeLine(std::string& buffer, const LayoutState& state);
// The same into out, whose storage is reused from line to line.
void TakeLineInto(std::string& buffer, std::string& out, const LayoutState& state);
void ExpandKeyReferences(std::string& text);
int ParseSectionCode(std::string_view text, const LayoutState& state);
// The name of the first command (0 to 218) with exactly these keys, or null.
const char* FindCommandByKey(std::string_view keys);
void WriteKeySummary(LayoutState& state, HelpWriter& sink);

}  // namespace helpc
