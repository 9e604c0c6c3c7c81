#include "keydata/keylist.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <string>

#include "keydata/commands.h"
#include "pc/cp437.h"

namespace keydata {

namespace {

constexpr int kAreaHeader = 2;  // AreaLength

std::string SeekReadError(const AreaReader& r) { return "Seek error while reading from " + r.Name.str(); }
std::string ReadError(const AreaReader& r) { return "I/O error reading from " + r.Name.str(); }
// File positions have 32 bits: an area that does not lie wholly in the
// first 4 GB cannot be read or written back in its place.
std::string BeyondPositions(const AreaReader& r) {
  return "Unable to locate keyboard installation area in the first 4 GB of " + r.Name.str();
}
// Kept in 64 bits because the limit itself does not fit in 32. A sum compared with it must be
// widened first, or it would wrap to a small position and pass.
constexpr uint64_t kPositionLimit = uint64_t{1} << 32;

}  // namespace

// HasData false makes the next FindMarker read from position 0 instead of searching the
// uninitialised buffer. The old buffer is released before the new one is allocated, so a reused
// reader never holds two. Only a pointer to file is kept, so file must stay alive while the reader
// is used.
void StartAreaReader(AreaReader& reader, pc::DosFile& file, std::string_view name) {
  reader.File = &file;
  reader.Name.Assign(name);
  reader.ScanBuffer.reset();
  reader.ScanBuffer.reset(new uint8_t[kScanBufferSize]);
  reader.Filled = 0;
  reader.EndPosition = 0;
  reader.HasData = false;
}

namespace {

#if defined(__SSE2__)
// Scans for where a pattern of 17 or more bytes may start: its bytes 0 and
// 16 both match.  The scan tests a group of positions at a time (64, or 128
// with AVX2) and gives the first group from `from` on that holds such a
// candidate, with *step its size; or -1 when it reached `last_start`
// without one, with *stop the first position it did not test.
long CandidateGroupSse2(const uint8_t* block, long from, long last_start, uint8_t p0, uint8_t p16,
                        long* stop) {
  const __m128i b0 = _mm_set1_epi8(static_cast<char>(p0));
  const __m128i b16 = _mm_set1_epi8(static_cast<char>(p16));
  long i = from;
  // The loads reach byte i + 79. As i + 63 is at most last_start and a pattern of 17 or more bytes
  // leaves at least 16 bytes behind last_start, they stay in the block. With 1000 bytes and a
  // 26-byte pattern, last_start is 974, the last group starts at 896 and reads up to 975.
  for (; i + 63 <= last_start; i += 64) {
    // Bytes 0 and 16 lie one 16-byte chunk apart: each chunk serves twice.
    __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
    __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i + 16));
    __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i + 32));
    __m128i c3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i + 48));
    __m128i c4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i + 64));
    __m128i m0 = _mm_and_si128(_mm_cmpeq_epi8(c0, b0), _mm_cmpeq_epi8(c1, b16));
    __m128i m1 = _mm_and_si128(_mm_cmpeq_epi8(c1, b0), _mm_cmpeq_epi8(c2, b16));
    __m128i m2 = _mm_and_si128(_mm_cmpeq_epi8(c2, b0), _mm_cmpeq_epi8(c3, b16));
    __m128i m3 = _mm_and_si128(_mm_cmpeq_epi8(c3, b0), _mm_cmpeq_epi8(c4, b16));
    if (__builtin_expect(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3))) != 0, 0))
      return i;
  }
  *stop = i;
  return -1;
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KV_AVX2_SCAN 1
// The target attribute allows AVX2 in this function alone, so call it only after HaveAvx2 gave
// true; another processor would fault on its instructions. The last load ends at i + 143, which is
// 16 past the last position tested, so the 17-byte minimum keeps it within the block.
__attribute__((target("avx2"))) long CandidateGroupAvx2(const uint8_t* block, long from, long last_start,
                                                        uint8_t p0, uint8_t p16, long* stop) {
  const __m256i b0 = _mm256_set1_epi8(static_cast<char>(p0));
  const __m256i b16 = _mm256_set1_epi8(static_cast<char>(p16));
#define KV_AT(k) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + (k)))
  long i = from;
  for (; i + 127 <= last_start; i += 128) {
    __m256i m0 = _mm256_and_si256(_mm256_cmpeq_epi8(KV_AT(i), b0), _mm256_cmpeq_epi8(KV_AT(i + 16), b16));
    __m256i m1 = _mm256_and_si256(_mm256_cmpeq_epi8(KV_AT(i + 32), b0),
                                  _mm256_cmpeq_epi8(KV_AT(i + 48), b16));
    __m256i m2 = _mm256_and_si256(_mm256_cmpeq_epi8(KV_AT(i + 64), b0),
                                  _mm256_cmpeq_epi8(KV_AT(i + 80), b16));
    __m256i m3 = _mm256_and_si256(_mm256_cmpeq_epi8(KV_AT(i + 96), b0),
                                  _mm256_cmpeq_epi8(KV_AT(i + 112), b16));
    __m256i any = _mm256_or_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m2, m3));
    if (__builtin_expect(!_mm256_testz_si256(any, any), 0)) return i;
  }
