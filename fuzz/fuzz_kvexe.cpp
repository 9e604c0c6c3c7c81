// Any bytes as KV.EXE: find and read the installation area, decode it, and
// check that encoding the table and decoding it again gives the same table.
#include "console/prompts.h"
#include "console/screen.h"
#include "fuzz/fuzz_common.h"
#include "keydata/commands.h"
#include "keydata/keylist.h"
#include "pc/crt.h"

namespace {
int Entry() {
  using namespace keydata;
  static CommandSet first, second;
  tools::StartAsInstaller(first);
  pc::DosFile exe;
  if (!console::OpenExisting("KV.EXE", exe)) return 2;
  AreaReader reader;
  StartAreaReader(reader, exe, "KV.EXE");
  base::Result<InstallationArea> area = ReadInstallationArea(reader);
  pc::FileClose(exe);
  if (!area.Ok()) {
    if (area.Message.empty()) __builtin_trap();
    return 1;
  }
  InitCommandTable(first);
  DecodeKeyList(area.Value.List, first);
  if (EncodedListLength(first) > kKeyListSize) return 0;
  KeyList again = EncodeKeyList(first);
  InitCommandTable(second);
  DecodeKeyList(again, second);
  for (int c = 0; c < kCommandCount; ++c) {
    // Decoding the encoded table moves a lone secondary into the primary;
    // otherwise the keys come back as they were.
    const auto& a = first[c];
    const auto& b = second[c];
    bool lone = a.Primary.Keys.empty() && !a.Secondary.Keys.empty();
    if (lone ? !(b.Primary.Keys == a.Secondary.Keys)
             : !(a.Primary.Keys == b.Primary.Keys && a.Secondary.Keys == b.Secondary.Keys))
      __builtin_trap();
  }
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Put("KV.EXE", data, size);
  int code = fuzzing::Run(Entry);
  if (code != 0 && code != 1) __builtin_trap();
  return 0;
}
