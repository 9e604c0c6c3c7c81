#include "term/batch.h"

#include <signal.h>

#include <cstring>

#include "pc/cp437.h"

namespace term {
namespace {

volatile sig_atomic_t g_batch_signal = 0;

void OnBatchSignal(int sig) { g_batch_signal = sig; }

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

struct BatchHost : pc::Host {
  void Present(pc::Machine&) override {}
  void Poll(pc::Machine&, int) override { pc::Halt(kNoKeyboard); }
  void Tick(pc::Machine& m) override {
    if (g_batch_signal != 0 && m.stop_deferred == 0) pc::Halt(128 + g_batch_signal);
  }
};

}  // namespace

int RunWithoutTerminal(pc::Machine& m, std::function<int()> entry) {
  struct sigaction sa, before[4];
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnBatchSignal;
  sigemptyset(&sa.sa_mask);
  g_batch_signal = 0;
  for (int i = 0; i < 4; ++i) sigaction(kStopSignals[i], &sa, &before[i]);
  // A write past the file size limit fails with EFBIG, and the write's own
  // error path reports it, instead of SIGXFSZ ending the run mid-write.
  struct sigaction ignore, before_xfsz;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &before_xfsz);
  pc::PowerOn(m);
  BatchHost host;
  int code = pc::RunProgram(m, host, std::move(entry));
  // A signal that came after the last safe point still ends the run as a
  // stop, never as a success.
  if (g_batch_signal != 0 && code == 0) code = 128 + g_batch_signal;
  for (int i = 0; i < 4; ++i) sigaction(kStopSignals[i], &before[i], nullptr);
  sigaction(SIGXFSZ, &before_xfsz, nullptr);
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
