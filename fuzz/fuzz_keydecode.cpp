// Any bytes from the terminal through the input decoder, in reads of the
// sizes the first byte picks: it takes every byte, keeps little waiting,
// and makes only valid PC keystrokes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "term/keydecode.h"
#include "term/pckeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  term::KeyMap map;
  map.rxvt = data[0] & 1;
  map.fn_numbering = (data[0] & 2) ? term::FnNumbering::Vt220 : term::FnNumbering::Xterm;
  term::AddTerminfoKey(map, "kbs", "\b");
  term::AddTerminfoKey(map, "kf5", "\033Ot");
  term::AddTerminfoKey(map, "khome", "\033[1~");
  const size_t chunk = 1 + (data[0] >> 2);
  std::string_view s(reinterpret_cast<const char*>(data) + 1, size - 1);
  term::InputDecoder d;
  term::KeyEvent e;
  auto drain = [&](bool complete) {
    term::Decoded r;
    while ((r = term::NextInputKey(d, map, complete, &e)) == term::Decoded::Key) {
      if (term::PcKeystroke(e) > 0xFFFF) __builtin_trap();
    }
    if (complete && r != term::Decoded::Nothing) __builtin_trap();
  };
  for (size_t i = 0; i < s.size(); i += chunk) {
    term::FeedInput(d, s.substr(i, chunk));
    drain(false);
    if (d.buf.size() - d.pos > term::kMaxSequence + 8) __builtin_trap();
  }
  drain(true);
  if (term::InputPending(d)) __builtin_trap();
  return 0;
}
