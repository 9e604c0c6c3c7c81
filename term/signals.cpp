/*
 * Turns signals into flags that an event loop can look at, and puts the terminal back when the
 * process crashes. InstallSignals comes first: it records the descriptor and modes that OnCrash
 * and RestoreModes use later. Ordinary handlers only store a flag, and WaitForInput closes the gap
 * between looking at such flags and going to sleep. ArmRestore prepares its bytes ahead of time,
 * so that the crash handler has only to write them.
 */
#include "term/signals.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace term {

volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_window_changed = 0;
volatile sig_atomic_t g_continued = 0;

namespace {

volatile sig_atomic_t g_restore_armed = 0;
int g_fd = -1;
struct termios g_saved_termios;
bool g_have_termios = false;
char g_restore[512];
size_t g_restore_len = 0;

void OnStopSignal(int sig) { g_stop_signal = sig; }
void OnWinch(int) { g_window_changed = 1; }
void OnContinue(int) { g_continued = 1; }

// The asynchronous signals that end the process by default: stop requests.
constexpr int kStopSignals[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

// SIGXFSZ and the fault signals are left out: the first is ignored, and the others must reach
// OnCrash at once.
sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) sigaddset(&set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
  sigaddset(&set, SIGWINCH);
  sigaddset(&set, SIGCONT);
  return set;
}

void OnCrash(int sig) {
  if (g_fd >= 0 && g_restore_armed) {
    ssize_t r = write(g_fd, g_restore, g_restore_len);
    (void)r;
  }
  RestoreModes();
  signal(sig, SIG_DFL);
  // The signal is blocked while its own handler runs, so this one takes its default action as the
  // handler returns.
  raise(sig);
}

}  // namespace

void HandleStopSignals(SavedSignals* saved) {
  if (saved != nullptr) saved->handlers.clear();
  auto install = [saved](int sig, void (*handler)(int)) {
    struct sigaction sa, before;
    std::memset(&sa, 0, sizeof sa);
    // No SA_RESTART here: a stop request interrupts a blocking call, which then fails with EINTR.
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    if (sigaction(sig, &sa, &before) == 0 && saved != nullptr) saved->handlers.emplace_back(sig, before);
  };
  for (int s : kStopSignals) install(s, OnStopSignal);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) install(s, OnStopSignal);
  install(SIGXFSZ, SIG_IGN);
}

void RestoreSignals(const SavedSignals& saved) {
  for (const auto& [sig, before] : saved.handlers) sigaction(sig, &before, nullptr);
}

void InstallSignals(int fd) {
  g_fd = fd;
  // Must run before the screen library changes the modes, or the changed ones would be put back.
  g_have_termios = tcgetattr(fd, &g_saved_termios) == 0;
  HandleStopSignals();
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnCrash;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigaction(s, &sa, nullptr);
}

void HandleWindowChanges() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnWinch;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = OnContinue;
  sigaction(SIGCONT, &sa, nullptr);
}

short WaitForInput(int fd, int timeout_ms, const std::function<bool()>& woken) {
  const sigset_t handled = HandledSignals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &handled, &before);
  struct pollfd p = {fd, POLLIN, 0};
  if (!woken()) {
    // 1500 ms becomes 1 s and 500000000 ns.
    struct timespec limit = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    // A signal makes ppoll fail with EINTR, which counts as nothing ready, like a timeout.
    if (ppoll(&p, fd >= 0 ? 1 : 0, timeout_ms < 0 ? nullptr : &limit, &before) <= 0) p.revents = 0;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return p.revents;
}

void ArmRestore(const std::string& bytes) {
  // Lowered during the copy, so that a crash in the middle writes no half-changed bytes.
  g_restore_armed = 0;
  g_restore_len = bytes.size() < sizeof g_restore ? bytes.size() : sizeof g_restore;
  std::memcpy(g_restore, bytes.data(), g_restore_len);
  g_restore_armed = 1;
}

void DisarmRestore() { g_restore_armed = 0; }

void RestoreModes() {
  if (g_fd >= 0 && g_have_termios) tcsetattr(g_fd, TCSANOW, &g_saved_termios);
}

}  // namespace term