#undef KV_AT
  *stop = i;
  return -1;
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

}  // namespace

long FindInBuffer(const uint8_t* block, long count, std::string_view pattern) {
  return FindInBufferWith(block, count, pattern, true);
}

long FindInBufferWith(const uint8_t* block, long count, std::string_view pattern, bool allow_avx2) {
  const long n = static_cast<long>(pattern.size());
  if (n == 0 || n > 255 || n > count) return -1;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pattern.data());
  // Cannot be negative, since a pattern longer than the block has already given -1.
  const long last_start = count - n;
  long i = 0;
#if defined(__SSE2__)
  // Long patterns (the marker has 26 bytes) are looked for group by group;
  // only the positions of a group that holds a candidate are compared.
  if (n >= 17) {
    for (;;) {
      long stop = i, step = 64, group;
#if defined(KV_AVX2_SCAN)
      if (allow_avx2 && HaveAvx2()) {
        step = 128;
        group = CandidateGroupAvx2(block, i, last_start, p[0], p[16], &stop);
      } else
#endif
        group = CandidateGroupSse2(block, i, last_start, p[0], p[16], &stop);
      if (group < 0) {
        i = stop;
        break;
      }
      // Groups before this one held no candidate, so the first match here is the first in the
      // block. Each position is at most last_start, which keeps memcmp inside the block. A group
      // may hold only false candidates; the scan then resumes behind it.
      for (long at = group; at < group + step; ++at)
        if (block[at] == p[0] && std::memcmp(block + at, p, static_cast<size_t>(n)) == 0) return at;
      i = group + step;
    }
  }
#endif
  (void)allow_avx2;
  // Handles short patterns from the start, and for long ones the positions left at the end that do
  // not fill a group. Without it a marker near the end of the buffer would be missed.
  for (; i <= last_start; ++i) {
    if (block[i] == p[0] && block[i + n - 1] == p[n - 1] &&
        std::memcmp(block + i, p, static_cast<size_t>(n)) == 0)
      return i;
  }
  return -1;
}

base::Result<uint32_t> FindMarker(AreaReader& r, std::string_view marker, uint8_t* dest, int count) {
  const long L = static_cast<long>(marker.size());
  const long K = L + 1;  // carried over between reads, so a straddling marker is seen
  uint8_t* buf = r.ScanBuffer.get();
  pc::DosFile& file = *r.File;
  base::Result<uint32_t> none;
  long p = -1;
  if (r.HasData) p = FindInBuffer(buf, r.Filled, marker);
  if (p < 0) {
    if (pc::FileSeek(file, 0) != 0) return base::Failed<uint32_t>(SeekReadError(r));
    uint32_t got = 0;
    if (pc::FileRead(file, buf, kScanBufferSize, &got) != 0) return base::Failed<uint32_t>(ReadError(r));
    r.Filled = static_cast<uint16_t>(got);
    r.EndPosition = got;
    r.HasData = true;
    p = FindInBuffer(buf, r.Filled, marker);
    while (p < 0) {
      if (r.Filled < K) return none;
      std::memmove(buf, buf + r.Filled - K, static_cast<size_t>(K));
      // Reads stop at the last position that 32 bits can give.
      uint64_t room = kPositionLimit - 1 - r.EndPosition;
      if (room == 0) return base::Failed<uint32_t>(BeyondPositions(r));
      uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kScanBufferSize - K, room));
      uint32_t more = 0;
      if (pc::FileRead(file, buf + K, want, &more) != 0) return base::Failed<uint32_t>(ReadError(r));
      if (more == 0) return none;
      r.EndPosition += more;
      r.Filled = static_cast<uint16_t>(more + K);
      p = FindInBuffer(buf, r.Filled, marker);
    }
  }
  uint32_t result = r.EndPosition - r.Filled + static_cast<uint32_t>(p + L);
  if (uint64_t{result} + static_cast<uint64_t>(count) >= kPositionLimit)
    return base::Failed<uint32_t>(BeyondPositions(r));
  if (p + L + count <= r.Filled) {
    std::memcpy(dest, buf + p + L, static_cast<size_t>(count));
  } else {
    if (pc::FileSeek(file, result) != 0) return base::Failed<uint32_t>(SeekReadError(r));
    uint32_t got = 0;
    if (pc::FileRead(file, dest, static_cast<uint32_t>(count), &got) != 0 ||
        got < static_cast<uint32_t>(count))
      return base::Failed<uint32_t>(ReadError(r));
  }
  base::Result<uint32_t> found;
  found.Value = result;
  return found;
}

