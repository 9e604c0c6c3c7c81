// findmarker FILE: the installer's real search for the keyboard installation
// area (ScanBuffer of 65519 bytes, 27 bytes carried between reads) on FILE.
#include <cstdio>
#include <fstream>
#include <string>

#include "console/screen.h"
#include "keydata/keylist.h"
#include "pc/crt.h"
#include "pc/files.h"
#include "pc/machine.h"
#include "tools/setup.h"

namespace {
std::string g_name;
int Entry() {
  using namespace keyinst;
  ExeName = "KV.EXE";
  if (pc::FileOpen(ExeFile, g_name, false) != 0) return 3;
  AllocateScanBuffer();
  uint8_t after[1026];
  uint32_t pos = FindMarker(ExeArea, kMarker, after, 1026);
  std::printf("%u\n", pos);
  return pos ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string path = argv[1];
  size_t slash = path.find_last_of('/');
  g_name = slash == std::string::npos ? path : path.substr(slash + 1);
  int code = tools::RunUnattended(slash == std::string::npos ? "." : path.substr(0, slash), Entry);
  tools::ReportPeakMemory();
  return code;
}
