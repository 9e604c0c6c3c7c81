#include "helpc/layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <memory>
#include <mutex>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __AVX2__
#include <immintrin.h>
#endif

#include "keydata/commands.h"
#include "keydata/keytext.h"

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
  keydata::KeySlot slot;
  slot.Keys.Assign(keys);
  return keydata::KeyText(slot).str();
}

// Where a buffer of more than 70 characters breaks: the length of the output
// line, with the blank after it consumed, or 0 when no blank stands in
// positions 2 to 71 (counted from 1).
size_t BreakAt(const char* buf) {
  size_t p = kLineWidth + 1;
#ifdef __SSE2__
  // The last blank in positions 2 to 71: bits for the bytes 0 to 63, and for
  // 64 to 70 out of a load of the bytes 55 to 70.
  static_assert(kLineWidth == 70, "the loads below cover 71 bytes");
  const __m128i blank = _mm_set1_epi8(' ');
  uint64_t lo = 0;
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 16 * k));
    lo |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank))))
          << (16 * k);
  }
  __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 55));
  uint32_t hi = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(last, blank))) >> 9;
  lo &= ~uint64_t{1};
  if (hi != 0) {
    p = 64 + (31 - static_cast<size_t>(__builtin_clz(hi))) + 1;
  } else if (lo != 0) {
    p = (63 - static_cast<size_t>(__builtin_clzll(lo))) + 1;
  } else {
    return 0;
  }
#else
  while (p > 1 && buf[p - 1] != ' ') --p;
  if (p <= 1) return 0;
#endif
  while (p > 1 && buf[p - 1] == ' ') --p;
  return p;
}

std::string CannotBreak(const LayoutState& state) {
  return "Line " + std::to_string(state.LineNumber) + " cannot be broken for wrap";
}

// The line ends (CR, Ctrl-Z) and the key-reference markers of a text, found
// 64 bytes at a time: each block of 64 bytes is classified once, into one
// bit per byte for each of the three, and lines are then found in the bits.
// Many lines share a block, so a line costs a few bit operations.
constexpr unsigned kPrimaryBit = 1, kSecondaryBit = 2;

struct BlockBits {
  uint64_t ends = 0, primary = 0, secondary = 0;
};

#ifdef __SSE2__
inline uint64_t Mask16(__m128i v, __m128i c, int shift) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c)))) << shift;
}

void ClassifySse2(const char* p, BlockBits* out) {
  const __m128i cr = _mm_set1_epi8('\r'), z = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  const __m128i pm = _mm_set1_epi8(static_cast<char>(kPrimaryMarker));
  const __m128i sm = _mm_set1_epi8(static_cast<char>(kSecondaryMarker));
  BlockBits b;
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    b.ends |= Mask16(v, cr, 16 * k) | Mask16(v, z, 16 * k);
    b.primary |= Mask16(v, pm, 16 * k);
    b.secondary |= Mask16(v, sm, 16 * k);
  }
  *out = b;
}
#endif

// AVX2 where the build allows it (-mavx2, -march=native); no processor is
// probed at run time, which would cost every start of the program.
#ifdef __AVX2__
inline uint64_t Mask32(__m256i v, __m256i c, int shift) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, c)))) << shift;
}

void ClassifyAvx2(const char* p, BlockBits* out) {
  const __m256i cr = _mm256_set1_epi8('\r'), z = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  const __m256i pm = _mm256_set1_epi8(static_cast<char>(kPrimaryMarker));
  const __m256i sm = _mm256_set1_epi8(static_cast<char>(kSecondaryMarker));
  __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  out->ends = Mask32(lo, cr, 0) | Mask32(lo, z, 0) | Mask32(hi, cr, 32) | Mask32(hi, z, 32);
  out->primary = Mask32(lo, pm, 0) | Mask32(hi, pm, 32);
  out->secondary = Mask32(lo, sm, 0) | Mask32(hi, sm, 32);
}
#endif

