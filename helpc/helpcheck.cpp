/*
 * Checks a help source before it is compiled and takes a compiled help file apart again. The check
 * runs the layout over the source with a sink that adds up the bytes each record would take, so
 * the size and section lengths come out without an output file. The reading side walks the index
 * and splits each section it points to into pages and lines, collecting damage as text instead of
 * stopping at it. One template does this for bytes in memory and for an open file, through a small
 * reader with Size and Read. The variants that take a name open the file, run the same code and
 * close it.
 */
#include "helpc/helpcheck.h"

#include <array>
#include <string>

#include "helpc/helpfile.h"
#include "helpc/layout.h"
#include "keydata/commands.h"

namespace helpc {
namespace {

// Gives "command 12 (name)", or the number alone where the name is null or empty.
std::string Named(int code) {
  std::string s = "command " + std::to_string(code);
  const char* name = keydata::CommandName(code);
  if (name != nullptr && *name != '\0') s += std::string(" (") + name + ")";
  return s;
}

// The layout's sink for a check: it counts the bytes the help file would
// get, so that it knows each section's length, and writes nothing.
struct CheckSink final : HelpSink {
  HelpCheck result;
  // Begins after the index, so section offsets and the final size count those 1320 bytes.
  uint64_t offset = kIndexSize;
  // Indexed by command code; start_line and start_offset mean something only where started is
  // true.
  std::array<bool, keydata::kCommandCount> started{};
  std::array<uint32_t, keydata::kCommandCount> start_line{};
  std::array<uint64_t, keydata::kCommandCount> start_offset{};

  uint32_t Line() const { return Layout != nullptr ? Layout->LineNumber : 0; }
  void Note(std::string text, bool stops = false) {
    result.Findings.push_back({Line(), std::move(text), stops});
  }

