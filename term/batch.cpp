#include "term/batch.h"

#include "base/exitcodes.h"
#include "pc/cp437.h"
#include "term/signals.h"

namespace term {
namespace {

struct BatchHost : pc::Host {
  void Present(pc::Machine&) override {}
  void Poll(pc::Machine&, int) override { pc::Halt(base::kNoKeyboardExit); }
  void Tick(pc::Machine& m) override {
    if (g_stop_signal != 0 && m.stop_deferred == 0) pc::Halt(128 + g_stop_signal);
  }
};

}  // namespace

int RunWithoutTerminal(pc::Machine& m, std::function<int()> entry) {
  // The terminal's stop requests, with their handlers of before put back
  // after the run.
  g_stop_signal = 0;
  SavedSignals before;
  HandleStopSignals(&before);
  pc::PowerOn(m);
  BatchHost host;
  int code = pc::RunProgram(m, host, std::move(entry));
  // A signal that came after the last safe point still ends the run as a
  // stop, never as a success.
  if (g_stop_signal != 0 && code == 0) code = 128 + g_stop_signal;
  RestoreSignals(before);
  return code;
}

std::string LeftOnScreen(const pc::Machine& m, const std::function<std::string(std::string_view)>& text) {
  std::string out;
  std::string pending;  // empty rows, kept only when a row with text follows
  for (int r = 1; r <= m.cursor_row && r <= pc::kRows; ++r) {
    std::string bytes;
    for (int c = 0; c < pc::kCols; ++c) bytes += static_cast<char>(m.cells[(r - 1) * pc::kCols + c] & 0xFF);
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.pop_back();
    pending += text(bytes) + "\n";
    if (!bytes.empty()) {
      out += pending;
      pending.clear();
    }
  }
  return out;
}

std::string LeftOnScreen(const pc::Machine& m) {
  return LeftOnScreen(m, [](std::string_view cp437) { return pc::Cp437ToUtf8(cp437); });
}

}  // namespace term
