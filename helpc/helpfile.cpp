#include "helpc/helpfile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "helpc/layout.h"

namespace helpc {
namespace {

bool WriteBytes(HelpWriter& w, const void* data, uint32_t count) {
  uint32_t moved = 0;
  int err = pc::FileWrite(w.File, data, count, &moved);
  return err == 0 && moved == count;
}

bool Fail(HelpWriter& w, std::string_view message) {
  if (w.Error.empty()) w.Error = message;
  return false;
}

// Sends the gathered records to the file; after a failure they are dropped.
bool SendPending(HelpWriter& w, const char* message) {
  size_t n = w.PendingLength;
  w.PendingLength = 0;
  if (!w.Error.empty()) return false;
  if (n > 0 && !WriteBytes(w, w.Pending.data(), static_cast<uint32_t>(n))) return Fail(w, message);
  return true;
}

void WriteByteOrFail(HelpWriter& w, uint8_t b, const char* message) {
  if (w.PendingLength == kPendingSize) SendPending(w, message);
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
  w.Index.fill(0);
  w.PendingLength = 0;
  w.Error.clear();
  w.Offset = kIndexSize;
  // The new file replaces the old one only when Finish closes it complete, so
  // a compile that stops on an error leaves the help that worked before.
  if (pc::FileCreate(w.File, name) != 0 || !WriteBytes(w, w.Index.data(), kIndexSize))
    return Fail(w, "Unable to write index to indexed help file");
  return true;
}

void WriteLineSending(HelpWriter& w, std::string_view text) {
  if (text.size() >= kPendingSize) text = text.substr(0, kPendingSize - 1);
  if (w.PendingLength + text.size() + 1 > kPendingSize) SendPending(w, "Error writing text to indexed help file");
  WriteLine(w, text);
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

bool Finish(HelpWriter& w) {
  if (!SendPending(w, "Unable to write index to indexed help file")) return false;
  if (pc::FileSeek(w.File, 0) != 0 || !WriteBytes(w, w.Index.data(), kIndexSize))
    return Fail(w, "Unable to write index to indexed help file");
  if (pc::FileClose(w.File) != 0) return Fail(w, "Error closing indexed help file");
  return true;
}

std::string SectionTooLong(int code) {
  return "Help section for command " + std::to_string(code) + " is too long for the indexed help file";
}

std::string HelpFileName(const std::vector<std::string>& args) {
  return args.empty() ? std::string("KV.HLP") : args[0] + ".HLP";
}

HelpResult CompileHelp(std::string_view help_name, std::string_view source_name, HelpProgress* progress) {
  // The help source is only read: it is opened for reading alone, so that a
  // read-only KV.TXT compiles as well as any.
  pc::DosFile source;
  if (pc::FileOpen(source, source_name, false) != 0) return {"Text help file not found"};
  // The writer is large (its block of records); it lives on the heap.
  auto writer = std::make_unique<HelpWriter>();
  if (!Create(*writer, help_name)) return {writer->Error};
  if (progress) progress->Started();
  HelpLayout(source, *writer, progress);
  pc::FileClose(source);
  if (!writer->Error.empty()) return {writer->Error};  // the writer drops the unfinished file
  if (progress) progress->LaidOut();
  Finish(*writer);
  return {writer->Error};
}

}  // namespace helpc
