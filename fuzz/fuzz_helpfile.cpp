// Any bytes as a compiled help file: the split into sections and pages reads
// only within them, and what it gives holds to the format: lines of at most
// 70 characters with none of the record bytes in them, sections that lie
// inside the file and end with a section end.
#include <cstdint>
#include <string_view>

#include "helpc/helpcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  helpc::HelpFileView view = helpc::ReadHelpFile(bytes);
  for (const helpc::HelpSection& s : view.Sections) {
    if (s.Offset < 1320 || s.Length == 0 || s.Offset + static_cast<size_t>(s.Length) > size ||
        data[s.Offset + s.Length - 1] != 0x1A || s.Pages.empty())
      __builtin_trap();
    for (const helpc::HelpPage& p : s.Pages)
      for (const std::string& line : p.Lines)
        if (line.size() > 70 || line.find_first_of("\x0C\x0E\x1A") != std::string::npos) __builtin_trap();
  }
  // One command alone gives at most one section.
  if (size > 0 && helpc::ReadHelpFile(bytes, data[0] % 220).Sections.size() > 1) __builtin_trap();
  return 0;
}
