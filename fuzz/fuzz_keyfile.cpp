// Any bytes as the key file: load it, decode it into the table, encode it.
#include "console/prompts.h"
#include "console/screen.h"
#include "fuzz/fuzz_common.h"
#include "keydata/commands.h"
#include "keydata/keylist.h"
#include "pc/crt.h"

namespace {
int Entry() {
  using namespace keydata;
  static CommandSet table;
  tools::StartAsInstaller(table);
  KeyList list{};
  base::Result<bool> loaded = LoadKeyFile("", &list);
  if (!loaded.Ok()) return 1;
  if (!loaded.Value) return 2;
  DecodeKeyList(list, table);
  KeyList encoded = EncodeKeyList(table);
  if (encoded[kKeyListSize - 1] != 0) __builtin_trap();  // always ended by a zero
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Put("KVKEYF.ILE", data, size);
  int code = fuzzing::Run(Entry);
  if (code != 0 && code != 1) __builtin_trap();
  return 0;
}