void ClassifyPlain(const char* p, size_t n, BlockBits* out) {
  BlockBits b;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = static_cast<uint8_t>(p[i]);
    uint64_t bit = uint64_t{1} << i;
    if (c == '\r' || c == kCtrlZ) b.ends |= bit;
    if (c == kPrimaryMarker) b.primary |= bit;
    if (c == kSecondaryMarker) b.secondary |= bit;
  }
  *out = b;
}

struct LineScanner {
  const char* base = nullptr;
  size_t size = 0;
  size_t block = SIZE_MAX;  // the offset of the block in bits, SIZE_MAX for none
  BlockBits bits;
  bool vector = true;  // false: the plain classifier for every block, to test the others against

  void Reset(const char* p, size_t n) {
    base = p;
    size = n;
    block = SIZE_MAX;
  }

  void Classify(size_t at) {
    block = at;
    if (size - at < 64 || !vector) {  // the last, short block: nothing past the end is read
      ClassifyPlain(base + at, std::min<size_t>(size - at, 64), &bits);
      return;
    }
#if defined(__AVX2__)
    ClassifyAvx2(base + at, &bits);
#elif defined(__SSE2__)
    ClassifySse2(base + at, &bits);
#else
    ClassifyPlain(base + at, 64, &bits);
#endif
  }

  // The offset of the first CR or Ctrl-Z at or after from, or size when
  // there is none; *marks gets kPrimaryBit or kSecondaryBit for each kind of
  // marker that stands between.
  size_t FindEnd(size_t from, unsigned* marks) {
    unsigned found = 0;
    while (from < size) {
      size_t at = from & ~size_t{63};
      if (at != block) Classify(at);
      uint64_t keep = ~uint64_t{0} << (from - at);
      uint64_t e = bits.ends & keep;
      if (e != 0) {
        unsigned end = static_cast<unsigned>(__builtin_ctzll(e));
        uint64_t before = keep & ((uint64_t{1} << end) - 1);
        found |= ((bits.primary & before) != 0 ? kPrimaryBit : 0) |
                 ((bits.secondary & before) != 0 ? kSecondaryBit : 0);
        *marks |= found;
        return at + end;
      }
      found |= ((bits.primary & keep) != 0 ? kPrimaryBit : 0) |
               ((bits.secondary & keep) != 0 ? kSecondaryBit : 0);
      from = at + 64;
    }
    *marks |= found;
    return size;
  }
};

// Where a reader's bytes come from: the opened source through its read
// buffer, or a window of it already in memory.
struct FileFeed {
  pc::DosFile& file;
  bool failed = false;
  // The next block, after taking the taken bytes of the one before; false
  // (len 0) at the end of the input.
  bool Next(size_t taken, const char** data, size_t* len) {
    pc::FileSkip(file, taken);
    const uint8_t* d = nullptr;
    if (pc::FilePeek(file, &d, len) != 0) {
      failed = true;
      *len = 0;
    }
    *data = reinterpret_cast<const char*>(d);
    return *len > 0;
  }
  bool Exhausted() const { return false; }
};

struct WindowFeed {
  const char* data;
  size_t len;
  bool to_end;  // the window reaches the end of the file
  bool given = false;
  bool exhausted = false;  // more was wanted than the window holds
  bool failed = false;
  bool Next(size_t, const char** d, size_t* n) {
    *d = data;
    *n = given ? 0 : len;
    if (given || len == 0) exhausted = !to_end;
    given = true;
    return *n > 0;
  }
  bool Exhausted() const { return exhausted; }
};

// Reads the source line by line.  A line ends at CR; an LF right after the CR
// belongs to the line end.  Ctrl-Z (also given at the end of the file) ends
// the input; the characters before it on its line still form a line.  Only
// the first 255 characters of a line are kept.  A line that lies whole in a
// block of the feed is given where it lies, valid until the next ReadLine;
// one that crosses the block's end is gathered in held.  Past kMaxSource
// bytes the input ends, too_large set.
template <class Feed>
struct SourceReader {
  Feed& feed;
  bool ended = false;
  bool after_cr = false;  // an LF that comes next belongs to the line end
  bool too_large = false;
  const char* base = nullptr;  // the block being read, and how far
  size_t size = 0, pos = 0;
  uint64_t consumed = 0;  // the bytes of the blocks before base
  uint64_t origin = 0;    // the file offset where the feed begins
  char held[kMaxText] = {};
  LineScanner scan;

