// Shared by the fuzz targets: a scratch directory and a run of one program
// step on a fresh machine in it.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "pc/machine.h"
#include "tools/setup.h"

namespace fuzzing {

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

inline int Run(std::function<int()> entry) { return tools::RunUnattended(ScratchDir(), entry); }

}  // namespace fuzzing
