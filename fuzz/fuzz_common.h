// Shared by the fuzz targets: a scratch directory, a front-end that answers
// every wait with Enter, and a run of one program step on a fresh machine.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "pc/machine.h"

namespace fuzzing {

struct EnterForever : pc::Host {
  void Present(pc::Machine&) override {}
  void Poll(pc::Machine& m, int) override { m.keys.push_back(0x1C0D); }
};

inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/kvfuzz-XXXXXX";
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm/kvfuzz-XXXXXX" : tmpl;
    std::string t = base;
    if (!mkdtemp(t.data())) abort();
    return t;
  }();
  return dir;
}

inline void Put(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream out(ScratchDir() + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline std::string Get(const std::string& name) {
  std::ifstream in(ScratchDir() + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline int Run(int (*entry)(), std::vector<std::string> args = {}) {
  pc::Machine m;
  m.cwd = ScratchDir();
  m.drive_root = ScratchDir();
  m.args = std::move(args);
  pc::PowerOn(m);
  EnterForever host;
  return pc::RunProgram(m, host, entry);
}

}  // namespace fuzzing
