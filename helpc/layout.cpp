#include "helpc/layout.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
constexpr size_t kMaxReplacement = 80;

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

// Where a buffer of more than 70 characters breaks: the length of the output
// line, with the blank after it consumed, or 0 when no blank stands in
// positions 2 to 71 (counted from 1).
size_t BreakAt(const char* buf) {
  size_t p = kLineWidth + 1;
  while (p > 1 && buf[p - 1] != ' ') --p;
  if (p <= 1) return 0;
  while (p > 1 && buf[p - 1] == ' ') --p;
  return p;
}

std::string CannotBreak(const LayoutState& state) {
  return "Line " + std::to_string(state.LineNumber) + " cannot be broken for wrap";
}

// The index of the first CR or Ctrl-Z in p[0, n), or n when there is none;
// *marks gets kPrimaryBit or kSecondaryBit for each kind of key-reference
// marker that stands before it.  Sixteen bytes a step where the processor
// has SSE2.
constexpr unsigned kPrimaryBit = 1, kSecondaryBit = 2;

size_t ScanLine(const char* p, size_t n, unsigned* marks) {
  size_t i = 0;
  unsigned found = 0;
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8('\r'), z = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  const __m128i pm = _mm_set1_epi8(static_cast<char>(kPrimaryMarker));
  const __m128i sm = _mm_set1_epi8(static_cast<char>(kSecondaryMarker));
  __m128i kp = _mm_setzero_si128(), ks = _mm_setzero_si128();  // markers seen in whole steps
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned e = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, z))));
    if (e != 0) {
      // The step with the end: only the markers before it count.
      unsigned before = (1u << __builtin_ctz(e)) - 1;
      unsigned p_here = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, pm)));
      unsigned s_here = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, sm)));
      found |= ((p_here & before) != 0 ? kPrimaryBit : 0) | ((s_here & before) != 0 ? kSecondaryBit : 0);
      i += static_cast<size_t>(__builtin_ctz(e));
      n = i;
      break;
    }
    kp = _mm_or_si128(kp, _mm_cmpeq_epi8(v, pm));
    ks = _mm_or_si128(ks, _mm_cmpeq_epi8(v, sm));
  }
  found |= (_mm_movemask_epi8(kp) != 0 ? kPrimaryBit : 0) | (_mm_movemask_epi8(ks) != 0 ? kSecondaryBit : 0);
#endif
  for (; i < n; ++i) {
    uint8_t c = static_cast<uint8_t>(p[i]);
    if (c == '\r' || c == kCtrlZ) break;
    if (c == kPrimaryMarker) found |= kPrimaryBit;
    if (c == kSecondaryMarker) found |= kSecondaryBit;
  }
  *marks |= found;
  return i;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KV_AVX2_LINES 1
// The same 32 bytes a step, for processors with AVX2; the rest of a line
// shorter than a step goes through ScanLine.
__attribute__((target("avx2"))) size_t ScanLineAvx2(const char* p, size_t n, unsigned* marks) {
  const __m256i cr = _mm256_set1_epi8('\r'), z = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  const __m256i pm = _mm256_set1_epi8(static_cast<char>(kPrimaryMarker));
  const __m256i sm = _mm256_set1_epi8(static_cast<char>(kSecondaryMarker));
  __m256i kp = _mm256_setzero_si256(), ks = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    unsigned e = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, z))));
    if (e != 0) {
      unsigned at = static_cast<unsigned>(__builtin_ctz(e));
      unsigned before = at == 0 ? 0 : (~0u >> (32 - at));
      unsigned p_here = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, pm)));
      unsigned s_here = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, sm)));
      *marks |= ((p_here & before) != 0 ? kPrimaryBit : 0) | ((s_here & before) != 0 ? kSecondaryBit : 0) |
                (_mm256_testz_si256(kp, kp) ? 0 : kPrimaryBit) | (_mm256_testz_si256(ks, ks) ? 0 : kSecondaryBit);
      return i + at;
    }
    kp = _mm256_or_si256(kp, _mm256_cmpeq_epi8(v, pm));
    ks = _mm256_or_si256(ks, _mm256_cmpeq_epi8(v, sm));
  }
  *marks |= (_mm256_testz_si256(kp, kp) ? 0 : kPrimaryBit) | (_mm256_testz_si256(ks, ks) ? 0 : kSecondaryBit);
  return i + ScanLine(p + i, n - i, marks);
}
#endif

