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
#include "keyinst/commands.h"
#include "keyinst/keylist.h"
#include "pc/crt.h"
#include "pc/machine.h"
#include "tools/kvexe.h"

namespace {
keyinst::KeyList g_list;
struct NoHost : pc::Host {
  void Present(pc::Machine&) override {}
  void Poll(pc::Machine& m, int) override { m.keys.push_back(0x1C0D); }
};
int Entry() {
  pc::CrtInit();
  console::DetectVideo();
  console::FillBlankRow();
  keyinst::InitCommandTable();
  keyinst::DecodeKeyList(g_list);
  helpc::CompileHelp();
  return 0;
}
}  // namespace

// The floor under any compile: writing a file of the help file's size
// through the same replacement (a temporary file, fsync, rename over the
// previous one), with no layout at all.
uint32_t g_floor_bytes = 0;
int Floor() {
  static pc::DosFile f;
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
    pc::Machine m;
    m.cwd = argv[2];
    pc::PowerOn(m);
    NoHost host;
    return pc::RunProgram(m, host, Floor);
  }
  if (argc != 3) return 2;
  std::ifstream keys(argv[2]);
  std::stringstream text;
  text << keys.rdbuf();
  std::string error;
  if (!kvexe::ParseAssignments(text.str(), &g_list, &error)) return 3;
  pc::Machine m;
  m.cwd = argv[1];
  pc::PowerOn(m);
  NoHost host;
  int code = pc::RunProgram(m, host, Entry);
  // The peak memory of this program alone, for bench/run.py: VmHWM, which
  // unlike the rusage figure does not count the process before its exec.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) std::fprintf(stderr, "maxrss_kb %ld\n", std::stol(line.substr(6)));
  return code;
}