  explicit SourceReader(Feed& f, uint64_t at = 0) : feed(f), origin(at) {}

  // The next block; false at the end of the input.
  bool Refill() {
    consumed += size;
    const char* d;
    size_t n;
    feed.Next(size, &d, &n);
    if (origin + consumed + n > kMaxSource) {
      n = origin + consumed >= kMaxSource ? 0 : static_cast<size_t>(kMaxSource - origin - consumed);
      if (n == 0) too_large = true;
    }
    base = d;
    size = n;
    pos = 0;
    scan.Reset(base, size);
    return n > 0;
  }

  // The file offset of the next byte.
  uint64_t Position() const { return origin + consumed + pos; }

  // At a line start: the first byte of the next line (an LF that belongs to
  // the line end before is passed), or -1 where the input has ended.
  int PeekLine() {
    if (ended) return -1;
    for (;;) {
      if (pos == size && !Refill()) {
        ended = true;
        return -1;
      }
      if (after_cr) {
        after_cr = false;
        if (base[pos] == '\n') {
          ++pos;
          continue;
        }
      }
      return static_cast<uint8_t>(base[pos]);
    }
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
      size_t end = scan.FindEnd(pos, &marks) - pos;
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
      if (pos == size) continue;  // the line goes on in the next block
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
  std::string text[2][keydata::kCommandCount];
  bool none[2][keydata::kCommandCount];
  explicit Replacements(const keydata::CommandSet& keys) {
    for (int c = 0; c < keydata::kCommandCount; ++c) {
      for (int pass = 0; pass < 2; ++pass) {
        const keydata::CommandRecord& r = keys[c];
        std::string kt = keydata::KeyText(pass == 0 ? r.Primary : r.Secondary).str();
        none[pass][c] = kt.empty();
        std::string repl = kt.empty() ? std::string("(None)") : Wrapped(kt);
        if (repl.size() > kMaxReplacement) repl.resize(kMaxReplacement);
        text[pass][c] = repl;
      }
    }
  }
};

// One pass of the key-reference expansion for one marker, from in into out
// (room for 255 characters); gives the length of out.  first is where the
// first marker stands in in.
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
                  HelpSink* sink, std::string* error, size_t first) {
  size_t end = in.size();
  size_t i = 0, o = 0;
  const char* base = in.data();
  size_t known = first;  // the first marker, already found by the caller
  while (i < end) {
    size_t at = known;
    if (at == std::string_view::npos) {
      const void* hit = std::memchr(base + i, marker, end - i);
      at = hit ? static_cast<const char*>(hit) - base : end;
    }
    known = std::string_view::npos;
    CopyShort(out + o, base + i, at - i);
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
      else if (error->empty()) *error = message;
      continue;  // the reference is dropped
    }
    if (sink && table.none[pass][code]) sink->NoKey(code, pass);
    const std::string& r = table.text[pass][code];
    if (o + r.size() >= kMaxText) {
      std::memcpy(out + o, r.data(), kMaxText - o);
      return kMaxText;
    }
    CopyShort(out + o, r.data(), r.size());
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
                          unsigned marks = kPrimaryBit | kSecondaryBit, std::string* error = nullptr) {
    if (marks & kPrimaryBit) {
      if (const void* hit = std::memchr(in.data(), kPrimaryMarker, in.size())) {
        size_t at = static_cast<size_t>(static_cast<const char*>(hit) - in.data());
        in = std::string_view(first, ExpandPass(in, first, static_cast<char>(kPrimaryMarker), 0, table, sink,
                                                error, at));
      }
    }
    if (marks & kSecondaryBit) {
      if (const void* hit = std::memchr(in.data(), kSecondaryMarker, in.size())) {
        size_t at = static_cast<size_t>(static_cast<const char*>(hit) - in.data());
        in = std::string_view(second, ExpandPass(in, second, static_cast<char>(kSecondaryMarker), 1, table,
                                                 sink, error, at));
      }
    }
    return in;
  }
};

