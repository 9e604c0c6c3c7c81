// Running out of memory in the options that run without a terminal: the
// run-time error's text reaches stderr, as FatalError's does.  This binary
// replaces the global allocator so that, while a run is armed, every large
// block (the 64 KB buffers of the key-list scan and of help files) fails as
// it would at the address-space limit; small blocks are still given.  Not for
// memcheck, which puts its own operator new in place of the one here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "apps/options_voltkeys.h"
#include "pc/machine.h"
#include "term/batch.h"
#include "tests/optionrun.h"
#include "tests/harness.h"

namespace {

bool g_refuse_large = false;
constexpr std::size_t kLarge = 60000;

void* Allocate(std::size_t n) {
  if (g_refuse_large && n >= kLarge) throw std::bad_alloc();
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace testing_kv;

namespace {

// voltkeys with args in dir; with refuse, the allocator refuses large
// blocks from the start of the program's run to its end.
OptionRun Voltkeys(const std::string& dir, const std::vector<std::string>& args, bool refuse) {
  return RunVoltkeysOptions(dir, args, [refuse](const std::function<int()>& entry) {
    struct Armed {
      explicit Armed(bool on) { g_refuse_large = on; }
      ~Armed() { g_refuse_large = false; }
    } armed(refuse);
    return entry();
  });
}

}  // namespace

TEST(OutOfMemory, OptionsReportRuntimeError203OnStderr) {
  TempDir d;
  WriteFile(d / "KV.EXE", SimpleExe(MakeList({{std::string("\0K", 2), 0}})));
  WriteFile(d / "KV.TXT", "@0\r\nLeft.\r\n");
  // A help file whose one section (of command 0) is 65000 bytes: --show-help
  // reads it in one large block.
  std::string hlp(1320, '\0');
  hlp[1] = 0x05;  // offset 1320 = 0x0528
  hlp[0] = 0x28;
  hlp[4] = static_cast<char>(65000 & 0xFF);
  hlp[5] = static_cast<char>(65000 >> 8);
  WriteFile(d / "KV.HLP", hlp + std::string(64999, 'x') + "\x1A");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--list"}, {"--check"}, {"--check-help"}, {"--show-help"}}) {
    OptionRun r = Voltkeys(d.path, args, true);
    EXPECT_EQ(r.code, 203) << args[0];
    EXPECT_EQ(r.err, "voltkeys: Runtime error 203: heap overflow\n") << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    // With the memory there, the same run gets past that point.
    OptionRun ok = Voltkeys(d.path, args, false);
    EXPECT_NE(ok.code, 203) << args[0];
    EXPECT_EQ(ok.err.find("Runtime error"), std::string::npos) << args[0] << ok.err;
  }
}
