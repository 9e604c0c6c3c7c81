// Any bytes from the terminal through the decoder of what terminfo does not
// describe: it consumes every byte and makes only valid PC keystrokes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "term/keydecode.h"
#include "term/pckeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  size_t i = 0;
  while (i < s.size()) {
    term::KeyEvent e;
    size_t used = 0;
    bool ok;
    if (s[i] == '\x1B') {
      ok = term::DecodeAfterEsc(s.substr(i + 1), &e, &used);
      used += 1;
    } else {
      char32_t c;
      used = term::DecodeUtf8(s.substr(i), &c);
      ok = term::CharEvent(c, 0, &e);
    }
    if (used == 0 || i + used > s.size()) __builtin_trap();
    if (ok) {
      int k = term::PcKeystroke(e);
      if (k > 0xFFFF) __builtin_trap();
    }
    i += used;
  }
  return 0;
}
