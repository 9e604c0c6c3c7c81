#include "helpc/layout.h"

#include <cstring>
#include <string>

#include "console/prompts.h"
#include "console/screen.h"
#include "keyinst/commands.h"
#include "keyinst/keytext.h"

namespace helpc {
namespace {

constexpr uint8_t kPrimaryMarker = 0x10;
constexpr uint8_t kSecondaryMarker = 0x13;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr size_t kMaxDigits = 80;
constexpr int kLastCode = 219;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal value of a digit string, or kLastCode + 1 for anything larger
// than the last command code, however many digits it has.
int CodeValue(std::string_view digits) {
  int v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > kLastCode) return kLastCode + 1;
  }
  return v;
}

std::string Wrapped(std::string_view key_text) {
  std::string s = "\x02";
  s += key_text;
  s += '\x03';
  return s;
}

void PadTo(std::string& row, size_t n) {
  while (row.size() < n && row.size() < kMaxText) row += ' ';
}

void Append(std::string& row, std::string_view text) {
  row += text;
  if (row.size() > kMaxText) row.resize(kMaxText);
}

std::string KeyTextOf(std::string_view keys) {
  keyinst::KeySlot slot;
  slot.Keys.Assign(keys);
  return keyinst::KeyText(slot).str();
}

// Reads the source line by line.  A line ends at CR; an LF right after the CR
// belongs to the line end.  Ctrl-Z (also given at the end of the file) ends
// the input; the characters before it on its line still form a line.
struct SourceReader {
  pc::DosFile& file;
  bool ended = false;
  bool after_cr = false;  // an LF that comes next belongs to the line end

  // The next chunk of input; empty at the end of the file.
  std::string_view Chunk() {
    const uint8_t* data;
    size_t len;
    if (pc::FilePeek(file, &data, &len) != 0) console::FatalError("Error reading text help file");
    return std::string_view(reinterpret_cast<const char*>(data), len);
  }

  bool ReadLine(std::string& line) {
    line.clear();
    if (ended) return false;
    for (;;) {
      std::string_view c = Chunk();
      if (c.empty()) {  // the end of the file reads as Ctrl-Z
        ended = true;
        return !line.empty();
      }
      size_t i = 0;
      if (after_cr) {
        after_cr = false;
        if (c[0] == '\n') i = 1;
      }
      // The line ends at the first CR or Ctrl-Z of the chunk.
      const char* base = c.data();
      const void* cr = std::memchr(base + i, '\r', c.size() - i);
      size_t end = cr ? static_cast<const char*>(cr) - base : c.size();
      if (const void* z = std::memchr(base + i, kCtrlZ, end - i)) end = static_cast<const char*>(z) - base;
      if (line.size() < kMaxText) line.append(c.data() + i, std::min(end - i, kMaxText - line.size()));
      if (end == c.size()) {
        pc::FileSkip(file, end);
        continue;
      }
      pc::FileSkip(file, end + 1);
      if (c[end] == static_cast<char>(kCtrlZ)) {
        ended = true;
        return !line.empty();
      }
      after_cr = true;
      return true;
    }
  }
};

// The replacement of every key reference, made once per pass: the command
// table does not change while the help is compiled.
struct Replacements {
  std::string text[2][220];
  Replacements() {
    for (int c = 0; c < 220; ++c) {
      for (int pass = 0; pass < 2; ++pass) {
        const keyinst::CommandRecord& r = keyinst::CommandTable[c];
        std::string kt = keyinst::KeyText(pass == 0 ? r.Primary : r.Secondary).str();
        std::string repl = kt.empty() ? std::string("(None)") : Wrapped(kt);
        if (repl.size() > 80) repl.resize(80);
        text[pass][c] = repl;
      }
    }
  }
};

// One pass over the text for one marker: each marker is dropped with the
// digits after it (at most 80 kept), and a non-empty digit string is
// replaced.  The character that follows a marker's place is passed over,
// so a second marker right after the first stays in the text.
void ExpandPass(std::string& text, std::string& out, char marker, int pass, const Replacements& table) {
  if (std::memchr(text.data(), marker, text.size()) == nullptr) return;
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    const void* hit = std::memchr(text.data() + i, marker, text.size() - i);
    size_t at = hit ? static_cast<const char*>(hit) - text.data() : text.size();
    out.append(text, i, at - i);
    if (at == text.size()) break;
    size_t d = at + 1;
    while (d < text.size() && IsDigit(text[d])) ++d;
    if (d > at + 1) {
      std::string_view digits(text.data() + at + 1, std::min(d - at - 1, kMaxDigits));
      int code = CodeValue(digits);
      if (code > kLastCode)
        console::FatalError(std::string(pass == 0 ? "illegal primary keystroke code "
                                                  : "illegal secondary keystroke code ") +
                            std::string(digits));
      out += table.text[pass][code];
      if (out.size() >= kMaxText) break;  // the rest is cut off unread
    }
    i = d;
    if (i < text.size()) out += text[i++];  // passed over, marker or not
  }
  if (out.size() > kMaxText) out.resize(kMaxText);
  text.swap(out);
}

void Expand(std::string& text, const Replacements& table) {
  static thread_local std::string out;
  ExpandPass(text, out, static_cast<char>(kPrimaryMarker), 0, table);
  ExpandPass(text, out, static_cast<char>(kSecondaryMarker), 1, table);
}

struct Pass {
  LayoutState state;
  HelpWriter& sink;
  std::string out;  // the output line being emitted, kept to save allocations

  void Emit(std::string_view text) {
    WriteLine(sink, text);
    if (++state.PageLine > kPageLines) {
      EndPage(sink);
      state.PageLine = 1;
    }
  }

  void WriteOut(std::string& buffer) {
    while (!buffer.empty()) EmitFrom(buffer);
  }

