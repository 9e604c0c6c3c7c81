#include "keyinst/guard.h"

#include "keydata/commands.h"
#include "keydata/keymaptext.h"
#include "pc/cp437.h"
#include "pc/files.h"

namespace keyinst {

std::string_view RefusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::None: break;
    case Refusal::Busy: return "KV.EXE is being updated by another program; nothing was written";
    case Refusal::Changed: return "KV.EXE was changed by another program; nothing was written";
  }
  return "";
}

base::Result<Refusal> GuardUpdate(const keydata::AreaReader& exe, const keydata::InstallationArea& area,
                                  pc::LockHold& hold, int wait_ms) {
  base::Result<Refusal> r;
  if (pc::TakeLock(hold, exe.File->path, pc::LockMode::Exclusive, wait_ms) == pc::kLockBusy) {
    r.Value = Refusal::Busy;
    return r;
  }
  base::Result<bool> same = keydata::AreaStillInPlace(exe, area);
  if (!same.Ok() || !same.Value) {
    pc::DropLock(hold);
    r.Message = same.Message;
    r.Value = Refusal::Changed;
    return r;
  }
  pc::ClearStaleTemporaries(hold);
  return r;
}

std::string RejectText(const keydata::KeyList& read, const keydata::KeyList& wanted) {
  keydata::CommandSet before, after;
  keydata::InitCommandTable(before);
  keydata::InitCommandTable(after);
  keydata::DecodeKeyList(read, before);
  keydata::DecodeKeyList(wanted, after);
  std::string out =
      "# Key changes that voltkeys did not write into KV.EXE, because another\n"
      "# program was updating it or had changed it.  voltkeys --import KV.REJ\n"
      "# makes them again, on KV.EXE as it is now.\n";
  auto changed = [&](int code) {
    return before[code].Primary.Keys != after[code].Primary.Keys ||
           before[code].Secondary.Keys != after[code].Secondary.Keys;
  };
  bool listed[keydata::kCommandCount] = {};
  for (uint8_t code : keydata::DisplayOrder) {
    if (code == keydata::kSeparator || listed[code]) continue;
    listed[code] = true;
    if (changed(code)) out += keydata::KeyMapTextLine(after, code) + "\n";
  }
  for (int code = 0; code < keydata::kCommandCount; ++code)
    if (!listed[code] && changed(code)) out += keydata::KeyMapTextLine(after, code) + "\n";
  return out;
}

bool WriteRejectFile(std::string_view name, const keydata::KeyList& read, const keydata::KeyList& wanted) {
  std::string text = RejectText(read, wanted);
  std::string host;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    host += pc::Cp437ToUtf8(std::string_view(text).substr(at, end - at)) + "\n";
    at = end + 1;
  }
  return pc::WriteWholeFile(name, host) == 0;
}

std::string RejectNote(std::string_view name, bool written) {
  if (!written) return std::string(name) + " cannot be written: this run's changes are lost";
  return "this run's changes are kept in " + std::string(name) + "; voltkeys --import " + std::string(name) +
         " applies them";
}

}  // namespace keyinst
