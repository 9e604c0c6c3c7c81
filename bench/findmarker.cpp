// findmarker FILE: the installer's real search for the keyboard installation
// area (ScanBuffer of 65519 bytes, 27 bytes carried between reads) on FILE.
#include <cstdio>
#include <fstream>
#include <string>

#include "console/screen.h"
#include "keyinst/keylist.h"
#include "pc/crt.h"
#include "pc/files.h"
#include "pc/machine.h"

namespace {
std::string g_name;
struct NoHost : pc::Host {
  void Present(pc::Machine&) override {}
  void Poll(pc::Machine&, int) override { pc::Halt(2); }
};
int Entry() {
  using namespace keyinst;
  ExeName = "KV.EXE";
  if (pc::FileOpen(ExeFile, g_name, false) != 0) return 3;
  AllocateScanBuffer();
  uint8_t after[1026];
  uint32_t pos = FindMarker("KEYBOARD INSTALLATION AREA", after, 1026);
  std::printf("%u\n", pos);
  return pos ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string path = argv[1];
  size_t slash = path.find_last_of('/');
  pc::Machine m;
  m.cwd = slash == std::string::npos ? "." : path.substr(0, slash);
  g_name = slash == std::string::npos ? path : path.substr(slash + 1);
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