  void EmitFrom(std::string& buffer) {
    TakeLineInto(buffer, out, state);
    Emit(out);
  }
};

void WriteOutParagraph(Pass& p) { p.WriteOut(p.state.Paragraph); }

}  // namespace

void TakeLineInto(std::string& buffer, std::string& out, const LayoutState& state) {
  if (buffer.size() <= kLineWidth) {
    out.swap(buffer);
    buffer.clear();
    return;
  }
  // Positions count from 1 as in the source: p starts at 71.
  size_t p = kLineWidth + 1;
  while (p > 1 && buffer[p - 1] != ' ') --p;
  if (p <= 1)
    console::FatalError("Line " + std::to_string(state.LineNumber) + " cannot be broken for wrap");
  while (p > 1 && buffer[p - 1] == ' ') --p;
  out.assign(buffer, 0, p);
  buffer.erase(0, p + 1);
}

std::string TakeLine(std::string& buffer, const LayoutState& state) {
  std::string out;
  TakeLineInto(buffer, out, state);
  return out;
}

void ExpandKeyReferences(std::string& text) {
  Replacements table;
  Expand(text, table);
}

int ParseSectionCode(std::string_view text, const LayoutState& state) {
  size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  if (n == 0)
    console::FatalError("missing command code on input line " + std::to_string(state.LineNumber));
  int code = CodeValue(text.substr(0, n));
  if (code > kLastCode)
    console::FatalError("illegal command code on input line " + std::to_string(state.LineNumber));
  return code;
}

const char* FindCommandByKey(std::string_view keys) {
  for (int c = 0; c <= 218; ++c) {
    const keyinst::CommandRecord& r = keyinst::CommandTable[c];
    if (r.Primary.Keys.view() == keys || r.Secondary.Keys.view() == keys) return keyinst::CommandName(c);
  }
  return nullptr;
}

void WriteKeySummary(LayoutState& state, HelpWriter& sink) {
  Pass p{state, sink, {}};
  auto ext = [](int code) { return std::string{'\0', static_cast<char>(code)}; };
  auto row_for = [&](int first, int second) {
    std::string row;
    std::string a = ext(first), b = ext(second);
    if (const char* name = FindCommandByKey(a)) {
      Append(row, Wrapped(KeyTextOf(a)));
      PadTo(row, 12);
      Append(row, name);
    } else {
      row = "\x02\x03";
    }
    PadTo(row, 35);
    if (const char* name = FindCommandByKey(b)) {
      Append(row, Wrapped(KeyTextOf(b)));
      PadTo(row, 47);
      Append(row, name);
    }
    p.WriteOut(row);
  };
  for (int f = 0; f < 10; ++f) row_for(59 + f, 104 + f);   // F1 with Alt-F1 ...
  for (int f = 0; f < 10; ++f) row_for(94 + f, 84 + f);    // Ctrl-F1 with Shift-F1 ...
  EndPage(sink);
  p.state.PageLine = 1;
  for (int c = 0; c <= 218; ++c) {
    if (c == 193 || c == 194) continue;
    const keyinst::CommandRecord& r = keyinst::CommandTable[c];
    std::string row = r.Name.str();
    PadTo(row, 30);
    if (!r.Primary.Keys.empty()) {
      Append(row, " ");
      Append(row, Wrapped(keyinst::KeyText(r.Primary).view()));
    }
    PadTo(row, 50);
    if (!r.Secondary.Keys.empty()) Append(row, Wrapped(keyinst::KeyText(r.Secondary).view()));
    p.WriteOut(row);
  }
  state = p.state;
}

void HelpLayout(pc::DosFile& source, HelpWriter& sink) {
  Pass p{LayoutState{}, sink, {}};
  LayoutState& s = p.state;
  SourceReader in{source};
  const Replacements replacements;
  std::string line, text;
  while (in.ReadLine(line)) {
    ++s.LineNumber;
    if (s.LineNumber % 16 == 0)
      console::FastWrite(std::to_string(s.LineNumber), 1, 30, console::NormalAttr);
    if (line.empty()) {
      WriteOutParagraph(p);
      p.Emit("");
      continue;
    }
    text.clear();
    switch (line[0]) {
      case '@':
        WriteOutParagraph(p);
        if (s.OpenSection != kNoSection) {
          EndSection(sink, s.OpenSection);
          s.PageLine = 1;
        }
        s.OpenSection = ParseSectionCode(std::string_view(line).substr(1), s);
        StartSection(sink, s.OpenSection);
        continue;
      case '&': {
        text.assign(line, 1);
        int blanks = (70 - static_cast<int>(text.size())) / 2;
        if (blanks > 0) text.insert(0, static_cast<size_t>(blanks), ' ');
        break;
      }
      case ')':
        text.assign(line, 1);
        WriteOutParagraph(p);
        break;
      case ']':
        text.assign(line, 1);
        WriteOutParagraph(p);
        if (s.PageLine > 1) {
          EndPage(sink);
          s.PageLine = 1;
        }
        break;
      case '|':
        text.assign(line, 1);
        WriteOutParagraph(p);
        WriteKeySummary(s, sink);
        break;
      default:
        text = line;
        break;
    }
    if (text.empty()) continue;
    Expand(text, replacements);
    if (s.Paragraph.empty()) {
      s.Paragraph = text;
    } else {
      s.Paragraph += ' ';
      s.Paragraph += text;
    }
    if (s.Paragraph.size() > kMaxText) s.Paragraph.resize(kMaxText);
    while (s.Paragraph.size() >= kLineWidth) p.EmitFrom(s.Paragraph);
  }
  WriteOutParagraph(p);
  EndSection(sink, s.OpenSection);
}

}  // namespace helpc
