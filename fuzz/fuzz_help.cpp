// Any KV.TXT with any key table: the first 1025 bytes (when there are more)
// are a KeyList decoded into the table, the rest is the help source.  A
// compile that succeeds must leave a well-formed KV.HLP.
#include <cstring>

#include "console/prompts.h"
#include "console/screen.h"
#include "fuzz/fuzz_common.h"
#include "helpc/helpfile.h"
#include "keydata/commands.h"
#include "keydata/keylist.h"
#include "pc/crt.h"

namespace {
keydata::KeyList g_list;
keydata::CommandSet g_table;

int Entry() {
  tools::StartAsInstaller(g_table);
  keydata::DecodeKeyList(g_list, g_table);
  base::Status r = helpc::CompileHelp(g_table, "KV.HLP");
  return r.Ok() ? 0 : 1;
}

void CheckHelpFile(const std::string& h) {
  if (h.size() < 1321 || h.back() != '\x1A') __builtin_trap();
  for (int c = 0; c < keydata::kCommandCount; ++c) {
    const unsigned char* e = reinterpret_cast<const unsigned char*>(h.data()) + 6 * c;
    uint32_t off = e[0] | (e[1] << 8) | (e[2] << 16) | (uint32_t(e[3]) << 24);
    uint32_t len = e[4] | (e[5] << 8);
    if (off == 0 && len == 0) continue;
    if (off < 1320 || len == 0 || off + len > h.size() || h[off + len - 1] != '\x1A') __builtin_trap();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_list.fill(0);
  if (size > keydata::kKeyListSize) {
    std::memcpy(g_list.data(), data, keydata::kKeyListSize);
    data += keydata::kKeyListSize;
    size -= keydata::kKeyListSize;
  }
  fuzzing::Put("KV.TXT", data, size);
  unlink((fuzzing::ScratchDir() + "/KV.HLP").c_str());
  int code = fuzzing::Run(Entry);
  if (code == 0) CheckHelpFile(fuzzing::Get("KV.HLP"));
  else if (code != 1) __builtin_trap();
  return 0;
}