// A key-summary row and where its second key text begins (npos: none).
struct SummaryRow {
  std::string text;
  size_t second = std::string::npos;
};

// The key summary's rows: twenty function-key rows, then one row for each
// command.
std::vector<SummaryRow> MakeSummaryRows(const keydata::CommandSet& keys) {
  std::vector<SummaryRow> summary;
  auto ext = [](int code) { return std::string{'\0', static_cast<char>(code)}; };
  auto row_for = [&](int first, int second) {
    SummaryRow row;
    std::string a = ext(first), b = ext(second);
    if (const char* name = FindCommandByKey(keys, a)) {
      Append(row.text, Wrapped(KeyTextOf(a)));
      PadTo(row.text, 12);
      Append(row.text, name);
    } else {
      row.text = "\x02\x03";
    }
    PadTo(row.text, 35);
    if (const char* name = FindCommandByKey(keys, b)) {
      if (row.text.size() < kMaxText) row.second = row.text.size();
      Append(row.text, Wrapped(KeyTextOf(b)));
      PadTo(row.text, 47);
      Append(row.text, name);
    }
    summary.push_back(row);
  };
  for (int f = 0; f < 10; ++f) row_for(59 + f, 104 + f);  // F1 with Alt-F1 ...
  for (int f = 0; f < 10; ++f) row_for(94 + f, 84 + f);   // Ctrl-F1 with Shift-F1 ...
  for (int c = 0; c <= keydata::kLastNamedCode; ++c) {
    if (c == keydata::kNoAction || c == keydata::kNoActionMain) continue;
    const keydata::CommandRecord& r = keys[c];
    SummaryRow row;
    row.text = r.Name.str();
    PadTo(row.text, 30);
    if (!r.Primary.Keys.empty()) {
      Append(row.text, " ");
      Append(row.text, Wrapped(keydata::KeyText(r.Primary).view()));
    }
    PadTo(row.text, 50);
    if (!r.Secondary.Keys.empty()) {
      if (row.text.size() < kMaxText) row.second = row.text.size();
      Append(row.text, Wrapped(keydata::KeyText(r.Secondary).view()));
    }
    summary.push_back(row);
  }
  return summary;
}

}  // namespace

// What the passes of one compile read and none changes, made when first
// needed (in whichever thread needs it first): the command table does not
// change while the help is compiled.
struct LayoutTables {
  explicit LayoutTables(const keydata::CommandSet& table) : keys(table) {}
  const keydata::CommandSet& keys;  // the table whose keys the help shows
  std::once_flag replacements_once, summary_once;
  std::unique_ptr<Replacements> replacements;
  std::vector<SummaryRow> summary;

  const Replacements& Refs() {
    std::call_once(replacements_once, [this] { replacements = std::make_unique<Replacements>(keys); });
    return *replacements;
  }
  const std::vector<SummaryRow>& Summary() {
    std::call_once(summary_once, [this] { summary = MakeSummaryRows(keys); });
    return summary;
  }
};

std::shared_ptr<LayoutTables> MakeLayoutTables(const keydata::CommandSet& keys) {
  return std::make_shared<LayoutTables>(keys);
}

namespace {

// The help file's writer as a sink.
struct WriterSink final : HelpSink {
  HelpWriter& w;
  explicit WriterSink(HelpWriter& writer) : w(writer) {}
  void WriteLine(std::string_view text) override { helpc::WriteLine(w, text); }
  void EndPage() override { helpc::EndPage(w); }
  void StartSection(int code) override { helpc::StartSection(w, code); }
  void EndSection(int code) override { helpc::EndSection(w, code); }
  void Fault(SourceFault, std::string_view message) override {
    if (w.Error.empty()) w.Error = message;
  }
  bool Stopped() const override { return !w.Error.empty(); }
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
    CopyShort(buf + len, text.data(), n);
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

