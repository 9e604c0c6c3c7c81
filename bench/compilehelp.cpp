// compilehelp DIR: the real help compiler on DIR/KV.TXT, with the demo's key
// table, writing DIR/KV.HLP.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <string>
#include <vector>

#include "console/prompts.h"
#include "console/screen.h"
#include "helpc/helpfile.h"
#include "keyinst/helpstatus.h"
#include "keydata/commands.h"
#include "keydata/keylist.h"
#include "pc/crt.h"
#include "pc/machine.h"
#include "tools/kvexe.h"
#include "tools/setup.h"

namespace {
keyinst::KeyList g_list;
int Entry() {
  tools::StartAsInstaller();
  keyinst::DecodeKeyList(g_list, keyinst::CommandTable);
  keyinst::CompileHelpOnScreen("KV.HLP");
  return 0;
}
}  // namespace

// The floor under any compile: writing a file of the help file's size
// through the same replacement (a temporary file, fsync, rename over the
// previous one), with no layout at all.
uint32_t g_floor_bytes = 0;
int Floor() {
  pc::DosFile f;
  if (pc::FileCreate(f, "KV.HLP") != 0) return 1;
  std::vector<char> chunk(65536, 'x');
  for (uint32_t done = 0; done < g_floor_bytes;) {
    uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(chunk.size()), g_floor_bytes - done);
    uint32_t moved;
    if (pc::FileWrite(f, chunk.data(), n, &moved) != 0) return 1;
    done += n;
  }
  return pc::FileClose(f) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--floor") {
    // compilehelp --floor DIR BYTES
    g_floor_bytes = static_cast<uint32_t>(std::stoul(argv[3]));
    return tools::RunUnattended(argv[2], Floor);
  }
  if (argc != 3) return 2;
  std::ifstream keys(argv[2]);
  std::stringstream text;
  text << keys.rdbuf();
  std::string error;
  if (!kvexe::ParseAssignments(text.str(), &g_list, &error)) return 3;
  int code = tools::RunUnattended(argv[1], Entry);
  tools::ReportPeakMemory();
  return code;
}