// The scan this processor runs best; allow_avx2 false keeps to SSE2, so that
// both can be tested on one machine.
size_t ScanLineWith(const char* p, size_t n, unsigned* marks, bool avx2) {
#ifdef KV_AVX2_LINES
  if (avx2) return ScanLineAvx2(p, n, marks);
#endif
  (void)avx2;
  return ScanLine(p, n, marks);
}

bool HaveAvx2() {
#ifdef KV_AVX2_LINES
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
#else
  return false;
#endif
}

// Reads the source line by line.  A line ends at CR; an LF right after the CR
// belongs to the line end.  Ctrl-Z (also given at the end of the file) ends
// the input; the characters before it on its line still form a line.  Only
// the first 255 characters of a line are kept.  A line that lies whole in the
// file's read buffer is given where it lies, valid until the next ReadLine;
// one that crosses the buffer's end is gathered in held.
struct SourceReader {
  pc::DosFile& file;
  bool ended = false;
  bool after_cr = false;  // an LF that comes next belongs to the line end
  const char* base = nullptr;  // the chunk being read, and how far
  size_t size = 0, pos = 0;
  char held[kMaxText] = {};
  bool avx2 = HaveAvx2();

  // The next chunk; false at the end of the file.  The chunk read so far is
  // taken from the file first.
  bool Refill() {
    pc::FileSkip(file, size);
    const uint8_t* data;
    size_t len;
    if (pc::FilePeek(file, &data, &len) != 0) console::FatalError("Error reading text help file");
    base = reinterpret_cast<const char*>(data);
    size = len;
    pos = 0;
    return len > 0;
  }