  // The rows of the key summary, shared by the passes of a compile.
  LayoutTables& tables;

  // Twenty function-key rows, a page end, a row for each command.
  void KeySummary() {
    const std::vector<SummaryRow>& summary = tables.Summary();
    for (size_t i = 0; i < summary.size(); ++i) {
      if (i == 20) NewPage();
      WriteRow(summary[i]);
    }
  }
};

// The command code of a "@" line: the digits at the start of the text, or
// kNoSection after the fault, which goes to the sink or else to *error.
int SectionCode(std::string_view text, const LayoutState& state, HelpSink* sink, std::string* error) {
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
  if (sink != nullptr) sink->Fault(fault, message);
  else *error = message;
  return kNoSection;
}

}  // namespace

size_t ScanSourceLine(const char* p, size_t n, unsigned* marks, bool vector) {
  LineScanner scan;
  scan.vector = vector;
  scan.Reset(p, n);
  return scan.FindEnd(0, marks);
}

bool TakeLine(std::string& buffer, std::string& out) {
  if (buffer.size() <= kLineWidth) {
    out.swap(buffer);
    buffer.clear();
    return true;
  }
  size_t p = BreakAt(buffer.data());
  if (p == 0) return false;
  out.assign(buffer, 0, p);
  buffer.erase(0, p + 1);
  return true;
}

std::string ExpandKeyReferences(const keydata::CommandSet& keys, std::string& text) {
  Replacements table(keys);
  Expander e;
  std::string error;
  if (text.size() > kMaxText) text.resize(kMaxText);
  text = std::string(e.Expand(text, table, nullptr, kPrimaryBit | kSecondaryBit, &error));
  return error;
}

int ParseSectionCode(std::string_view text, const LayoutState& state, std::string* message) {
  return SectionCode(text, state, nullptr, message);
}

const char* FindCommandByKey(const keydata::CommandSet& table, std::string_view keys) {
  for (int c = 0; c <= keydata::kLastNamedCode; ++c) {
    const keydata::CommandRecord& r = table[c];
    if (r.Primary.Keys.view() == keys || r.Secondary.Keys.view() == keys) return keydata::CommandName(c);
  }
  return nullptr;
}

void WriteKeySummary(const keydata::CommandSet& keys, LayoutState& state, HelpSink& sink) {
  LayoutTables tables(keys);
  Pass<HelpSink> p{state, sink, tables};
  p.KeySummary();
}

void WriteKeySummary(const keydata::CommandSet& keys, LayoutState& state, HelpWriter& writer) {
  WriterSink sink(writer);
  sink.Layout = &state;
  WriteKeySummary(keys, state, sink);
}

std::string LineFaultMessage(SourceFault fault, uint32_t line) {
  switch (fault) {
    case SourceFault::MissingCode: return "missing command code on input line " + std::to_string(line);
    case SourceFault::IllegalCode: return "illegal command code on input line " + std::to_string(line);
    case SourceFault::Unbreakable: return "Line " + std::to_string(line) + " cannot be broken for wrap";
    default: return std::string();
  }
}

bool FaultNamesLine(SourceFault fault) {
  return fault == SourceFault::MissingCode || fault == SourceFault::IllegalCode ||
         fault == SourceFault::Unbreakable;
}

