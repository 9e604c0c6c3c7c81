// Any bytes as a KVCFG string, as a batch file and as a list of changes.  A
// string it takes builds the same string again (search codes in upper case)
// and keeps the couplings; a list it takes leaves a set that reads back
// without problems.
#include "envcfg/cli.h"
#include "envcfg/options.h"
#include "fuzz/fuzz_common.h"

namespace {

std::string g_input;

int Entry() {
  using namespace envcfg;
  OptionSetT set;
  std::vector<ConfigProblem> problems = ParseConfigString(g_input, set);
  if (problems.empty()) {
    std::string again = BuildConfigString(set);
    if (again.size() != g_input.size()) __builtin_trap();
    for (size_t i = 0; i < again.size(); ++i) {
      char c = g_input[i];
      if (i >= kSearchFirst - 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (again[i] != c) __builtin_trap();
    }
    if ((set.Switch[READROW] && !set.Switch[WRITER_C]) || (set.Switch[EDLAST] && !set.Switch[NONAME]))
      __builtin_trap();
  }
  for (const ConfigProblem& p : problems)
    if (p.text.empty() || p.position < 0 || p.position > static_cast<int>(g_input.size())) __builtin_trap();

  std::string kvcfg;
  ConfigSource file{std::string("KVCFGADD.BAT"), {}};
  // A failure always has its message: the status is one.
  ReadConfigSource(file, kvcfg);

  OptionSetT OptionSet;
  SetDefaultOptions(OptionSet);
  if (ApplyChanges(OptionSet, g_input).Ok()) {
    OptionSetT back;
    if (!ParseConfigString(BuildConfigString(OptionSet), back).empty() || !(back == OptionSet))
      __builtin_trap();
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_input.assign(reinterpret_cast<const char*>(data), size);
  fuzzing::Put("KVCFGADD.BAT", data, size);
  if (fuzzing::Run(Entry) != 0) __builtin_trap();
  return 0;
}