  // The next line and whether a key-reference marker may stand in it.
  bool ReadLine(std::string_view& line, unsigned& marks) {
    if (ended) return false;
    size_t held_len = 0;
    bool gathering = false;
    marks = 0;
    for (;;) {
      if (pos == size && !Refill()) {  // the end of the file reads as Ctrl-Z
        ended = true;
        line = std::string_view(held, held_len);
        return gathering && held_len > 0;
      }
      if (after_cr) {
        after_cr = false;
        if (base[pos] == '\n' && ++pos == size) continue;
      }
      const char* p = base + pos;
      size_t end = ScanLineWith(p, size - pos, &marks, avx2);
      if (end < size - pos && !gathering) {
        line = std::string_view(p, std::min(end, kMaxText));
      } else {
        size_t n = std::min(end, kMaxText - held_len);
        std::memcpy(held + held_len, p, n);
        held_len += n;
        line = std::string_view(held, held_len);
        gathering = true;
      }
      pos += end;
      if (pos == size) continue;  // the line goes on in the next chunk
      ++pos;
      if (p[end] == static_cast<char>(kCtrlZ)) {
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
  std::string text[2][keyinst::kCommandCount];
  bool none[2][keyinst::kCommandCount];
  Replacements() {
    for (int c = 0; c < keyinst::kCommandCount; ++c) {
      for (int pass = 0; pass < 2; ++pass) {
        const keyinst::CommandRecord& r = keyinst::CommandTable[c];
        std::string kt = keyinst::KeyText(pass == 0 ? r.Primary : r.Secondary).str();
        none[pass][c] = kt.empty();
        std::string repl = kt.empty() ? std::string("(None)") : Wrapped(kt);
        if (repl.size() > kMaxReplacement) repl.resize(kMaxReplacement);
        text[pass][c] = repl;
      }
    }
  }
};

// One pass of the key-reference expansion for one marker, from in into out
// (room for 255 characters); gives the length of out.
//
// Each marker is removed with the digits after it (80 kept, the rest
// dropped).  A non-empty digit string is replaced by the key text, after
// which the text is cut at 255 characters, and the scan goes on with the
// character after the digits, which may be a marker again.  A marker without
// digits just disappears and the character that then takes its place is
// passed over unexamined.
//
// The text is built once from left to right.  The cut after each insertion
// is kept by narrowing end, the part of the input that still survives: the
// text at that moment is out followed by in[d, end).
size_t ExpandPass(std::string_view in, char* out, char marker, int pass, const Replacements& table,
                  HelpSink* sink) {
  size_t end = in.size();
  size_t i = 0, o = 0;
  const char* base = in.data();
  while (i < end) {
    const void* hit = std::memchr(base + i, marker, end - i);
    size_t at = hit ? static_cast<const char*>(hit) - base : end;
    std::memcpy(out + o, base + i, at - i);
    o += at - i;
    if (at == end) break;
    size_t d = at + 1;
    while (d < end && IsDigit(base[d])) ++d;
    if (d == at + 1) {  // no digits: the next character is passed over
      if (d < end) out[o++] = base[d++];
      i = d;
      continue;
    }
    std::string_view digits(base + at + 1, std::min(d - at - 1, kMaxDigits));
    int code = CodeValue(digits);
    i = d;
    if (code > kLastCode) {
      std::string message = std::string(pass == 0 ? "illegal primary keystroke code "
                                                  : "illegal secondary keystroke code ") +
                            std::string(digits);
      if (sink) sink->Fault(SourceFault::IllegalKeyCode, message);
      else console::FatalError(message);
      continue;  // a sink that goes on drops the reference
    }
    if (sink && table.none[pass][code]) sink->NoKey(code, pass);
    const std::string& r = table.text[pass][code];
    if (o + r.size() >= kMaxText) {
      std::memcpy(out + o, r.data(), kMaxText - o);
      return kMaxText;
    }
    std::memcpy(out + o, r.data(), r.size());
    o += r.size();
    end = std::min(end, d + (kMaxText - o));
  }
  return o;
}

struct Expander {
  char first[kMaxText];
  char second[kMaxText];

  // The expanded text; it lies in in, first or second.  marks tells which
  // markers may stand in it.
  std::string_view Expand(std::string_view in, const Replacements& table, HelpSink* sink,
                          unsigned marks = kPrimaryBit | kSecondaryBit) {
    if ((marks & kPrimaryBit) && std::memchr(in.data(), kPrimaryMarker, in.size())) {
      in = std::string_view(first, ExpandPass(in, first, static_cast<char>(kPrimaryMarker), 0, table, sink));
    }
    if ((marks & kSecondaryBit) && std::memchr(in.data(), kSecondaryMarker, in.size())) {
      in = std::string_view(second,
                            ExpandPass(in, second, static_cast<char>(kSecondaryMarker), 1, table, sink));
    }
    return in;
  }
};

// A key-summary row and where its second key text begins (npos: none).
struct SummaryRow {
  std::string text;
  size_t second = std::string::npos;
};

// The help file's writer as a sink.
struct WriterSink final : HelpSink {
  HelpWriter& w;
  explicit WriterSink(HelpWriter& writer) : w(writer) {}
  void WriteLine(std::string_view text) override { helpc::WriteLine(w, text); }
  void EndPage() override { helpc::EndPage(w); }
  void StartSection(int code) override { helpc::StartSection(w, code); }
  void EndSection(int code) override { helpc::EndSection(w, code); }
};

// One layout pass into a sink: the help file's writer, called directly,
// or any HelpSink.
template <class Sink>
struct Pass {
  LayoutState& state;
  Sink& sink;

  void Emit(std::string_view text) {
    sink.WriteLine(text);
    if (++state.PageLine > kPageLines) {
      sink.EndPage();
      state.PageLine = 1;
    }
  }

  void NewPage() {
    sink.EndPage();
    state.PageLine = 1;
  }

  // Takes one line from buf (len characters, more than 70) and gives how
  // many characters it consumed.
  size_t TakeFrom(const char* buf) {
    size_t p = BreakAt(buf);
    if (p == 0) {
      sink.Fault(SourceFault::Unbreakable, CannotBreak(state));
      Emit(std::string_view(buf, kLineWidth));  // a sink that goes on: a hard cut
      return kLineWidth;
    }
    Emit(std::string_view(buf, p));
    return p + 1;
  }

  // Takes lines from the paragraph while it holds at least min characters
  // (1 writes it all out).
  void Drain(size_t min) {
    char* buf = state.Paragraph;
    size_t len = state.ParagraphLength;
    size_t start = 0;
    while (len - start >= min && len > start) {
      if (len - start <= kLineWidth) {
        Emit(std::string_view(buf + start, len - start));
        start = len;
        break;
      }
      start += std::min(TakeFrom(buf + start), len - start);
    }
    // What is left is shorter than a line: moved as one block of fixed size.
    if (start > 0) std::memmove(buf, buf + start, kLineWidth);
    state.ParagraphLength = len - start;
  }

  void WriteOutParagraph() { Drain(1); }

  // The paragraph becomes text, or itself, a blank and text, cut at 255
  // characters; then lines are taken while 70 or more characters are left.
  void AddText(std::string_view text) {
    char* buf = state.Paragraph;
    size_t len = state.ParagraphLength;
    if (len > 0 && len < kMaxText) buf[len++] = ' ';
    size_t n = std::min(text.size(), kMaxText - len);
    std::memcpy(buf + len, text.data(), n);
    state.ParagraphLength = len + n;
    if (state.ParagraphLength >= kLineWidth) Drain(kLineWidth);
  }

  // A key-summary row goes out through the same line breaking.  Where that
  // would fail, the row breaks just before its second key text instead:
  // two key texts that together pass 70 characters are valid keys, and each
  // one alone always fits on a line.
  void WriteRow(const SummaryRow& row) {
    const char* buf = row.text.data();
    size_t len = row.text.size(), start = 0;
    while (start < len) {
      if (len - start <= kLineWidth) {
        Emit(std::string_view(buf + start, len - start));
        return;
      }
      size_t p = BreakAt(buf + start);
      if (p == 0 && row.second != std::string::npos && row.second > start &&
          row.second - start <= kLineWidth) {
        Emit(std::string_view(buf + start, row.second - start));
        start = row.second;
        continue;
      }
      start += std::min(TakeFrom(buf + start), len - start);
    }
  }

  // The rows of the key summary, made at its first "|" line: the command
  // table does not change during the pass.
  std::vector<SummaryRow> summary = {};

  void MakeSummaryRows() {
    auto ext = [](int code) { return std::string{'\0', static_cast<char>(code)}; };
    auto row_for = [&](int first, int second) {
      SummaryRow row;
      std::string a = ext(first), b = ext(second);
      if (const char* name = FindCommandByKey(a)) {
        Append(row.text, Wrapped(KeyTextOf(a)));
        PadTo(row.text, 12);
        Append(row.text, name);
      } else {
        row.text = "\x02\x03";
      }
      PadTo(row.text, 35);
      if (const char* name = FindCommandByKey(b)) {
        if (row.text.size() < kMaxText) row.second = row.text.size();
        Append(row.text, Wrapped(KeyTextOf(b)));
        PadTo(row.text, 47);
        Append(row.text, name);
      }
      summary.push_back(row);
    };
    for (int f = 0; f < 10; ++f) row_for(59 + f, 104 + f);  // F1 with Alt-F1 ...
    for (int f = 0; f < 10; ++f) row_for(94 + f, 84 + f);   // Ctrl-F1 with Shift-F1 ...
    for (int c = 0; c <= keyinst::kLastNamedCode; ++c) {
      if (c == keyinst::kNoAction || c == keyinst::kNoActionMain) continue;
      const keyinst::CommandRecord& r = keyinst::CommandTable[c];
      SummaryRow row;
      row.text = r.Name.str();
      PadTo(row.text, 30);
      if (!r.Primary.Keys.empty()) {
        Append(row.text, " ");
        Append(row.text, Wrapped(keyinst::KeyText(r.Primary).view()));
      }
      PadTo(row.text, 50);
      if (!r.Secondary.Keys.empty()) {
        if (row.text.size() < kMaxText) row.second = row.text.size();
        Append(row.text, Wrapped(keyinst::KeyText(r.Secondary).view()));
      }
      summary.push_back(row);
    }
  }

  // Twenty function-key rows, a page end, a row for each command.
  void KeySummary() {
    if (summary.empty()) MakeSummaryRows();
    for (size_t i = 0; i < summary.size(); ++i) {
      if (i == 20) NewPage();
      WriteRow(summary[i]);
    }
  }
};

// The command code of a "@" line: the digits at the start of the text.  A
// sink that goes on after the fault gets kNoSection.
int SectionCode(std::string_view text, const LayoutState& state, HelpSink* sink) {
  size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  SourceFault fault;
  std::string message;
  if (n == 0) {
    fault = SourceFault::MissingCode;
    message = "missing command code on input line ";
  } else if (int code = CodeValue(text.substr(0, n)); code <= kLastCode) {
    return code;
  } else {
    fault = SourceFault::IllegalCode;
    message = "illegal command code on input line ";
  }
  message += std::to_string(state.LineNumber);
  if (sink == nullptr) console::FatalError(message);
  sink->Fault(fault, message);
  return kNoSection;
}

}  // namespace

void HelpSink::Fault(SourceFault, std::string_view message) { console::FatalError(message); }

size_t ScanSourceLine(const char* p, size_t n, unsigned* marks, bool allow_avx2) {
  return ScanLineWith(p, n, marks, allow_avx2 && HaveAvx2());
}

void TakeLineInto(std::string& buffer, std::string& out, const LayoutState& state) {
  if (buffer.size() <= kLineWidth) {
    out.swap(buffer);
    buffer.clear();
    return;
  }
  size_t p = BreakAt(buffer.data());
  if (p == 0) console::FatalError(CannotBreak(state));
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
  Expander e;
  if (text.size() > kMaxText) text.resize(kMaxText);
  text = std::string(e.Expand(text, table, nullptr));
}

int ParseSectionCode(std::string_view text, const LayoutState& state) {
  return SectionCode(text, state, nullptr);
}

const char* FindCommandByKey(std::string_view keys) {
  for (int c = 0; c <= keyinst::kLastNamedCode; ++c) {
    const keyinst::CommandRecord& r = keyinst::CommandTable[c];
    if (r.Primary.Keys.view() == keys || r.Secondary.Keys.view() == keys) return keyinst::CommandName(c);
  }
  return nullptr;
}

void WriteKeySummary(LayoutState& state, HelpSink& sink) {
  Pass<HelpSink> p{state, sink};
  p.KeySummary();
}

void WriteKeySummary(LayoutState& state, HelpWriter& writer) {
  WriterSink sink(writer);
  sink.Layout = &state;
  WriteKeySummary(state, sink);
}

namespace {

// The pass itself.  Findings go to report (the sink) when it is given;
// without it every fault ends the program as the compile does.
template <class Sink>
void RunLayout(pc::DosFile& source, Sink& sink, HelpSink* report) {
  LayoutState s;
  sink.Layout = &s;
  Pass<Sink> p{s, sink};
  SourceReader in{source};
  const Replacements replacements;
  Expander expander;
  char centred[kMaxText + kLineWidth];
  std::string_view line;
  unsigned marks;
  while (in.ReadLine(line, marks)) {
    ++s.LineNumber;
    if (s.LineNumber % 16 == 0)
      console::FastWrite(std::to_string(s.LineNumber), 1, 30, console::NormalAttr);
    if (line.empty()) {
      p.WriteOutParagraph();
      p.Emit("");
      continue;
    }
    std::string_view text = line.substr(1);
    switch (line[0]) {
      case '@': {
        p.WriteOutParagraph();
        if (s.OpenSection != kNoSection) {
          sink.EndSection(s.OpenSection);
          s.PageLine = 1;
        }
        s.OpenSection = SectionCode(text, s, report);
        if (s.OpenSection != kNoSection) sink.StartSection(s.OpenSection);
        continue;
      }
      case '&': {
        int blanks = (70 - static_cast<int>(text.size())) / 2;
        if (blanks > 0) {
          std::memset(centred, ' ', static_cast<size_t>(blanks));
          std::memcpy(centred + blanks, text.data(), text.size());
          text = std::string_view(centred, std::min(text.size() + blanks, kMaxText));
        }
        break;
      }
      case ')':
        p.WriteOutParagraph();
        break;
      case ']':
        p.WriteOutParagraph();
        if (s.PageLine > 1) p.NewPage();
        break;
      case '|':
        p.WriteOutParagraph();
        p.KeySummary();
        break;
      default:
        text = line;
        break;
    }
    if (text.empty()) continue;
    p.AddText(marks != 0 ? expander.Expand(text, replacements, report, marks) : text);
  }
  p.WriteOutParagraph();
  sink.EndSection(s.OpenSection);
  sink.Layout = nullptr;
}

}  // namespace

void HelpLayout(pc::DosFile& source, HelpSink& sink) { RunLayout(source, sink, &sink); }

void HelpLayout(pc::DosFile& source, HelpWriter& writer) {
  WriterSink sink(writer);
  RunLayout(source, sink, nullptr);
}

}  // namespace helpc
