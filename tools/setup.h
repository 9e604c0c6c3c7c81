// For tests, fuzz targets and benchmarks that run the installer's parts on
// their own: what the installer has set up by the time they run, and a
// front-end that answers every wait for a key with Enter.
#pragma once
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "console/prompts.h"
#include "console/screen.h"
#include "keydata/commands.h"
#include "pc/crt.h"
#include "pc/machine.h"

namespace tools {

// The console, the screen module, the blank row and an empty command table.
inline void StartAsInstaller(keydata::CommandSet& table) {
  pc::CrtInit();
  console::DetectVideo();
  console::FillBlankRow();
  keydata::InitCommandTable(table);
}

struct EnterForever : pc::Host {
  void Present(pc::Machine&) override {}
  void Poll(pc::Machine& m, int) override { m.keys.push_back(0x1C0D); }
};

// Runs entry on a fresh machine whose current directory is dir, every wait
// for a key answered with Enter.
inline int RunUnattended(const std::string& dir, std::function<int()> entry,
                         std::vector<std::string> args = {}) {
  pc::Machine m;
  m.cwd = dir;
  m.drive_root = dir;
  m.args = std::move(args);
  pc::PowerOn(m);
  EnterForever host;
  return pc::RunProgram(m, host, std::move(entry));
}

// The peak memory of this process alone, for bench/run.py, from VmHWM: the
// rusage figure would count the forked parent before the exec as well.
inline void ReportPeakMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) std::fprintf(stderr, "maxrss_kb %ld\n", std::stol(line.substr(6)));
}

}  // namespace tools