base::Result<InstallationArea> ReadInstallationArea(AreaReader& reader) {
  std::unique_ptr<uint8_t[]> work(new uint8_t[kAreaHeader + kKeyListSize]);
  std::memset(work.get() + kAreaHeader, 0, kKeyListSize);
  base::Result<uint32_t> found = FindMarker(reader, kMarker, work.get(), kAreaHeader + kMaxAreaLength);
  if (!found.Ok()) return base::Failed<InstallationArea>(found.Message);
  if (found.Value == 0) return base::Failed<InstallationArea>("Unable to locate keyboard installation area");
  uint16_t length = static_cast<uint16_t>(work[0] | (work[1] << 8));
  if (length > kMaxAreaLength)
    return base::Failed<InstallationArea>("Command list is too large. KV.EXE may be corrupted.");
  base::Result<InstallationArea> area;
  area.Value.AreaLength = length;
  area.Value.AreaPosition = found.Value + kAreaHeader;
  std::memcpy(area.Value.List.data(), work.get() + kAreaHeader, kKeyListSize);
  area.Value.AsRead = area.Value.List;
  return area;
}

// The first entry for a command fills its primary and the second its secondary, so the table's
// keys must be empty beforehand or old keys take up the slots.
std::vector<std::string> DecodeKeyList(const KeyList& list, CommandSet& table,
                                       std::vector<DecodeNote>* notes) {
  auto note = [&](DecodeNote::Kind what, int at, int code) {
    if (notes) notes->push_back({what, at, list[at], code});
  };
  std::vector<std::string> warnings;
  // Entries are read only from bytes 0 to 1023: an entry whose code byte
  // would lie at 1024 or beyond is cut off and ends the list.
  int i = 0;
  bool damage_reported = false;
  while (i < kMaxAreaLength) {
    int n = list[i];
    if (n == 0) break;
    // For an entry at 1020 with 3 keystroke bytes this is 1024, so the entry is cut off. The test
    // comes before the one for damage, because code must not be read beyond the limit.
    int code_at = i + 1 + n;
    if (code_at >= kMaxAreaLength) {
      note(DecodeNote::CutOff, i, -1);
      break;
    }
    int code = list[code_at];
    if (n > 6) {
      note(DecodeNote::Damaged, i, code);
      // A damaged entry (a KeySlot holds six bytes at most) is skipped
      // whole.  A damaged list has many: it is said once, not per entry.
      if (!damage_reported) warnings.push_back("Warning: damaged entry in key list skipped");
      damage_reported = true;
    } else if (code < kCommandCount) {
      CommandRecord& r = table[code];
      std::string_view keys(reinterpret_cast<const char*>(&list[i + 1]), static_cast<size_t>(n));
      if (r.Primary.Keys.empty()) {
        r.Primary.Keys.Assign(keys);
      } else if (r.Secondary.Keys.empty()) {
        r.Secondary.Keys.Assign(keys);
      } else {
        note(DecodeNote::ThirdDefinition, i, code);
        warnings.push_back("Warning: more than 2 definitions for command " + r.Name.str());
      }
    } else {
      note(DecodeNote::NoSuchCommand, i, code);
    }
    i += n + 2;
  }
  return warnings;
}

KeyList EncodeKeyList(const CommandSet& table) {
  KeyList list{};
  int w = 0;
  auto put = [&](const base::ShortString<6>& keys, int code) {
    if (keys.empty()) return;
    // A full list keeps its last byte as the ending zero.
    if (w + static_cast<int>(keys.size()) + 2 > kKeyListSize - 1) return;
    list[w++] = keys.len;
    for (size_t k = 0; k < keys.size(); ++k) list[w++] = keys.byte(k);
    list[w++] = static_cast<uint8_t>(code);
  };
  for (int c = 0; c < kCommandCount; ++c) {
    put(table[c].Primary.Keys, c);
    put(table[c].Secondary.Keys, c);
  }
  return list;
}

