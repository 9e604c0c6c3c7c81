// keydecode: what an overlong control sequence (ESC [ and N digits, read
// in 4 KiB blocks as from the terminal) costs the input decoder, for N of
// 100 KB, 400 KB and 1.6 MB; prints nanoseconds per byte for each.  A
// linear decoder gives the same figure for all three.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "term/keydecode.h"

namespace {

double NsPerByte(size_t digits) {
  std::string seq = "\033[" + std::string(digits, '1') + "~x";
  term::KeyMap map;
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    term::InputDecoder d;
    term::KeyEvent e;
    int keys = 0;
    for (size_t i = 0; i < seq.size(); i += 4096) {
      term::FeedInput(d, std::string_view(seq).substr(i, 4096));
      while (term::NextInputKey(d, map, false, &e) == term::Decoded::Key) ++keys;
    }
    while (term::NextInputKey(d, map, true, &e) == term::Decoded::Key) ++keys;
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (keys != 1) return -1;  // only the x after the garbage is a key
    best = std::min(best, ns / static_cast<double>(seq.size()));
  }
  return best;
}

}  // namespace

int main() {
  for (size_t n : {size_t{100000}, size_t{400000}, size_t{1600000}})
    std::printf("overlong_%zu %.3f ns_per_byte\n", n, NsPerByte(n));
  return 0;
}
