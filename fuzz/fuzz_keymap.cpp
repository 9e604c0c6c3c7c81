// Any bytes as a key-map text (CP437, as the options hand it over after the
// UTF-8 boundary) and as the key text of one sequence.  A text that reads
// without faults gives a table whose own text reads back to the same table;
// a text with faults names a line of the input for each; a key text (or a
// spelled sequence) that reads gives keys whose exact text reads back
// to the same keys.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keydata/commands.h"
#include "keydata/keymaptext.h"
#include "keydata/keytext.h"

namespace {

keydata::CommandSet g_first, g_again;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keydata;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int lines = 1;
  for (char c : text) lines += c == '\n';

  std::vector<KeyMapEntry> entries;
  std::vector<KeyMapFault> faults = ParseKeyMap(text, &entries);
  for (const KeyMapFault& f : faults)
    if (f.Line < 1 || f.Line > lines || f.What.empty()) __builtin_trap();
  if (faults.empty()) {
    InitCommandTable(g_first);
    ApplyKeyMap(entries, g_first);
    std::vector<KeyMapEntry> again;
    if (!ParseKeyMap(FormatKeyMap(g_first), &again).empty()) __builtin_trap();
    InitCommandTable(g_again);
    ApplyKeyMap(again, g_again);
    for (int code = 0; code < kCommandCount; ++code)
      if (!(g_first[code].Primary.Keys == g_again[code].Primary.Keys) ||
          !(g_first[code].Secondary.Keys == g_again[code].Secondary.Keys))
        __builtin_trap();
  }

  // A key text, and a spelled sequence (a quoted one, or --which's).
  for (bool spelled : {false, true}) {
    std::string keys;
    if ((spelled ? ReadSpelledKeys(text, &keys) : ReadKeyText(text, &keys)) == KeyTextFault::None) {
      KeySlot slot;
      slot.Keys.Assign(keys);
      std::string back;
      if (ReadKeyText(ExactKeyText(slot), &back) != KeyTextFault::None || back != keys) __builtin_trap();
    }
  }
  return 0;
}