// Nothing is capped here, so the total can exceed the list's size and show that EncodeKeyList
// would drop entries. Keys of 3 and 2 bytes alone give 1 + 5 + 4 = 10.
int EncodedListLength(const CommandSet& table) {
  int total = 1;  // the ending zero
  for (int c = 0; c < kCommandCount; ++c) {
    if (!table[c].Primary.Keys.empty()) total += table[c].Primary.Keys.len + 2;
    if (!table[c].Secondary.Keys.empty()) total += table[c].Secondary.Keys.len + 2;
  }
  return total;
}

base::Result<bool> AreaStillInPlace(const AreaReader& exe, const InstallationArea& area) {
  base::Result<bool> same;
  pc::DosFile& file = *exe.File;
  if (!pc::FileStillNamed(file)) return same;
  uint8_t head[kMarker.size() + kAreaHeader];
  uint32_t at = area.AreaPosition - static_cast<uint32_t>(sizeof head);
  if (pc::FileSeek(file, at) != 0) return base::Failed<bool>(SeekReadError(exe));
  uint32_t got = 0;
  if (pc::FileRead(file, head, sizeof head, &got) != 0) return base::Failed<bool>(ReadError(exe));
  if (got != sizeof head || std::memcmp(head, kMarker.data(), kMarker.size()) != 0 ||
      (head[kMarker.size()] | (head[kMarker.size() + 1] << 8)) != area.AreaLength)
    return same;
  // The keys themselves: another program may have rewritten them in place.
  uint8_t now[kMaxAreaLength];
  if (pc::FileRead(file, now, area.AreaLength, &got) != 0) return base::Failed<bool>(ReadError(exe));
  same.Value = got == area.AreaLength && std::memcmp(now, area.AsRead.data(), area.AreaLength) == 0;
  return same;
}

base::Status WriteInstallationArea(const AreaReader& exe, uint32_t area_position, const KeyList& list,
                                   uint16_t area_length, bool key_file_error) {
  pc::DosFile& file = *exe.File;
  if (pc::FileSeek(file, area_position) != 0 || key_file_error)
    return base::Failure("Seek error while writing to " + exe.Name.str());
  const base::Status failed = base::Failure("Error writing to keyboard installation area");
  uint32_t moved = 0;
  int err = pc::FileWrite(file, list.data(), area_length, &moved);
  if (err != 0 || moved != area_length) return failed;
  // The area is written only when it is on the disk and the close says so.
  if (pc::FileCommit(file) != 0) return failed;
  return pc::FileClose(file) == 0 ? base::Status() : failed;
}

base::Result<bool> LoadKeyFile(std::string_view key_directory, KeyList* list) {
  return ReadKeyFile(std::string(key_directory) + std::string(kKeyFileName), list);
}

base::Result<bool> ReadKeyFile(std::string_view file_name, KeyList* list) {
  std::string name(file_name);
  base::Result<bool> read;
  pc::DosFile f;
  if (pc::FileOpen(f, name, pc::OpenMode::Read) != 0) return read;
  for (int i = 0; i < kKeyListSize; ++i) {
    if (pc::FileReadByte(f, &(*list)[i]) != 0) {
      pc::FileClose(f);
      return base::Failed<bool>("I/O error reading from " + name);
    }
  }
  pc::FileClose(f);
  read.Value = true;
  return read;
}

std::string KeyFileName(std::string_view key_directory, const std::optional<std::string>& name) {
  std::string file(key_directory);
  file += name ? *name + ".KEY" : std::string(kKeyFileName);
  return file;
}

base::Status SaveKeyFile(std::string_view file_name, const KeyList& list) {
  // The reason is taken at the failure, before another operation can change
  // it; it is the host's text, made CP437 as the message is.
  auto failure = [&] {
    return base::Failure(std::string(file_name) + ": " +
                         pc::Utf8ToCp437(pc::FileFailureText(pc::kDiskWrite)));
  };
  pc::DosFile f;
  if (pc::FileCreate(f, file_name) != 0) return failure();
  bool failed = false;
  for (uint8_t b : list) failed = failed || pc::FileWriteByte(f, b) != 0;
  if (pc::FileClose(f) != 0) failed = true;
  return failed ? failure() : base::Status();
}

}  // namespace keydata