  void WriteLine(std::string_view text) override { offset += text.size() + 1; }
  void EndPage() override { ++offset; }
  // The code indexes the arrays directly, so kNoSection must not come here. A second section
  // overwrites the first one's line and offset, and EndSection then measures the later one.
  void StartSection(int code) override {
    if (started[code])
      Note("a second help section for " + Named(code) + "; the first begins at line " +
           std::to_string(start_line[code]) + ", and the help file keeps only this one");
    started[code] = true;
    start_line[code] = Line();
    start_offset[code] = offset;
  }
  // The end byte is counted before the length is taken: a section begun at 1320 with one line of
  // 10 characters ends at 1320 + 11 + 1 = 1332, length 12. The finding bypasses Note to carry the
  // line where the section began, not the one the layout has reached.
  void EndSection(int code) override {
    ++offset;
    if (code == kNoSection) return;
    uint64_t length = offset - start_offset[code];
    if (length > 0xFFFF)
      result.Findings.push_back({start_line[code],
                                 "the help section for " + Named(code) + " is " + std::to_string(length) +
                                     " bytes, more than the index can give (65535)",
                                 true});
  }
  // A line that cannot be broken is cut at 70 characters and the check goes
  // on, so one long line can fail again at each cut: it is told once.
  uint32_t unbreakable_line = 0;
  void Fault(SourceFault fault, std::string_view message) override {
    if (fault == SourceFault::ReadError || fault == SourceFault::TooLarge) {
      result.Failure = message;
      return;
    }
    if (fault == SourceFault::Unbreakable) {
      // 0 means no line is known and is also the initial value of unbreakable_line, so without the
      // second test such a fault would be dropped as a repeat.
      if (unbreakable_line == Line() && Line() != 0) return;
      unbreakable_line = Line();
    }
    Note(std::string(message), true);
  }
  void NoKey(int code, int slot) override {
    Note("the reference to the " + std::string(slot == 0 ? "primary" : "secondary") + " key of " +
         Named(code) + " comes out as (None): it has no such key");
  }
};

// Low byte first: 28 05 00 00 gives 0x0528, 1320. The top byte is widened before its shift, as it
// could otherwise reach the sign bit of an int.
uint32_t Get32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

HelpCheck CheckHelpSource(const keydata::CommandSet& keys, pc::DosFile& source) {
  CheckSink sink;
  HelpLayout(keys, source, sink);
  sink.result.Size = sink.offset;
  for (int c = 0; c < keydata::kCommandCount; ++c) {
    const keydata::CommandRecord& r = keys[c];
    if (!sink.started[c] && (!r.Primary.Keys.empty() || !r.Secondary.Keys.empty()))
      sink.result.WithoutSection.push_back(c);
  }
  return sink.result;
}

namespace {

// The bytes of a help file in memory.
struct BytesReader {
  // Only a view: the caller's bytes must outlive the reader.
  std::string_view bytes;
  uint64_t Size() const { return bytes.size(); }
  // The bytes at offset, fewer at the end of the file; false where the
  // file cannot be read.
  bool Read(uint64_t offset, size_t length, std::string* out) const {
    *out = offset < bytes.size() ? std::string(bytes.substr(offset, length)) : std::string();
    return true;
  }
};

// An open help file, read where the index points and nowhere else.  Where
// it has no size (a device), its end is where a read comes short.
struct FileReader {
  pc::DosFile& file;
  uint64_t size = UINT64_MAX;
  explicit FileReader(pc::DosFile& f) : file(f) {
    // An unknown size stays at the maximum, so ReadHelp's test against Size() lets the read be
    // tried.
    if (!pc::FileSize(f, &size)) size = UINT64_MAX;
  }
  uint64_t Size() const { return size; }
  bool Read(uint64_t offset, size_t length, std::string* out) {
    out->assign(length, '\0');
    uint32_t got = 0;
    if (offset > 0xFFFFFFFFu || pc::FileSeek(file, static_cast<uint32_t>(offset)) != 0 ||
        pc::FileRead(file, out->data(), static_cast<uint32_t>(length), &got) != 0)
      return false;
    out->resize(got);
    // A read of 500 bytes at offset 2000 that gets 120 puts the end at 2120; later reads can only
    // lower it.
    if (got < length) size = std::min(size, offset + got);
    return true;
  }
};

// With first, the reading ends at the first section that reads whole.
template <class Reader>
HelpFileView ReadHelp(Reader& in, int code, bool first = false) {
  HelpFileView view;
  std::string index;
  if (!in.Read(0, kIndexSize, &index)) {
    view.Damage.push_back("the index at offset 0 cannot be read");
    return view;
  }
  if (index.size() < static_cast<size_t>(kIndexSize)) {
    const size_t size = index.size();
    view.Damage.push_back("the file has " + std::to_string(size) + " bytes, fewer than the index of " +
                          std::to_string(kIndexSize) + " at offset 0");
    return view;
  }
  const uint8_t* e0 = reinterpret_cast<const uint8_t*>(index.data());
  std::string bytes;
  // A negative code walks all entries; any other makes at most one pass, and none if it is beyond
  // the last command.
  for (int c = code < 0 ? 0 : code; c < keydata::kCommandCount && (code < 0 || c == code); ++c) {
    const uint8_t* e = e0 + 6 * c;
    HelpSection s;
    s.Code = c;
    s.Offset = Get32(e);
    s.Length = static_cast<uint16_t>(e[4] | (e[5] << 8));
    std::string where = "the index entry of " + Named(c) + " (offset " + std::to_string(6 * c) + ")";
    // An entry left all zero is a command without a section, not damage.
    if (s.Offset == 0 && s.Length == 0) continue;
    if (s.Offset < static_cast<uint32_t>(kIndexSize)) {
      view.Damage.push_back(where + " points into the index, at offset " + std::to_string(s.Offset));
      continue;
    }
    if (s.Length == 0) {
      view.Damage.push_back(where + " gives a section of 0 bytes at offset " + std::to_string(s.Offset));
      continue;
    }
    // The section alone is read; a read that comes short ends the file.
    if (s.Offset < in.Size() && !in.Read(s.Offset, s.Length, &bytes)) {
      view.Damage.push_back("the section of " + Named(c) + " at offset " + std::to_string(s.Offset) +
                            " cannot be read");
      continue;
    }
    // Asked again after the read, which may just have found the end of the file. Testing the
    // offset first keeps the subtraction below from wrapping: with size 2000, offset 1900 and
    // length 150, 150 > 100 is damage.
    const uint64_t size = in.Size();
    if (s.Offset >= size || s.Length > size - s.Offset) {
      view.Damage.push_back(where + " gives offset " + std::to_string(s.Offset) + " and length " +
                            std::to_string(s.Length) + ", past the end of the file at offset " +
                            std::to_string(size));
      continue;
    }
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());  // from the section's offset
    const size_t end = s.Offset + s.Length;                                // one past the section end
    if (data[s.Length - 1] != kEndOfSection) {
      view.Damage.push_back("the section of " + Named(c) + " at offset " + std::to_string(s.Offset) +
                            " has no section end at offset " + std::to_string(end - 1));
      continue;
    }
    // Records up to the section end: lines end with 0x0E, pages with 0x0C.
    HelpPage page;
    std::string line;
    bool damaged = false;
    // Stops before the last byte, already known to be the section end, so a 0x1A met in the loop
    // is a misplaced one.
    for (size_t i = s.Offset; i + 1 < end && !damaged; ++i) {
      uint8_t b = data[i - s.Offset];
      if (b == kEndOfLine) {
        page.Lines.push_back(line);
        line.clear();
      } else if (b == kEndOfPage) {
        if (!line.empty()) {
          view.Damage.push_back("a line without its end before the page end at offset " + std::to_string(i) +
                                ", in the section of " + Named(c));
          damaged = true;
        }
        s.Pages.push_back(page);
        page = HelpPage();
      } else if (b == kEndOfSection) {
        view.Damage.push_back("a section end at offset " + std::to_string(i) + " inside the section of " +
                              Named(c) + ", which the index makes " + std::to_string(s.Length) +
                              " bytes long");
        damaged = true;
      } else if (line.size() == kLineWidth) {
        // Tested before the byte is added, so 70 characters pass and the 71st fails. For a line
        // begun at 2000, i is 2070 and the message gives 2000.
        view.Damage.push_back("a line of more than 70 characters at offset " +
                              std::to_string(i - kLineWidth) + ", in the section of " + Named(c));
        damaged = true;
      } else {
        line += static_cast<char>(b);
      }
    }
    // After other damage the leftover text is part of the same fault and is not reported twice.
    if (!damaged && !line.empty())
      view.Damage.push_back("a line without its end before the section end at offset " +
                            std::to_string(end - 1) + ", in the section of " + Named(c));
    // The section end closes the last page, unless a page end just did.
    if (!page.Lines.empty() || s.Pages.empty()) s.Pages.push_back(page);
    // A section with faulty records is still kept, with the lines completed before the fault. One
    // that is only its end byte has a single empty page.
    view.Sections.push_back(s);
    if (first) break;
  }
  return view;
}

}  // namespace

HelpFileView ReadHelpFile(std::string_view bytes, int code) {
  BytesReader in{bytes};
  return ReadHelp(in, code);
}

// Moves the file's position; the index read seeks to 0 first, so it may stand anywhere on entry.
HelpFileView ReadHelpFile(pc::DosFile& file, int code) {
  FileReader in(file);
  return ReadHelp(in, code);
}

bool HasWholeSection(pc::DosFile& file) {
  FileReader in(file);
  return !ReadHelp(in, -1, true).Sections.empty();
}

HelpCheck CheckHelpSourceNamed(const keydata::CommandSet& keys, const std::string& name, int* open_error) {
  pc::DosFile source;
  *open_error = pc::FileOpen(source, name, pc::OpenMode::Read);
  // The empty result looks like a source without findings, so the caller must look at *open_error
  // first.
  if (*open_error != 0) return {};
  HelpCheck result = CheckHelpSource(keys, source);
  pc::FileClose(source);
  return result;
}

HelpFileView ReadHelpFileNamed(const std::string& name, int code, int* open_error) {
  pc::DosFile file;
  *open_error = pc::FileOpen(file, name, pc::OpenMode::Read);
  if (*open_error != 0) return {};
  HelpFileView view = ReadHelpFile(file, code);
  pc::FileClose(file);
  return view;
}

}  // namespace helpc
