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
  using namespace keydata;
  pc::DosFile exe;
  if (pc::FileOpen(exe, g_name, pc::OpenMode::Read) != 0) return 3;
  AreaReader reader;
  StartAreaReader(reader, exe, "KV.EXE");
  uint8_t after[1026];
  base::Result<uint32_t> pos = FindMarker(reader, kMarker, after, 1026);
  if (!pos.Ok()) return 4;
  std::printf("%u\n", pos.Value);
  return pos.Value ? 0 : 1;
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
