// compilehelp DIR: the real help compiler on DIR/KV.TXT, with the demo's key
// table, writing DIR/KV.HLP.
#include <fstream>
#include <sstream>
#include <string>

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

int main(int argc, char** argv) {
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
  return pc::RunProgram(m, host, Entry);
}
