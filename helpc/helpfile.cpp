#include "helpc/helpfile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "helpc/layout.h"
#include "pc/machine.h"

namespace helpc {
namespace {

bool WriteBytes(HelpWriter& w, const void* data, uint32_t count) {
  uint32_t moved = 0;
  int err = pc::FileWrite(w.File, data, count, &moved);
  return err == 0 && moved == count;
}

// The records gathered since the last count are the program's work: a
// front-end sees the screen, and a stop request is taken, at about every
// kSafePointWork of them, whether or not a piece went out meanwhile.
void CountGathered(HelpWriter& w) {
  pc::CountWork(w.Offset - w.CountedTo);
  w.CountedTo = w.Offset;
  w.PendingMark = std::min(w.PieceSize, w.PendingLength + pc::kSafePointWork);
}

bool Fail(HelpWriter& w, std::string_view message) {
  if (w.Error.empty()) w.Error = message;
  return false;
}

// Sends bytes to the file, unless they would take it past its limit: then
// the unfinished file is dropped at once (the old one stays), and from then
// on the bytes are only counted, so that the message can give the size.
bool Send(HelpWriter& w, const void* data, size_t n, const char* message) {
  if (!w.Error.empty()) return false;
  if (!w.Oversize && w.Sent + n > w.Limit) {
    w.Oversize = true;
    w.File = pc::DosFile();
  }
  w.Sent += n;
  if (w.Oversize || n == 0) return true;
  if (!WriteBytes(w, data, static_cast<uint32_t>(n))) return Fail(w, message);
  return true;
}

// Sends the gathered records to the file; after a failure they are dropped.
bool SendPending(HelpWriter& w, const char* message) {
  size_t n = w.PendingLength;
  w.PendingLength = 0;
  w.PendingMark = std::min(w.PieceSize, size_t{pc::kSafePointWork});
  return Send(w, w.Pending.get(), n, message);
}

void WriteByteOrFail(HelpWriter& w, uint8_t b, const char* message) {
  if (w.PendingLength == w.PieceSize) SendPending(w, message);
  w.Pending[w.PendingLength++] = b;
  ++w.Offset;
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool Create(HelpWriter& w, std::string_view name) {
  // Not cleared: only the pages that records reach are ever touched.
  w.PieceSize = std::clamp(w.PieceSize, kMinPieceSize, kPieceSize);
  w.Pending.reset(new uint8_t[w.PieceSize]);
  w.Index.fill(0);
  w.PendingLength = 0;
  w.Error.clear();
  w.Offset = kIndexSize;
  w.CountedTo = kIndexSize;
  w.PendingMark = std::min(w.PieceSize, size_t{pc::kSafePointWork});
  w.Sent = 0;
  w.Oversize = false;
  // The new file replaces the old one only when Finish closes it complete, so
  // a compile that stops on an error leaves the help that worked before.
  if (pc::FileCreate(w.File, name) != 0 ||
      !Send(w, w.Index.data(), kIndexSize, "Unable to write index to indexed help file"))
    return Fail(w, "Unable to write index to indexed help file");
  return true;
}

void WriteLineSending(HelpWriter& w, std::string_view text) {
  if (text.size() >= w.PieceSize) text = text.substr(0, w.PieceSize - 1);
  if (w.PendingLength + text.size() + 1 > w.PieceSize)
    SendPending(w, "Error writing text to indexed help file");
  CountGathered(w);
  CopyShort(w.Pending.get() + w.PendingLength, text.data(), text.size());
  w.PendingLength += text.size();
  w.Pending[w.PendingLength++] = kEndOfLine;
  w.Offset += static_cast<uint32_t>(text.size() + 1);
}

void EndPage(HelpWriter& w) {
  WriteByteOrFail(w, kEndOfPage, "Error writing end of page to indexed help file");
}

void StartSection(HelpWriter& w, int code) { Put32(&w.Index[6 * code], w.Offset); }

void EndSection(HelpWriter& w, int code) {
  WriteByteOrFail(w, kEndOfSection, "Error writing end of section to indexed help file");
  if (code == kNoSection) return;
  uint8_t* entry = &w.Index[6 * code];
  uint32_t length = w.Offset - Get32(entry);
  // The length field has 16 bits; a longer section would be indexed wrong.
  if (length > 0xFFFF) {
    Fail(w, SectionTooLong(code));
    return;
  }
  entry[4] = static_cast<uint8_t>(length);
  entry[5] = static_cast<uint8_t>(length >> 8);
}

void WriteRecords(HelpWriter& w, const char* data, size_t n) {
  w.Offset += static_cast<uint32_t>(n);
  const char* message = "Error writing text to indexed help file";
  if (data == nullptr) {  // only counted: the file has passed its limit
    SendPending(w, message);
    w.Sent += n;
    CountGathered(w);
    return;
  }
  // Into Pending up to the end of the piece, which then goes out whole.
  while (n > 0) {
    const size_t room = std::min(w.PieceSize - (w.Sent + w.PendingLength) % w.PieceSize,
                                 w.PieceSize - w.PendingLength);
    const size_t take = std::min(room, n);
    std::memcpy(w.Pending.get() + w.PendingLength, data, take);
    w.PendingLength += take;
    data += take;
    n -= take;
    if (take == room) SendPending(w, message);
  }
  CountGathered(w);
}

void IndexSection(HelpWriter& w, int code, uint32_t offset, uint16_t length) {
  uint8_t* entry = &w.Index[6 * code];
  Put32(entry, offset);
  entry[4] = static_cast<uint8_t>(length);
  entry[5] = static_cast<uint8_t>(length >> 8);
}

std::string TooLarge(uint64_t size) {
  return "Indexed help file would be " + std::to_string(size) + " bytes, more than the " +
         std::to_string(kMaxHelpFile) + " its index can point into";
}

bool Complete(HelpWriter& w) {
  if (!SendPending(w, "Unable to write index to indexed help file")) return false;
  if (w.Oversize) return Fail(w, TooLarge(w.Sent));
  if (pc::FileSeek(w.File, 0) != 0 || !WriteBytes(w, w.Index.data(), kIndexSize))
    return Fail(w, "Unable to write index to indexed help file");
  return true;
}

bool Place(HelpWriter& w) {
  if (!w.Error.empty()) return false;
  if (int err = pc::FileClose(w.File)) {
    // A rewrite in place that failed and could not put the old file back
    // leaves neither: the message says so.
    if (err == pc::kNotRestored)
      return Fail(w, "Error closing indexed help file: " + pc::FileFailureText(err));
    return Fail(w, "Error closing indexed help file");
  }
  return true;
}

bool Finish(HelpWriter& w) { return Complete(w) && Place(w); }

std::string SectionTooLong(int code) {
  return "Help section for command " + std::to_string(code) + " is too long for the indexed help file";
}

std::string HelpFileName(const std::optional<std::string>& name) {
  return name ? *name + ".HLP" : std::string("KV.HLP");
}

}  // namespace helpc