namespace {

constexpr const char* kTooLargeSource = "Text help file is larger than 4294967295 bytes";

enum class LinesEnd {
  Input,      // the input ended: the paragraph is written out, the last section ended
  Cut,        // the next line is a "@" line at or after cut_from: the paragraph is written out
              // and the open section ended, as that line would
  Stopped,    // the sink stopped
  Exhausted,  // the window ran out before the chunk's end was found
};

// The layout of lines from in into the sink, from the state s, until the
// input ends or, where cut_from is given, up to the first "@" line that
// starts at or after that file offset.
template <class Sink, class Feed>
LinesEnd LayOutLines(SourceReader<Feed>& in, Sink& sink, LayoutState& s, LayoutTables& tables,
                     uint64_t cut_from, HelpProgress* progress) {
  sink.Layout = &s;
  Pass<Sink> p{s, sink, tables};
  Expander expander;
  char centred[kMaxText + kLineWidth];
  std::string_view line;
  unsigned marks;
  for (;;) {
    if (sink.Stopped()) return LinesEnd::Stopped;
    if (cut_from != kNoCut && in.PeekLine() == '@' && in.Position() >= cut_from) {
      ++s.LineNumber;  // what the "@" line does first, under its own number
      p.WriteOutParagraph();
      --s.LineNumber;
      if (s.OpenSection != kNoSection && !sink.Stopped()) {
        sink.EndSection(s.OpenSection);
        s.PageLine = 1;
      }
      return sink.Stopped() ? LinesEnd::Stopped : LinesEnd::Cut;
    }
    if (!in.ReadLine(line, marks)) break;
    ++s.LineNumber;
    if (s.LineNumber % 16 == 0 && progress) progress->LineCount(s.LineNumber);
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
        s.OpenSection = SectionCode(text, s, &sink, nullptr);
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
      case ')': p.WriteOutParagraph(); break;
      case ']':
        p.WriteOutParagraph();
        if (s.PageLine > 1) p.NewPage();
        break;
      case '|':
        p.WriteOutParagraph();
        p.KeySummary();
        break;
      default: text = line; break;
    }
    if (text.empty()) continue;
    p.AddText(marks != 0 ? expander.Expand(text, tables.Refs(), &sink, marks) : text);
  }
  if (in.feed.Exhausted()) return LinesEnd::Exhausted;
  if (in.feed.failed) sink.Fault(SourceFault::ReadError, "Error reading text help file");
  if (in.too_large) sink.Fault(SourceFault::TooLarge, kTooLargeSource);
  if (sink.Stopped()) return LinesEnd::Stopped;
  p.WriteOutParagraph();
  sink.EndSection(s.OpenSection);
  return LinesEnd::Input;
}

// A chunk's records in memory, with the index entries of its sections.
struct ChunkSink final : HelpSink {
  ChunkLayout& r;
  bool count_only;
  uint32_t open_offset = 0;
  bool over = false;  // the records passed their room
  ChunkSink(ChunkLayout& out, bool count) : r(out), count_only(count) {}

  bool Room(size_t n) {
    if (count_only) {
      r.Length += n;
      return false;
    }
    if (r.Length + n <= r.Capacity) return true;
    over = true;
    return false;
  }
  void WriteLine(std::string_view text) override {
    if (!Room(text.size() + 1)) return;
    CopyShort(r.Records.get() + r.Length, text.data(), text.size());
    r.Length += text.size();
    r.Records[r.Length++] = static_cast<char>(kEndOfLine);
  }
  void EndPage() override {
    if (Room(1)) r.Records[r.Length++] = static_cast<char>(kEndOfPage);
  }
  void StartSection(int) override { open_offset = static_cast<uint32_t>(r.Length); }
  void EndSection(int code) override {
    if (Room(1)) r.Records[r.Length++] = static_cast<char>(kEndOfSection);
    if (over || code == kNoSection) return;
    uint32_t length = static_cast<uint32_t>(r.Length) - open_offset;
    if (length > 0xFFFF) return Fault(SourceFault::SectionTooLong, SectionTooLong(code));
    r.Sections.push_back({code, open_offset, static_cast<uint16_t>(length)});
  }
  void Fault(SourceFault fault, std::string_view message) override {
    if (r.Faulted) return;
    r.Faulted = true;
    r.Fault = fault;
    r.FaultLine = Layout != nullptr ? Layout->LineNumber : 0;
    r.FaultMessage = message;
  }
  bool Stopped() const override { return r.Faulted || over; }
};

// Whether a line starts at file offset at, from the two bytes before it
// (before[1] the one just before): after a CR, or after the LF of a CR LF.
bool LineStartsAfter(uint64_t at, const char* before) {
  if (at == 0) return true;
  if (before[1] == '\r') return true;
  return at >= 2 && before[1] == '\n' && before[0] == '\r';
}

}  // namespace

void LayOutChunk(LayoutTables& tables, const ChunkWindow& w, ChunkLayout& out) {
  out.What = ChunkLayout::Outcome::Done;
  out.Lines = 0;
  out.InputEnded = false;
  out.OpenAtEnd = kNoSection;
  out.PageLineAtEnd = 1;
  out.Length = 0;
  out.Sections.clear();
  out.Faulted = false;
  out.FaultMessage.clear();
  // The chunk's first line: the first "@" line at or after the range's
  // beginning (the file's first line for the first range).
  uint64_t start = w.RangeBegin;
  const uint64_t window_end = w.Begin + w.Length;
  if (w.RangeBegin > 0) {
    start = kNoCut;
    for (uint64_t at = w.RangeBegin; at < std::min(w.RangeEnd, window_end);) {
      const char* from = w.Data + (at - w.Begin);
      const void* hit = std::memchr(from, '@', static_cast<size_t>(std::min(w.RangeEnd, window_end) - at));
      if (hit == nullptr) break;
      at += static_cast<uint64_t>(static_cast<const char*>(hit) - from);
      if (LineStartsAfter(at, w.Data + (at - w.Begin) - 2)) {
        start = at;
        break;
      }
      ++at;
    }
    if (start == kNoCut) {
      // No "@" line begins in the range (or the window holds too little of it).
      out.What = window_end >= w.RangeEnd || w.ToEnd ? ChunkLayout::Outcome::Empty
                                                     : ChunkLayout::Outcome::Redo;
      out.Start = w.RangeBegin;
      return;
    }
  }
  out.Start = start;
  WindowFeed feed{w.Data + (start - w.Begin), static_cast<size_t>(window_end - start), w.ToEnd};
  SourceReader<WindowFeed> in(feed, start);
  LayoutState s;
  ChunkSink sink(out, w.CountOnly);
  LinesEnd end = LayOutLines(in, sink, s, tables, w.RangeEnd, nullptr);
  if (end == LinesEnd::Exhausted || sink.over) {
    out.What = ChunkLayout::Outcome::Redo;
    return;
  }
  out.Lines = s.LineNumber;
  out.InputEnded = end != LinesEnd::Cut;
  out.End = in.Position();
  out.OpenAtEnd = s.OpenSection;
  out.PageLineAtEnd = s.PageLine;
}

ChunkEnd LayOutChunkInto(LayoutTables& tables, pc::DosFile& source, const ChunkStart& from, HelpWriter& w,
                         HelpProgress* progress) {
  ChunkEnd e;
  WriterSink sink(w);
  if (from.Seek && pc::FileSeek(source, static_cast<uint32_t>(from.Offset)) != 0) {
    sink.Fault(SourceFault::ReadError, "Error reading text help file");
    return e;
  }
  FileFeed feed{source};
  SourceReader<FileFeed> in(feed, from.Offset);
  LayoutState s;
  s.LineNumber = from.LineBase;
  s.PageLine = from.PageLine;
  LinesEnd end = LayOutLines(in, sink, s, tables, from.CutFrom, progress);
  e.Lines = s.LineNumber - from.LineBase;
  e.InputEnded = end != LinesEnd::Cut;
  e.End = in.Position();
  e.OpenAtEnd = s.OpenSection;
  e.PageLineAtEnd = s.PageLine;
  return e;
}

void HelpLayout(const keydata::CommandSet& keys, pc::DosFile& source, HelpSink& sink,
                HelpProgress* progress) {
  LayoutTables tables(keys);
  FileFeed feed{source};
  SourceReader<FileFeed> in(feed);
  LayoutState s;
  LayOutLines(in, sink, s, tables, kNoCut, progress);
  sink.Layout = nullptr;
}

void HelpLayout(const keydata::CommandSet& keys, pc::DosFile& source, HelpWriter& writer,
                HelpProgress* progress) {
  WriterSink sink(writer);
  HelpLayout(keys, source, static_cast<HelpSink&>(sink), progress);
}

}  // namespace helpc
